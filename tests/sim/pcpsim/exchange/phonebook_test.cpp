// The phonebook: good and bad lines, and which entry a dial finds.
#include <gtest/gtest.h>

#include "sim/pcpsim/exchange/phonebook.h"
#include "sim/pcpsim/options.h"

namespace {

using Pcpsim::BoardProtocol;
using Pcpsim::ParsePhonebook;

// Each case is one line that must parse to exactly one entry, checked field by field against the
// values beside it.
TEST(Phonebook, GoodLines) {
    struct Case {
        const char* Line;
        const char* City;
        const char* Host;
        uint16_t Port;
        BoardProtocol Protocol;
    };
    // A line without a port gets 23, and one without a protocol word gets telnet. Cities come out
    // in upper case, protocol words match in either case, and the brackets around an IPv6 address
    // are not kept in Host. Tabs, leading blanks, a trailing comment and a carriage return leave
    // no trace in the fields.
    const Case Cases[] = {
        {"NYNYC 5551212 127.0.0.1", "NYNYC", "127.0.0.1", 23, BoardProtocol::Telnet},
        {"nynyc 555-1212 127.0.0.1:2323", "NYNYC", "127.0.0.1", 2323, BoardProtocol::Telnet},
        {"* 5551212 localhost:65535 raw", "*", "localhost", 65535, BoardProtocol::Raw},
        {"CAOAK\t5551212\tbbs.example.org:23\tTELNET  # the board", "CAOAK", "bbs.example.org", 23,
         BoardProtocol::Telnet},
        {"  DCWAS 5551212 [::1]:2323 raw\r", "DCWAS", "::1", 2323, BoardProtocol::Raw},
        {"DCWAS 5551212 [::1]", "DCWAS", "::1", 23, BoardProtocol::Telnet},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Line);
        const Pcpsim::PhonebookRead R = ParsePhonebook(std::string("# a comment\n\n") + C.Line + "\n");
        ASSERT_TRUE(R.Book) << R.Error;
        // Stops the case here, since Entries[0] below needs an entry to exist.
        ASSERT_EQ(R.Book->Entries.size(), 1u);
        const Pcpsim::PhonebookEntry& E = R.Book->Entries[0];
        EXPECT_EQ(E.City, C.City);
        EXPECT_EQ(E.Host, C.Host);
        EXPECT_EQ(E.Port, C.Port);
        EXPECT_EQ(E.Protocol, C.Protocol);
        EXPECT_EQ(E.Line, 3);
    }
}

// The whole message is compared, so a change of wording in the parser has to be made here too.
TEST(Phonebook, BadLinesNameTheirLineAndWhy) {
    struct Case {
        const char* Text;
        const char* Error;
    };
    // The long number has 13 digits, one over the limit. In the repeated entry, "nynyc 555-1212"
    // equals "NYNYC 5551212" once case and dashes are set aside; the message gives the city in
    // upper case but the number as typed.
    const Case Cases[] = {
        {"NYNYC 5551212", "line 1: an entry is CITY NUMBER HOST[:PORT] [telnet|raw]"},
        {"# c\nNYNYC 5551212 127.0.0.1 telnet extra", "line 2: too many words: \"extra\""},
        {"NY/NYC 5551212 127.0.0.1", "line 1: city \"NY/NYC\" is not letters and digits (or * for any)"},
        {"NYNYC 555X 127.0.0.1", "line 1: number \"555X\" is not digits (and dashes)"},
        {"NYNYC --- 127.0.0.1", "line 1: number \"---\" has no digit"},
        {"NYNYC 5551212123456 127.0.0.1", "line 1: number \"5551212123456\" is longer than 12 characters"},
        {"NYNYC 5551212 127.0.0.1:0", "line 1: port 0 is not 1 to 65535"},
        {"NYNYC 5551212 127.0.0.1:65536", "line 1: port 65536 is not 1 to 65535"},
        {"NYNYC 5551212 127.0.0.1:23x", "line 1: port 23x is no number"},
        {"NYNYC 5551212 127.0.0.1:", "line 1: an empty port after ':'"},
        {"NYNYC 5551212 ::1:23", "line 1: an IPv6 address goes in brackets: [ADDRESS]:PORT"},
        {"NYNYC 5551212 [::1", "line 1: an IPv6 address in brackets wants its ']'"},
        {"NYNYC 5551212 [zz]:23", "line 1: \"zz\" is no IPv6 address"},
        {"NYNYC 5551212 host;rm:23", "line 1: \"host;rm\" is no host name or address"},
        {"NYNYC 5551212 127.0.0.1 ssh", "line 1: \"ssh\" is neither telnet nor raw"},
        {"NYNYC 5551212 127.0.0.1\n\nnynyc 555-1212 127.0.0.2", "line 3: NYNYC 555-1212 is on line 1 already"},
        {"# nothing but comments\n\n", "no entries"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        const Pcpsim::PhonebookRead R = ParsePhonebook(C.Text);
        // One bad line costs the whole book: the repeated entry follows a good line, and there is
        // still no book.
        EXPECT_FALSE(R.Book);
        EXPECT_EQ(R.Error, C.Error);
    }
}

// The "*" entry stands first in the text, so a search that took the first match would give port
// 1001 for NYNYC instead of 1002.
TEST(Phonebook, ACityOfItsOwnBeforeAnyCity) {
    const Pcpsim::PhonebookRead R = ParsePhonebook(
        "* 5551212 127.0.0.1:1001\n"
        "NYNYC 555-1212 127.0.0.1:1002\n"
        "CAOAK 5550000 127.0.0.1:1003 raw\n");
    ASSERT_TRUE(R.Book) << R.Error;
    // B refers into R, which has to outlive it.
    const Pcpsim::Phonebook& B = *R.Book;
    ASSERT_TRUE(B.Find("nynyc", "5551212"));
    EXPECT_EQ(B.Find("nynyc", "5551212")->Port, 1002);
    // ILCHI has no entry of its own and falls back to "*"; the space in the dialed number does not
    // count.
    EXPECT_EQ(B.Find("ILCHI", "555 1212")->Port, 1001);
    EXPECT_EQ(B.Find("CAOAK", "555-0000")->Port, 1003);
    // 5550000 is listed for CAOAK alone, and "*" covers just its own number.
    EXPECT_FALSE(B.Find("ILCHI", "5550000"));
    EXPECT_FALSE(B.Find("NYNYC", ""));
    EXPECT_TRUE(B.Serves("ILCHI"));  // the "*" entry
    const Pcpsim::PhonebookRead Only = ParsePhonebook("NYNYC 5551212 127.0.0.1\n");
    EXPECT_TRUE(Only.Book->Serves("nynyc"));
    // Without a "*" entry, a city that is not listed is not served.
    EXPECT_FALSE(Only.Book->Serves("CAOAK"));
}

TEST(Phonebook, OnTheCommandLine) {
    // The result holds either Given or an Error text, so each check reads the side it expects.
    const auto Given = [](std::vector<std::string> Words) { return Pcpsim::Parse(Words); };
    EXPECT_EQ(Given({"--phonebook", "b.txt", "pty"}).Given->PhonebookPath, "b.txt");
    EXPECT_TRUE(Given({"--phonebook=b.txt", "--log-bytes", "modem"}).Given->LogBytes);
    // The checking mode takes its file as a plain word, yet it lands in the same PhonebookPath
    // that the option fills.
    EXPECT_EQ(Given({"check-phonebook", "b.txt"}).Given->What, Pcpsim::Mode::CheckPhonebook);
    EXPECT_EQ(Given({"check-phonebook", "b.txt"}).Given->PhonebookPath, "b.txt");
    EXPECT_EQ(Given({"--phonebook", "b.txt", "run", "A.SCR"}).Error,
              "--phonebook is for the real-time modes: a real board cannot answer in virtual time");
    EXPECT_EQ(Given({"--log-bytes", "pty"}).Error, "--log-bytes goes with --phonebook");
    EXPECT_EQ(Given({"check-phonebook"}).Error, "check-phonebook wants one file");
    // The option is the last word here, so nothing is left to be its file.
    EXPECT_EQ(Given({"--phonebook"}).Error, "--phonebook wants a file");
}

}  // namespace
