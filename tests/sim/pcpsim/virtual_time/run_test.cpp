// pcpsim run: Ringmate's own logic against the far side, as a whole program.
#include <gtest/gtest.h>
#include <unistd.h>

#include "harness/pcpsim/child.h"
#include "harness/scratch_folder.h"

namespace {

// The example script itself is played, so a change to it can break the tests here that expect its
// texts, its events or its line numbers.
const std::string Board = std::string(RINGMATE_SOURCE_DIR) + "/examples/BOARD.SCR";

// A script whose last wait ends the run in the middle of the board's line.
std::string WriteUnendedScript(const TestFiles::Folder& Dir) {
    // Nothing follows the wait, so the run is over once "Name?" has been seen. The output then
    // stops without a line end, which is what the row on the blank line needs.
    return Dir.Write("unended.scr",
                     "1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,SECRET\r\n5551212\r\nW:30:Name?\r\n");
}

// Each row is a run of the whole program, judged by its exit status and by texts that must appear
// in the given order; what stands between them is left open.
TEST(PcpsimRun, ScriptsPlayToTheirEnd) {
    const TestFiles::Folder Dir("pcpsim-run");
    const std::string Unended = WriteUnendedScript(Dir);
    struct Case {
        std::string Name;
        std::vector<std::string> Args;
        int Status;
        std::vector<std::string> Holds;  // in this order
    };
    // The far side's options, such as --local-busy, go before the word run, and the run's own,
    // such as --transcript, after it. In the transcript row the last field of the connect command
    // must appear as <hidden>, not as the script has it.
    const Case Cases[] = {
        {"the example board script",
         {"run", Board},
         0,
         {"Welcome to the Ringmate Test BBS\r\nName? ", "Goodbye!", "\n\nvirtual duration: ", " s\nexit code: 0\n",
          "commands that would have run: none\n"}},
        {"a busy local line first",
         {"--local-busy", "1", "run", Board},
         0,
         {"BUSY", "CONNECT 2400", "Welcome to the Ringmate Test BBS", "exit code: 0\n"}},
        {"the transcript",
         {"run", "--transcript", Board},
         0,
         {" > ATZ<CR>\n", " < ATZ<CR>\n", " < <CR><LF>OK<CR><LF>\n", " > ATDT5551234<CR>\n",
          " > C D/NYNYC/2400,USERID,<hidden><CR>\n", " > <05><CR>\n",
          "Welcome to the Ringmate",
          "exit code: 0\n"}},
        {"a D: command, named as the Linux program runs it",
         {"run", std::string(RINGMATE_SOURCE_DIR) + "/examples/demo.scr"},
         0,
         {"commands that would have run:\n", " /bin/sh -c echo Ringmate ran a command while the call stayed up\n"}},
        {"a missing script", {"run", "/nonexistent/NOPE.SCR"}, 2, {"exit code: 2\n"}},
        {"output without a line end still gets its blank line",
         {"run", Unended},
         0,
         {"Name?\n\nvirtual duration: "}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const PcpsimTest::Finished F = PcpsimTest::RunToEnd(C.Args);
        EXPECT_EQ(F.Status, C.Status) << F.Err;
        // Each search starts where the last match ended, so a text that appears only before its
        // predecessor does not count. After a miss From stays put, and the remaining texts are
        // still looked for.
        size_t From = 0;
        for (const std::string& Text : C.Holds) {
            const size_t At = F.Out.find(Text, From);
            EXPECT_NE(At, std::string::npos) << "no " << testing::PrintToString(Text) << " in\n" << F.Out;
            if (At != std::string::npos) From = At + Text.size();
        }
    }
}

// Without --at the run starts at the real time of day, and how long each wait
// lasts hangs on where the clock stands in its second.
TEST(PcpsimRun, AChosenStartPlaysTheSameRunEveryTime) {
    // The second start is two seconds before midnight, so a run longer than that goes on past the
    // change of day.
    for (const char* At : {"12:00:00", "23:59:58"}) {
        SCOPED_TRACE(At);
        const std::vector<std::string> Args = {"--outdial-busy", "2", "run", "--transcript", "--at", At, Board};
        const PcpsimTest::Finished First = PcpsimTest::RunToEnd(Args);
        const PcpsimTest::Finished Second = PcpsimTest::RunToEnd(Args);
        // Two runs that failed in the same way would also be equal, so the first must be shown to
        // have succeeded and reached its summary.
        EXPECT_EQ(First.Status, 0) << First.Err;
        EXPECT_NE(First.Out.find("virtual duration: "), std::string::npos) << First.Out;
        // The whole output is compared, time stamps included, so a wait that lasted differently
        // would show.
        EXPECT_EQ(First.Out, Second.Out);
    }
}

// The events of a dry run's transcript, without their stamps, in order: the
// lines marked "*" before the summary's blank line.
std::vector<std::string> Events(const std::string& Out) {
    std::vector<std::string> Found;
    for (size_t At = 0; At < Out.size();) {
        size_t End = Out.find('\n', At);
        // A last line without a line feed still counts; At then passes the end of the text and the
        // loop stops.
        if (End == std::string::npos) End = Out.size();
        const std::string Line = Out.substr(At, End - At);
        if (Line.empty()) break;
        const size_t Mark = Line.find(" * ");
        // Mark is at the blank before the star, so one character more drops the stamp and that
        // blank: what is left reads "* COM1 DCD on".
        if (Mark != std::string::npos) Found.push_back(Line.substr(Mark + 1));
        At = End + 1;
    }
    return Found;
}

// The tap on the virtual PC's line records what the Linux program's records:
// the modem lines as they change, the frame the program sets, the commands
// run and the exit code, among the bytes.
TEST(PcpsimRun, TheTranscriptHasTheEventsOfTheLineAndOfTheRun) {
    // Each row's run must begin with these five events. DTR goes on before the first command is
    // sent, while DCD comes last, as the carrier is only there once the local call has been
    // answered.
    const std::vector<std::string> Opening = {"* COM1 CTS on, DSR on", "* COM1 2400 5N1", "* COM1 2400 8N1",
                                              "* COM1 DTR on, RTS on", "* COM1 DCD on"};
    struct Case {
        std::string Name;
        std::vector<std::string> Args;
        int Status;
        std::vector<std::string> After;  // the events after the opening ones
        std::vector<std::string> Holds;  // in this order
    };
    // A finding is marked "!" and not "*", so the spoiled wait of the last row can stand in Holds
    // but not in After. The row of the D: command has no Holds: its events and its status say
    // enough.
    const Case Cases[] = {
        {"a whole call: the DTR drop of the quit, then the exit code",
         {"run", "--transcript", "--at", "12:00:00", Board},
         0,
         {"* COM1 DTR off, RTS off", "* exit code 0"},
         {"* COM1 DTR on, RTS on\n", " > ATZ<CR>\n", "* COM1 DCD on\n", " < <CR><LF>CONNECT 2400<CR><LF>\n",
          " < <CR><LF>Goodbye!\n", "* COM1 DTR off, RTS off\n", "* exit code 0\n\nvirtual duration: "}},
        {"a D: command, as the Linux program runs it",
         {"run", "--transcript", "--at", "12:00:00", std::string(RINGMATE_SOURCE_DIR) + "/examples/demo.scr"},
         0,
         {"* command started: /bin/sh -c echo Ringmate ran a command while the call stayed up",
          "* command ended: exit status 0", "* COM1 DTR off, RTS off", "* exit code 0"},
         {}},
        {"the carrier dropped as the board answers: DCD off, the finding of the wait it spoiled, the exit",
         {"--drop-carrier", "1", "run", "--transcript", "--at", "12:00:00", Board},
         1,
         {"* COM1 DCD off", "* COM1 DTR off, RTS off", "* exit code 1"},
         {"* COM1 DCD off\n", " < <CR><LF>NO CARRIER<CR><LF>\n", " ! line 9: W: waited 30 s for \"Name?\"",
          "* COM1 DTR off, RTS off\n", "* exit code 1\n"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const PcpsimTest::Finished F = PcpsimTest::RunToEnd(C.Args);
        EXPECT_EQ(F.Status, C.Status) << F.Err;
        std::vector<std::string> Want = Opening;
        Want.insert(Want.end(), C.After.begin(), C.After.end());
        // The lists must be equal, so an event too many, or one out of its place, fails too.
        EXPECT_EQ(Events(F.Out), Want) << F.Out;
        // The events alone do not show where they fall among the bytes; this search in order does,
        // for example DCD on before the bytes of CONNECT.
        size_t From = 0;
        for (const std::string& Text : C.Holds) {
            const size_t At = F.Out.find(Text, From);
            EXPECT_NE(At, std::string::npos) << "no " << testing::PrintToString(Text) << " in\n" << F.Out;
            if (At != std::string::npos) From = At + Text.size();
        }
    }
}

// With --transcript the output holds the record of the line and not what Ringmate itself prints.
TEST(PcpsimRun, TheTranscriptReplacesTheOutput) {
    const PcpsimTest::Finished F = PcpsimTest::RunToEnd({"run", "--transcript", Board});
    EXPECT_EQ(F.Out.find("Ringmate v"), std::string::npos) << F.Out;
}

// The rows are no command at all, run without its script, a count that is no number, an unknown
// command, and an option given to a command that does not take it.
TEST(PcpsimRun, BadUsageExitsTwoWithOneLine) {
    const std::vector<std::vector<std::string>> Cases = {
        {}, {"run"}, {"--local-busy", "x", "pty"}, {"fly"}, {"--local-busy", "1", "modem"}};
    for (const auto& Args : Cases) {
        SCOPED_TRACE(testing::PrintToString(Args));
        const PcpsimTest::Finished F = PcpsimTest::RunToEnd(Args);
        EXPECT_EQ(F.Status, 2);
        EXPECT_TRUE(F.Out.empty());
        EXPECT_EQ(F.Err.rfind("pcpsim: ", 0), 0u) << F.Err;
        // The first line feed has to be the last character, which makes it one whole line. For
        // empty text both sides would come out as npos, and it is the prefix check before this
        // that catches that case.
        EXPECT_EQ(F.Err.find('\n'), F.Err.size() - 1) << F.Err;
    }
    const PcpsimTest::Finished Help = PcpsimTest::RunToEnd({"--help"});
    EXPECT_EQ(Help.Status, 0);
    // Only the presence of each word is checked, so the help may be reworded or put in another
    // order freely.
    for (const char* Word : {"pty", "--link", "rfc2217", "--port", "modem", "nullmodem", "ATDT127.0.0.1:PORT",
                             "usedtr:1", "run", "--transcript", "check", "--seed", "--local-busy",
                             "--local-silent", "--node-busy", "--node-down", "--outdial-busy", "--outdial-fail",
                             "--drop-carrier", "--noise", "--byte-at-a-time", "--split", "--random",
                             "--modem-ignores-dtr"})
        EXPECT_NE(Help.Out.find(Word), std::string::npos) << Word;
    // Help and the version come before any file is read or made: a missing
    // network file is no reason to be refused them, and no records file
    // appears for asking.
    const std::string Records = testing::TempDir() + "help_records_" + std::to_string(getpid());
    // The second row asks for the version after a command's name, so the request must win there as
    // well, before the modem command starts.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"--network", "/nonexistent/network", "--records", Records, "--help"},
          std::vector<std::string>{"--network", "/nonexistent/network", "--records", Records, "modem", "--version"}}) {
        SCOPED_TRACE(testing::PrintToString(Args));
        const PcpsimTest::Finished F = PcpsimTest::RunToEnd(Args);
        EXPECT_EQ(F.Status, 0);
        EXPECT_EQ(F.Err, "");
        EXPECT_FALSE(F.Out.empty());
    }
    // F_OK asks only whether the file exists. Both runs were given the same path, so one look
    // after the loop covers the two.
    EXPECT_NE(access(Records.c_str(), F_OK), 0) << "a records file was made";
}

}  // namespace
