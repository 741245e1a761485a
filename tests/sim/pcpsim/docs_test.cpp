// What the manual, --help, the README and the example phonebook say of
// pcpsim is what pcpsim does: each row a file, a text it must hold, and a
// text of old it must no longer hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sim/pcpsim/options.h"

namespace {

std::string Repo() {
    const std::string Here = __FILE__;
    return Here.substr(0, Here.rfind("/tests/"));
}

std::string Read(const std::string& Name) {
    if (Name == "--help") return Pcpsim::Usage();
    std::ifstream In(Repo() + "/" + Name, std::ios::binary);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

TEST(PcpsimDocs, SayWhatPcpsimDoes) {
    struct Row {
        const char* File;
        const char* Holds;
        const char* NoLonger;  // empty: none
    };
    const Row Rows[] = {
        // rfc2217 serves every caller at once.
        {"docs/pcpsim.1", "Every client is served at once", "One client is served at a time"},
        // An unlisted number's log line and what it ends with.
        {"docs/pcpsim.1", "\"board.unlisted 5550198 in NYNYC: no phonebook entry; BUSY\"", ""},
        {"docs/pcpsim.1", "\"BUSY\" unless told", "\"FAILED CALL\" unless told"},
        {"--help", "BUSY (the default", "FAILED CALL (the default"},
        {"README.md", "board.unlisted 5550198 in NYNYC: no phonebook entry; BUSY", "fails fast"},
        // pty --lines in the synopsis.
        {"--help", "pcpsim [OPTIONS] pty [--lines N] [--link PATH]", ""},
        {"examples/phonebook.txt", "telnetd -h -E", "telnetd -E"},
        // The LF advice that can be run twice.
        {"README.md", "sed -i 's/\\r*$/\\r/' FILE", "sed -i 's/$/\\r/'"},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(std::string(R.File) + ": " + R.Holds);
        const std::string Text = Read(R.File);
        ASSERT_FALSE(Text.empty());
        EXPECT_NE(Text.find(R.Holds), std::string::npos);
        if (*R.NoLonger) {
            EXPECT_EQ(Text.find(R.NoLonger), std::string::npos);
        }
    }
}

// --help is kept byte for byte as recorded: the text is put together from
// sections, and a seam between two of them (a blank line lost or doubled)
// shows here. A change to the text changes the record with it.
TEST(PcpsimDocs, HelpIsTheRecordedText) {
    EXPECT_EQ(Read("--help"), Read("tests/sim/pcpsim/help.txt"));
}

}  // namespace

