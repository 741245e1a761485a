// The run's summary line: each row a run as the machine sees it (bytes sent,
// writes to standard output, waits that ran out, the call up and down) and
// the one line it must give.
#include "hosted/transcript/run_summary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Transcript::RunSummary;

// Times here are in microseconds: up at 10 * Sec and ended at 60 * Sec reads as 0:00:50.
constexpr int64_t Sec = 1000000;

// The texts by which tries are counted, without their CR. They reach the summary only in the call
// to Line, after everything was sent, so it has to count lines before it knows which ones are
// dials.
const Transcript::DialLines Dials{"ATDT5551234", "C D/NYNYC/2400,USER,SECRET", "D5551212"};

// The stages' lines as they go out: each ends in CR alone.
void LocalDial(RunSummary& R) { R.Sent("ATZ\r"), R.Sent("ATDT5551234\r"); }
void Connect(RunSummary& R) { R.Sent("C D/NYNYC/2400,USER,SECRET\r"); }
// Sent in two pieces on purpose: the dial is counted only if the summary joins bytes up to the CR,
// "D" and "5551212" making D5551212.
void Dial(RunSummary& R) { R.Sent("D"), R.Sent("5551212\r"); }

// Run feeds the summary its events; ExitCode and Signal go to Line afterwards, with Signal 0 for a
// run that no signal ended. Line is the whole expected text, so a change in wording breaks every
// row that shows it.
struct Row {
    const char* Name;
    std::function<void(RunSummary&)> Run;
    int ExitCode;
    int Signal;
    std::string Line;
};

TEST(RunSummary, TellsHowTheRunEndedTheTriesTheWaitsAndTheTimeOnLine) {
    const Row Rows[] = {
        {"a call that Q: ends",
         [](RunSummary& R) {
             LocalDial(R);
             R.Online(true, 10 * Sec);
             R.Sent("@D\r");
             Connect(R);
             Dial(R);
             // A script's line ends in CR LF and adds to none of the three counts.
             R.Sent("GUEST\r\n");
             R.WaitRanOut(9);
             // The ending must survive the write that follows it: the blank line comes separately
             // and the run still ends as Q:.
             R.Wrote("\r\n  Quitting script\r\n");
             R.Wrote("\r\n");
         },
         0, 0,
         "the run ended: Q: (exit 0); tries: 1 local dial, 1 connect command, 1 dial command; W: ran out on "
         "line 9; on line 0:00:50"},
        {"three refusals, then the carrier gone",
         [](RunSummary& R) {
             LocalDial(R);
             R.Online(true, 0);
             for (int I = 0; I < 3; ++I) Connect(R);
             // Neither line here is a dial text, so the local dials stay at the 1 from the start.
             R.Sent("ATZ\r\x05\r");
             R.Wrote("\r\n  CARRIER LOST\r\n");
         },
         1, 0,
         "the run ended: carrier lost (exit 1); tries: 1 local dial, 3 connect commands, 0 dial commands; no W: "
         "ran out; on line 0:01:00"},
        {"a busy board: 100 dials in two loops of the city",
         [](RunSummary& R) {
             LocalDial(R);
             R.Online(true, 0);
             Connect(R);
             // The same line sent 100 times counts 100 times, while the city's connect command
             // stays at 1.
             for (int I = 0; I < 100; ++I) Dial(R);
             R.Wrote("\r\n  Could not connect to Remote BBS, retries exhausted\n");
         },
         1, 0,
         "the run ended: the dial commands ran out (exit 1); tries: 1 local dial, 1 connect command, 100 dial "
         "commands; no W: ran out; on line 0:01:00"},
        {"a local modem that stays busy, never on line",
         [](RunSummary& R) {
             // Each round sends two lines, ATZ and the dial, but counts as one try: 26 rounds, 26
             // local dials. With no Online call at all the time reads "never on line", not
             // 0:00:00.
             for (int I = 0; I < 26; ++I) LocalDial(R);
             R.Wrote("\r\n\n  Could not connect, retries exhausted.\r\n");
         },
         1, 0,
         "the run ended: the local modem's dials ran out (exit 1); tries: 26 local dials, 0 connect commands, 0 "
         "dial commands; no W: ran out; never on line"},
        {"an S: line with a dial line's text is no dial, a line with it cut short neither",
         [](RunSummary& R) {
             // The text equals the dial line, but the LF after its CR makes it a script's line.
             // That is known only once the byte after the CR is seen, which is why the next row
             // ends right on a CR: there the dial must still be counted when Line is called.
             R.Sent("ATDT5551234\r\n");
             R.Sent("ATDT555123\r");
             R.Sent("D5551212\r\n");
         },
         0, 0,
         "the run ended: the end of the script, the call left up (exit 0); tries: 0 local dials, 0 connect "
         "commands, 0 dial commands; no W: ran out; never on line"},
        {"the last line sent, its CR last of all, still counts",
         [](RunSummary& R) { Dial(R); }, 255, 15,
         "the run ended: ended by signal 15 (exit 255); tries: 0 local dials, 0 connect commands, 1 dial command; "
         "no W: ran out; never on line"},
        {"the echo of a board's CARRIER LOST, a byte at a time, is no end of the program's",
         [](RunSummary& R) {
             // Written whole, as in the carrier row above, these words name the ending; one byte a
             // write, as an echo arrives, they must not. The hanging-up message names none either,
             // so exit 0 without a signal gives the end of the script.
             for (char C : std::string("  CARRIER LOST\r\n")) R.Wrote(std::string(1, C));
             R.Wrote("\r\n  Hanging up phone...\r\n");
         },
         0, 0,
         "the run ended: the end of the script, the call left up (exit 0); tries: 0 local dials, 0 connect "
         "commands, 0 dial commands; no W: ran out; never on line"},
        {"an error of the program's own is quoted",
         [](RunSummary& R) { R.Wrote("\a    ERROR opening Script file !\n"); }, 2, 0,
         "the run ended: \"ERROR opening Script file !\" (exit 2); tries: 0 local dials, 0 connect commands, 0 "
         "dial commands; no W: ran out; never on line"},
        {"many waits that ran out: twenty named, the rest counted; time on line summed over H:",
         [](RunSummary& R) {
             R.Online(true, 0);
             for (uint16_t L = 7; L < 32; ++L) R.WaitRanOut(L);
             R.Online(false, 3 * Sec);
             // This second call is still up when the run ends at 60 s, so it adds 10 s to the
             // first one's 3 s: 0:00:13.
             R.Online(true, 50 * Sec);
             R.Wrote("\r\n  Control Break pressed, aborting....\r\n\n");
         },
         0, 0,
         "the run ended: Ctrl-Break (exit 0); tries: 0 local dials, 0 connect commands, 0 dial commands; W: ran "
         "out on lines 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26 and 5 more; on "
         "line 0:00:13"},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Name);
        // A fresh summary for each row, since counts, waits and time on line add up over its life.
        RunSummary S;
        R.Run(S);
        // Every run ends at 60 s on the clock Online uses; a call still up is counted to that
        // moment.
        EXPECT_EQ(S.Line(Dials, R.ExitCode, R.Signal, 60 * Sec), R.Line);
    }
}

// Every store has its bound: a script of many distinct lines, or one line
// without end, holds no more than that, and the stages' lines, which come
// first, are still counted after them.
TEST(RunSummary, ManyDistinctLinesAndLongOnesKeepTheirBound) {
    RunSummary S;
    // Dials before and after the flood: these three show that a line already counted is not pushed
    // out by later ones, the last three that its count still grows once the store is full.
    // Together they give the 6 dial commands expected.
    for (int I = 0; I < 3; ++I) Dial(S);
    for (int I = 0; I < 10000; ++I) S.Sent("LINE " + std::to_string(I) + "\r");
    // A single line far longer than any dial text; its CR ends it, so the dials after it start on
    // a line of their own.
    S.Sent(std::string(100000, 'x') + "\r");
    for (int I = 0; I < 3; ++I) Dial(S);
    EXPECT_EQ(S.Line(Dials, 0, 0, 0),
              "the run ended: the end of the script, the call left up (exit 0); tries: 0 local dials, 0 connect "
              "commands, 6 dial commands; no W: ran out; never on line");
}

}  // namespace
