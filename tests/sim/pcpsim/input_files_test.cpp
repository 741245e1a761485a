// What pcpsim makes of an input file that is no short text: a device that
// never ends, or a directory. Each is read no further than the limit and
// refused the way its mode refuses a file it cannot use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness/pcpsim/child.h"

namespace {

struct Case {
    std::string Name;
    std::vector<std::string> Args;
    int Status;
    std::vector<std::string> Holds;  // in standard output or error
    std::vector<std::string> Lacks;  // in standard output
};

TEST(PcpsimInputFiles, NoEndlessOrUnreadableInputIsTakenForAText) {
    const std::string Dir = testing::TempDir() + "pcpsim-input-dir-" + std::to_string(getpid());
    mkdir(Dir.c_str(), 0700);
    const std::string ReadError = "    ERROR reading Script file !";
    const Case Cases[] = {
        {"a device as the phonebook to check", {"check-phonebook", "/dev/zero"}, 1,
         {"pcpsim: the phonebook /dev/zero is a device, not a regular file\n"}, {}},
        {"a device as the phonebook of a call", {"--phonebook", "/dev/zero", "modem"}, 2,
         {"pcpsim: the phonebook /dev/zero is a device, not a regular file\n"}, {"127.0.0.1"}},
        {"a directory as the phonebook", {"check-phonebook", Dir}, 1,
         {"pcpsim: the phonebook " + Dir + " is a folder, not a regular file\n"}, {}},
        {"a device as the script to check", {"check", "/dev/zero"}, 1,
         {"/dev/zero: cannot be read: it is over 1 MB, which no script is\n"}, {}},
        {"a device as the script of a dry run", {"run", "/dev/zero"}, 2,
         {ReadError, "\nexit code: 2\n"}, {"script findings", "ERROR in port number"}},
        // Opened, as Ringmate opens it, and failing at its first read.
        {"a directory as the script of a dry run", {"run", Dir}, 2,
         {ReadError, "\nexit code: 2\n"}, {"script findings", "ERROR in port number"}},
        {"a directory as the script to check", {"check", Dir}, 1, {Dir + ": cannot be read: Is a directory\n"}, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const PcpsimTest::Finished F = PcpsimTest::RunToEnd(C.Args);
        EXPECT_EQ(F.Status, C.Status) << F.Out << F.Err;
        for (const std::string& Text : C.Holds)
            EXPECT_NE((F.Out + F.Err).find(Text), std::string::npos) << Text << "\n" << F.Out << F.Err;
        for (const std::string& Text : C.Lacks) EXPECT_EQ(F.Out.find(Text), std::string::npos) << Text << "\n" << F.Out;
    }
    rmdir(Dir.c_str());
}

}  // namespace
