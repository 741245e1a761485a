// What pcpsim check and the end of pcpsim run's report say of a script: one
// line for each script line that will not do, or did not do, what it seems
// to ask. One table of scripts, each with what check must say and what the
// dry run must add.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "harness/pcpsim/child.h"
#include "harness/scratch_folder.h"

namespace {

const std::string Header = "1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,SECRET\r\n5551212\r\n";
// The board asks for the name first.
const std::string ToName = "W:30:Name?\r\n";

// The path returned is both the child's argument and the start of each line expected from check,
// so the two agree to the letter.
std::string WriteScript(const TestFiles::Folder& Dir, const std::string& Name, const std::string& Bytes) {
    return Dir.Write(Name + ".scr", Bytes);
}

// One row serves two tests. The check test puts the script's path before the Check entries; the
// run test rewrites the same entries as "line N:" and merges RunAdds into them, so a finding that
// both commands report is written down once.
struct Case {
    std::string Name;
    std::string Script;
    std::string StartTime;                 // empty: none
    // An entry starts with its line number, as in "7: S: ...", or with a blank if it belongs to no
    // script line, as the start time's findings do. Either form fits straight after "FILE:", and
    // the run test tells the two apart by that first blank.
    std::vector<std::string> Check;        // what check says, without "FILE:"
    // Each entry must begin with exactly "line N:", because the run test reads the number from the
    // sixth character on.
    std::vector<std::string> RunAdds = {}; // what only the run finds, with "line N: "
    // Rows with false here are tried with check alone. A bad port or a start time of "08" keeps
    // true: Ringmate stops with an error there, so the run does end and its report can be
    // compared.
    bool Run = true;                       // whether a dry run of it ends
};

// TextLength counts the text alone, not "W:1:" or the line end: 296 makes a line of 302 bytes. The
// wait of one second is the shortest that the script accepts.
std::string WaitLine(size_t TextLength) { return "W:1:" + std::string(TextLength, 'x') + "\r\n"; }

// Ends the findings on lines with bad seconds, an unknown letter or a leading blank. The findings
// on a missing colon end in "; it is a comment" instead, so they are written out in full.
const std::string CommentTail = ", so the line is a comment";
// The doubled backslashes are C++ escapes; the finding itself shows \r. The sed pattern takes
// whatever run of CRs stands before the line's end and puts one in its place, so lines that
// already end in CR LF come out unchanged.
const std::string LfAdvice =
    "Script lines end in CR LF, and this file has LF alone; convert it with unix2dos FILE or sed -i 's/\\r*$/\\r/' FILE";

// The table is built on the first call and then shared by both tests. A row's index also goes into
// the name of its script file, while its Name appears only in failure messages.
const std::vector<Case>& Cases() {
    static const std::vector<Case> All = {
        {"clean", Header + ToName + "S:GUEST\r\n; a comment\r\n\r\nH: now\r\nq:\r\n", "", {}},
        {"a wait that times out: a typo, then a text in the wrong case",
         Header + "W:5:Nmae?\r\nw:5:name?\r\n",
         "",
         {},
         {"line 7: W: waited 5 s for \"Nmae?\", which did not come; the script went on",
          "line 8: W: waited 5 s for \"name?\", which did not come; the script went on"}},
        {"lines that look like commands but are comments",
         Header + "W:abc:x\r\nW:99999:y\r\nW:5 :z\r\nW:5\r\nX:hello\r\n S:indented\r\n\tw:5:tab\r\nWait:5:x\r\n",
         "",
         {"7: W: seconds \"abc\" are not a number from 1 to 32767" + CommentTail,
          "8: W: seconds \"99999\" are not a number from 1 to 32767" + CommentTail,
          "9: W: seconds \"5 \" are not a number from 1 to 32767" + CommentTail,
          "10: W: has no colon after its seconds" + CommentTail,
          "11: \"X:\" is no command (S: W: H: D: Q:)" + CommentTail,
          "12: begins with a blank before \"S:\"" + CommentTail,
          "13: begins with a blank before \"W:\"" + CommentTail}},
        {"texts and commands cut short",
         Header + "S:" + std::string(298, 'A') + "\r\nD:" + std::string(130, 'e') + "\r\n" + WaitLine(296) +
             "D:" + std::string(123, 'e') + "\r\nS:" + std::string(253, 'A') + "\r\nW:1:a\nb\r\n",
         "",
         {"7: S: text of 298 bytes is cut to its first 253", "8: D: command of 130 bytes is cut to its first 123",
          "9: W: text of 296 bytes is longer than a line can hold; the wait looks for its first 251 only",
          "12: " + LfAdvice, "12: W: text holds an LF, which ends a received line, so the text never comes"},
         {"line 9: W: waited 1 s for \"" + std::string(60, 'x') + "\"..., which did not come; the script went on",
          "line 12: W: waited 1 s for \"a\\x0ab\", which did not come; the script went on"}},
        {"a header of two lines",
         "1\r\n2400\r\n",
         "",
         {"2: the file ends after line 2 of the six header lines: the modem's initialisation string, the local dial "
          "string, the connect command and the remote phone number are empty, and the call is made with nothing "
          "there"},
         {},
         false},
        {"a header of five lines", "1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,SECRET\r\n", "",
         {"5: the file ends after line 5 of the six header lines: the remote phone number is empty, and the call is "
          "made with nothing there"},
         {},
         false},
        {"a bad port and speed",
         "5\r\n2401\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,SECRET\r\n5551212\r\n",
         "",
         {"1: the port number \"5\" is not 1, 2, 3 or 4; Ringmate stops with \"ERROR in port number !\"",
          "2: the line speed \"2401\" is not a multiple of 1200 from 1200 to 64800; Ringmate stops with \"ERROR in "
          "baud rate !\""}},
        {"header fields past their lengths",
         "1\r\n2400\r\nATZ" + std::string(87, '0') + "\r\nATDT5551234\r\nC D/NYNYC/2400,USER,SECRET\r\n1-212-555-1212\r\n",
         "",
         {"3: the modem's initialisation string of 90 bytes is cut to its first 80",
          "6: the remote phone number of 14 bytes is cut to its first 12"},
         {},
         false},
        // The line ends' advice before the finding that shows the file as
        // one line.
        {"LF line ends", "1\n2400\nATZ\nATDT5551234\nC D/NYNYC/2400,USER,SECRET\n5551212\n", "",
         {"1: " + LfAdvice,
          "1: the port number \"1\\x0a2400\\x0aATZ\\x0aATDT5551234\\x0aC D/NYNYC/2400,USER,SECRET\\x0a5551212\\x0a\" is "
          "not 1, 2, 3 or 4; Ringmate stops with \"ERROR in port number !\"",
          "2: the line speed \"\" is not a multiple of 1200 from 1200 to 64800; Ringmate stops with \"ERROR in baud "
          "rate !\""}},
        {"a Ctrl-Z ends the text: nothing after it is looked at", Header + "S:GUEST\r\n\x1AX:never read\r\n", "", {}},
        {"a start time the clock never shows", Header, "2500",
         {" the start time \"2500\" never comes: hour*60+minute is 1500, and the clock shows 0 to 1439 (00:00 to "
          "23:59), so the wait lasts until Ctrl-Break (Ctrl-C on Linux)"},
         {},
         false},
        {"2400 is never shown either", Header, "2400",
         {" the start time \"2400\" never comes: hour*60+minute is 1440, and the clock shows 0 to 1439 (00:00 to "
          "23:59), so the wait lasts until Ctrl-Break (Ctrl-C on Linux)"},
         {},
         false},
        {"a start time that comes", Header, "0830", {}, {}, false},
        {"a minute past 59 is a time of its own", Header, "0090", {}, {}, false},
        {"commands without their colon",
         Header + "S GUEST\r\nW 20:Name?\r\nQ\r\ns;guest\r\nW20:Name?\r\nh \r\nD echo hi\r\n",
         "",
         {"7: looks like S: without its colon; it is a comment", "8: looks like W: without its colon; it is a comment",
          "9: looks like Q: without its colon; it is a comment", "10: looks like S: without its colon; it is a comment",
          "11: looks like W: without its colon; it is a comment", "12: looks like H: without its colon; it is a comment",
          "13: looks like D: without its colon; it is a comment"}},
        {"comments in words that begin with a command's letter",
         Header + "Send the name next\r\nQ and A\r\nW 20 times\r\nSo:\r\nHello\r\nDial later\r\nS\tGUEST\r\n", "", {}},
        {"the goodbye waited for while on line, just before Q:",
         Header + ToName + "S:GUEST\r\nS:G\r\nW:10:Goodbye!\r\n; the end\r\nD:echo done\r\nQ:\r\n",
         "",
         {"10: W: is the last line before Q: that tests the carrier, after its wait: a board that hangs up as soon as "
          "it has sent \"Goodbye!\" ends the run with CARRIER LOST (exit 1), not at Q:; put H: first, or wait for a "
          "text the board sends earlier"},
         {"line 10: W: waited 10 s for \"Goodbye!\", which did not come; the script went on"}},
        {"a hang-up after that wait comes too late",
         Header + "S:G\r\nW:1:Goodbye!\r\nH:\r\nQ:\r\n",
         "",
         {"8: W: is the last line before Q: that tests the carrier, after its wait: a board that hangs up as soon as "
          "it has sent \"Goodbye!\" ends the run with CARRIER LOST (exit 1), not at Q:; put H: first, or wait for a "
          "text the board sends earlier"},
         {"line 8: W: waited 1 s for \"Goodbye!\", which did not come; the script went on"}},
        {"a send after the last wait",
         Header + ToName + "S:GUEST\r\nW:1:Thank you for calling\r\nS:G\r\nQ:\r\n",
         "",
         {},
         {"line 9: W: waited 1 s for \"Thank you for calling\", which did not come; the script went on"}},
        {"a menu's prompt waited for before Q:: the call stays up until Q: ends it",
         Header + ToName + "S:GUEST\r\nW:1:Command?\r\nD:echo done\r\nQ:\r\n",
         "",
         {},
         {"line 9: W: waited 1 s for \"Command?\", which did not come; the script went on"}},
        {"a farewell waited for, but no Q: comes after it", Header + "S:G\r\nW:1:Goodbye!\r\n", "", {},
         {"line 8: W: waited 1 s for \"Goodbye!\", which did not come; the script went on"}},
        {"a hang-up before the goodbye's wait, and a wait that is a comment",
         Header + "S:G\r\nH:\r\nW:1:Goodbye!\r\nQ:\r\nW:5:after the quit\r\n",
         "",
         {},
         {"line 9: W: waited 1 s for \"Goodbye!\", which did not come; the script went on"}},
        {"a start time that is not HHMM", Header, "08",
         {" the start time \"08\" is not in HHMM format; Ringmate stops with \"ERROR in start time, must be in HHMM "
          "format.\""}},
    };
    return All;
}

// Takes every row, also those whose run does not end, since check only reads the script. The whole
// output is compared, so a finding too many fails just as a missing one does.
TEST(PcpsimFindings, CheckSaysWhatNeedsNoFarSide) {
    const TestFiles::Folder Dir("findings");
    for (size_t I = 0; I < Cases().size(); ++I) {
        const Case& C = Cases()[I];
        SCOPED_TRACE(C.Name);
        // The rows share one folder, and the index keeps their files apart.
        const std::string Path = WriteScript(Dir, "check" + std::to_string(I), C.Script);
        std::vector<std::string> Args = {"check", Path};
        // The start time is an argument of its own after the path. With none in the row it is left
        // out, not passed as an empty text.
        if (!C.StartTime.empty()) Args.push_back(C.StartTime);
        const PcpsimTest::Finished F = PcpsimTest::RunToEnd(Args);
        std::string Expected;
        // "7: S: ..." becomes "PATH:7: S: ...", and an entry that begins with a blank becomes
        // "PATH: the start time ...".
        for (const std::string& Line : C.Check) Expected += Path + ":" + Line + "\n";
        EXPECT_EQ(F.Out, Expected);
        // A single finding is enough for exit status 1, even one that only gives advice; 0 means
        // that there was nothing to say.
        EXPECT_EQ(F.Status, C.Check.empty() ? 0 : 1);
        EXPECT_EQ(F.Err, "");
    }
}

// The report ends with the check's findings, each as "line N:", and the
// waits that timed out in the run, in line order.
TEST(PcpsimFindings, RunEndsItsReportWithThem) {
    // The expected report is rebuilt from the same table: the Check entries in the report's
    // wording, then RunAdds, then both sorted by script line.
    const TestFiles::Folder Dir("findings");
    for (size_t I = 0; I < Cases().size(); ++I) {
        const Case& C = Cases()[I];
        // A row marked this way has no end of run, and so no report to compare.
        if (!C.Run) continue;
        SCOPED_TRACE(C.Name);
        const std::string Path = WriteScript(Dir, "run" + std::to_string(I), C.Script);
        std::vector<std::string> Args = {"run", Path};
        if (!C.StartTime.empty()) Args.push_back(C.StartTime);
        const PcpsimTest::Finished F = PcpsimTest::RunToEnd(Args);
        // The number is kept beside the finished text so that sorting need not take the line apart
        // again.
        std::vector<std::pair<std::string, std::string>> Lines;  // the line number's text, the finding
        for (const std::string& Line : C.Check) {
            // The start time's finding stands first, without a line.
            if (Line[0] == ' ') {
                // Script lines count from 1, so 0 sorts before all of them. The leading blank
                // goes, as no file name stands before the text here.
                Lines.push_back({"0", Line.substr(1)});
                continue;
            }
            const size_t Colon = Line.find(':');
            Lines.push_back({Line.substr(0, Colon), "line " + Line.substr(0, Colon) + ":" + Line.substr(Colon + 1)});
        }
        for (const std::string& Line : C.RunAdds)
            Lines.push_back({Line.substr(5, Line.find(':') - 5), Line});
        std::stable_sort(Lines.begin(), Lines.end(),
                         [](const auto& A, const auto& B) { return std::stoi(A.first) < std::stoi(B.first); });
        // With nothing found, "none" stands on the heading's own line; otherwise the findings
        // follow below it, each indented by two blanks.
        std::string Expected = Lines.empty() ? "script findings: none\n" : "script findings:\n";
        for (const auto& L : Lines) Expected += "  " + L.second + "\n";
        // The line feed in the search ties the heading to the start of a line, and At + 1 then
        // steps over it. ASSERT is needed because substr could not work from npos.
        const size_t At = F.Out.find("\nscript findings:");
        ASSERT_NE(At, std::string::npos) << F.Out;
        // The comparison runs to the end of the output, so nothing may follow the findings.
        EXPECT_EQ(F.Out.substr(At + 1), Expected);
        // The run's own output is the same as ever before its report.
        EXPECT_NE(F.Out.find("commands that would have run:"), std::string::npos);
    }
}

// A header's port 2 on a machine without COM2 is COM1, as on DOS: check
// says so where this machine has none, and not where RINGMATE_COM2 names
// one, nor of a port 1 or 3.
TEST(PcpsimFindings, APortTwoWithoutComTwoFallsBackToComOne) {
    struct stat Info {};
    // Only stat's result matters, not what it fills in. Where the device exists the fallback
    // cannot be brought about, so the test is skipped, not failed.
    if (stat("/dev/ttyS1", &Info) == 0) GTEST_SKIP() << "this machine has /dev/ttyS1, so COM2 is always there";
    // Takes the port line "1\r\n" off, so the three scripts differ in their port alone.
    const std::string Rest = Header.substr(Header.find('\n') + 1);
    const TestFiles::Folder Dir("findings");
    const std::string Two = WriteScript(Dir, "com2", "2\r\n" + Rest), One = WriteScript(Dir, "com1", "1\r\n" + Rest),
                      Three = WriteScript(Dir, "com3", "3\r\n" + Rest);
    // The value is copied before the first setenv, since a change to the environment may make
    // getenv's pointer invalid. After that, Was only tells whether the variable was set at all.
    const char* Was = std::getenv("RINGMATE_COM2");
    const std::string Saved = Was ? Was : "";
    // The variable is set in the test's own process for the child to inherit. Up to the restore at
    // the end only EXPECTs are used: a failed ASSERT would return early and leave the changed
    // value to later tests.
    setenv("RINGMATE_COM2", "", 1);  // empty names nothing
    const PcpsimTest::Finished Fallback = PcpsimTest::RunToEnd({"check", Two});
    EXPECT_EQ(Fallback.Out, Two + ":1: COM2 is not configured (RINGMATE_COM2); as on DOS, the call uses COM1\n");
    EXPECT_EQ(Fallback.Status, 1);
    // The variable is still empty here, so the silence shows that the finding hangs on port 2 and
    // not on the variable alone.
    EXPECT_EQ(PcpsimTest::RunToEnd({"check", One}).Out, "");
    EXPECT_EQ(PcpsimTest::RunToEnd({"check", Three}).Out, "");
    setenv("RINGMATE_COM2", "/dev/pts/99", 1);
    const PcpsimTest::Finished Named = PcpsimTest::RunToEnd({"check", Two});
    EXPECT_EQ(Named.Out, "");
    EXPECT_EQ(Named.Status, 0);
    // Unset and empty are different states, so a variable that was not there before is removed,
    // not set to an empty text.
    if (Was) setenv("RINGMATE_COM2", Saved.c_str(), 1);
    else unsetenv("RINGMATE_COM2");
}

// The same missing file gives status 2 from run, but 1 from check, which reports it like a
// finding, though without a line number.
TEST(PcpsimFindings, ARunOfAScriptThatCannotBeReadHasNoFindingsPart) {
    const PcpsimTest::Finished F = PcpsimTest::RunToEnd({"run", "/nonexistent/NOPE.SCR"});
    EXPECT_EQ(F.Status, 2);
    // Even "script findings: none" would be wrong here, as no script line was ever looked at.
    EXPECT_EQ(F.Out.find("script findings"), std::string::npos) << F.Out;
    const PcpsimTest::Finished Check = PcpsimTest::RunToEnd({"check", "/nonexistent/NOPE.SCR"});
    EXPECT_EQ(Check.Status, 1);
    EXPECT_EQ(Check.Out, "/nonexistent/NOPE.SCR: cannot be read: No such file or directory\n");
}

}  // namespace

namespace {

// The dry run's transcript has the findings of the run among the bytes, as
// they happened, as the Linux program's transcript has them: the wait that
// timed out after the board's prompt and before the next line's bytes, the
// comments that look like commands, no plain comment.
TEST(PcpsimFindings, TheDryRunsTranscriptHasThemAsTheyHappen) {
    const TestFiles::Folder Dir("findings");
    const std::string Path = WriteScript(
        Dir, "transcript", Header + ToName + "W:2:NEVER\r\nX:not a command\r\n; a plain comment\r\nS:GUEST\r\nQ:\r\n");
    const PcpsimTest::Finished F = PcpsimTest::RunToEnd({"run", "--transcript", Path});
    EXPECT_EQ(F.Status, 0);
    std::vector<std::string> Marked;  // the lines of the prompt, the findings and the next send
    std::istringstream In(F.Out);
    for (std::string Line; std::getline(In, Line);) {
        // A transcript line starts with its time stamp. The inner search passes over the stamp's
        // blanks, digits and dots, and the outer one finds the mark after it: < for received, >
        // for sent, ! for a finding, * for an event.
        const size_t Mark = Line.find_first_of("<>!*", Line.find_first_not_of(" 0123456789."));
        if (Mark == std::string::npos || Line.find(' ') == std::string::npos) continue;
        const std::string Rest = Line.substr(Mark);
        // Every finding is kept, but of the bytes only the prompt and the next send, which fence
        // the findings in. Were the plain comment reported too, it would show up as an extra
        // entry.
        if (Rest.rfind("! ", 0) == 0 || Rest == "< Name? " || Rest == "> GUEST<CR><LF>") Marked.push_back(Rest);
    }
    const std::vector<std::string> Expected = {
        "< Name? ",
        "! line 8: W: waited 2 s for \"NEVER\", which did not come; the script went on",
        "! line 9: \"X:\" is no command (S: W: H: D: Q:), so the line is a comment",
        "> GUEST<CR><LF>",
    };
    // Comparing the whole list checks the order as well as the texts.
    EXPECT_EQ(Marked, Expected) << F.Out;
}

}  // namespace
