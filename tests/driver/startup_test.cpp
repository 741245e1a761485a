// Start-up as a user sees it: the banner, the usage text, the start-time
// wait and its two ways out, and the exit codes.

#include <gtest/gtest.h>

#include <optional>

#include "harness/virtual_run.h"

namespace {

using namespace VirtualPc;
using TestSupport::Banner;
using TestSupport::RunChecked;
using TestSupport::Visible;

const std::string Usage =
    "  Usage:  Ringmate  ScriptFile.Ext  <HHMM>\n\r\n"
    "     where HHMMSS is optional start time in 24hr (Military) format\r\n"
    "          if current time > HHMM then it will wait until the time\r\n"
    "          comes around again !!!\r\n"
    "          1st line of script file is COM Port(1-4)\r\n"
    "          2nd line of script file is Baud Rate\r\n"
    "          3rd line of script file is Modem Initialization String\r\n"
    "          4th line of script file is PCPursuit Local Dial String\r\n"
    "          5th line of script file is PCPursuit C D/CITY/Baud,UserID,Password\r\n"
    "          6th line of script file is Phone Number in Remote City\r\n"
    "          7th - ???? lines are script lines, must have one of the following\r\n"
    "                formats or the line is considered a comment:\r\n"
    "          S:String      | Sends string out the serial port\r\n"
    "          W:NNN:String  | Waits NNN seconds for String from serial port\r\n"
    "          H:            | Hangs up the phone (lowers DTR on modem)\r\n"
    "          D:String      | Runs Dos Command String\r\n"
    "          Q:            | Quits the script and resets the modem\r\n"
    "                          If Q not present at the end of your script\r\n"
    "                          the modem will be left 'on-line' at exit\r\n";

const std::string EmptyLine = "\r\n\r\n";
const std::string NoScript = "\a    ERROR opening Script file !\n\r\n";
const std::string StartTimeError = "\r\n\a  ERROR in start time, must be in HHMM format.\r\n\r\n";
const std::string Halting = "\r\n\n  Control-Break Pressed, halting..\r\n\r\n";

std::string WaitingFor(const std::string& Shown) { return "\r\n  Waiting for " + Shown + "....."; }

// One BIOS tick: how late a wait may see what it is waiting for.
constexpr Time OneTick = Day / TicksPerDay + 1;

TEST(StartUp, NoArgumentWritesBannerThenUsageAndFails) {
    Machine M;
    const RunResult R = RunChecked(M);
    EXPECT_EQ(R.How, RunResult::Ending::Exited);
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(Visible(R.Output.Bytes), Visible(Banner + Usage));
}

TEST(StartUp, OneArgumentGoesStraightToTheScript) {
    Machine M;
    M.SetArgs({"MISSING.SCR"});
    const RunResult R = RunChecked(M);
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(Visible(R.Output.Bytes), Visible(Banner + EmptyLine + NoScript));
}

TEST(StartUp, ArgumentsAfterTheStartTimeAreIgnored) {
    Machine M;
    M.SetTimeOfDay(10, 15);
    M.SetArgs({"MISSING.SCR", "1015", "extra", "/?"});
    const RunResult R = RunChecked(M);
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(Visible(R.Output.Bytes), Visible(Banner + WaitingFor("10:15") + EmptyLine + NoScript));
}

// There are no options: a help switch is taken as the script's name.
TEST(StartUp, HelpSwitchIsAScriptName) {
    Machine M;
    M.SetArgs({"/?"});
    M.AddFile("HELP.SCR", "1\r\n");
    const RunResult R = RunChecked(M);
    EXPECT_EQ(R.ExitCode, 2);
}

struct StartTimeCase {
    const char* Name;
    const char* Argument;
    int Hour, Minute, SecondOfMinute;  // the clock at the start
    std::optional<Time> BreakAt;       // a Ctrl-Break press, if any
    std::string AfterBanner;           // every byte after the banner
    int ExitCode;
    Time EndsAt;                       // virtual time at which the run ends, within a tick
};

TEST(StartUp, StartTimeWait) {
    const StartTimeCase Cases[] = {
        {"the minute already shown goes on at once", "0830", 8, 30, 45, {},
         WaitingFor("08:30") + EmptyLine + NoScript, 2, 0},
        {"a later minute today", "0830", 8, 0, 0, {},
         WaitingFor("08:30") + EmptyLine + NoScript, 2, 30 * Minute},
        {"a passed minute waits for tomorrow", "0830", 8, 31, 0, {},
         WaitingFor("08:30") + EmptyLine + NoScript, 2, 24 * Hour - Minute},
        {"a minute of 90 is 01:30", "0090", 0, 0, 0, {},
         WaitingFor("00:90") + EmptyLine + NoScript, 2, 90 * Minute},
        {"characters after the fourth are ignored", "1230abc", 12, 29, 30, {},
         WaitingFor("12:30") + EmptyLine + NoScript, 2, 30 * Second},
        {"830 is hour 83, never reached", "830", 9, 0, 0, 30 * Hour,
         WaitingFor("83:0") + Halting, 0, 30 * Hour},
        {"2400 is never reached", "2400", 23, 59, 0, 26 * Hour,
         WaitingFor("24:00") + Halting, 0, 26 * Hour},
        {"a sign and one digit leave no minutes", "-1", 0, 0, 0, {}, StartTimeError, 1, 0},
        {"a negative hour parses but is never reached", "-100", 0, 0, 0, 3 * Hour,
         WaitingFor("-1:00") + Halting, 0, 3 * Hour},
        {"Ctrl-Break during the wait", "0830", 8, 0, 0, 10 * Minute,
         WaitingFor("08:30") + Halting, 0, 10 * Minute},
        {"Ctrl-Break before the wait began", "0830", 8, 0, 0, 5 * Microsecond,
         WaitingFor("08:30") + Halting, 0, 0},
        {"a break already pressed wins over the minute", "0830", 8, 30, 0, 5 * Microsecond,
         WaitingFor("08:30") + Halting, 0, 0},
        {"an empty minute part", "08", 8, 0, 0, {}, StartTimeError, 1, 0},
        {"a colon in the hour part", "8:30", 8, 0, 0, {}, StartTimeError, 1, 0},
        {"a blank minute part", "08  ", 8, 0, 0, {}, StartTimeError, 1, 0},
        {"a hexadecimal hour part is a number too", "$A00", 10, 0, 0, {},
         WaitingFor("$A:00") + EmptyLine + NoScript, 2, 0},
    };
    for (const StartTimeCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetTimeOfDay(C.Hour, C.Minute, C.SecondOfMinute);
        M.SetArgs({"MISSING.SCR", C.Argument});
        if (C.BreakAt) M.PressBreakAt(*C.BreakAt);
        const RunResult R = RunChecked(M);
        EXPECT_EQ(R.How, RunResult::Ending::Exited);
        EXPECT_EQ(R.ExitCode, C.ExitCode);
        EXPECT_EQ(Visible(R.Output.Bytes), Visible(Banner + C.AfterBanner));
        // The wait ends in the first tick at which the minute or the break is there.
        EXPECT_GE(R.EndTime, C.EndsAt);
        EXPECT_LE(R.EndTime, C.EndsAt + OneTick);
    }
}

// Before the program's own handler is on vector 1Bh, a Ctrl-Break is the
// system's, which ends the process as a Ctrl-C does, at its next check.
TEST(StartUp, CtrlBreakBeforeTheHandlerIsTheSystems) {
    Machine M;
    M.SetArgs({"MISSING.SCR", "0830"});
    M.PressBreakAt(0);
    const RunResult R = RunChecked(M);
    EXPECT_EQ(R.ExitCode, 255);
    EXPECT_EQ(Visible(R.Output.Bytes), "");
}

// Ctrl-C is the system's to act on: the process ends with 255 and the
// program writes nothing more.
TEST(StartUp, CtrlCDuringTheWaitEndsWith255AndNoMessage) {
    Machine M;
    M.SetTimeOfDay(8, 0);
    M.SetArgs({"MISSING.SCR", "0830"});
    M.PressCtrlCAt(5 * Minute);
    const RunResult R = RunChecked(M);
    EXPECT_EQ(R.How, RunResult::Ending::Exited);
    EXPECT_EQ(R.ExitCode, 255);
    EXPECT_EQ(Visible(R.Output.Bytes), Visible(Banner + WaitingFor("08:30")));
    EXPECT_LE(R.EndTime, 5 * Minute + OneTick);
}

// The system looks for Ctrl-C at all its calls, and the system's vectors are
// back once the process has ended. (That the program's own Ctrl-Break handler
// is on vector 1Bh while it runs shows in the start-time table: a break during
// the wait halts with 0 instead of the system's 255.)
TEST(StartUp, BreakHandlingIsSetUpAndVectorsComeBack) {
    Machine M;
    M.SetArgs({"MISSING.SCR"});
    const RunResult Before = RunChecked(M, [] { Platform::ExitProcess(0); });
    const RunResult R = RunChecked(M);
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_TRUE(R.BreakChecking);
    ASSERT_EQ(R.Vectors.size(), 256u);
    EXPECT_TRUE(R.Vectors[0x1B] == Before.Vectors[0x1B]);
    EXPECT_TRUE(R.Vectors[0x23] == Before.Vectors[0x23]);
}

}  // namespace
