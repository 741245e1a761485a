// Waiting for one text: what is echoed, what is left in the ring for the
// next reader, the result, and the virtual time at which the wait ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/wait_support.h"

namespace {

using namespace WaitSupport;
using VirtualPc::Millisecond;
using VirtualPc::Second;

// Counted from 1, the x's are bytes 1 to 250, ABCDE 251 to 255, FGHIJ 256 to 260, and the y's run
// to 300. ABCDE so ends on the last byte of a line that is compared, and F is the first one past
// it. The cases rely on there being no line end in it.
const std::string Line300 = std::string(250, 'x') + "ABCDE" + "FGHIJ" + std::string(40, 'y');

// A target of 300 bytes whose first 255 are the first 255 of Line300.
const std::string Target300 = Line300.substr(0, 255) + std::string(45, 'Q');

// BCDEF in Line300 fails because B to E are bytes 252 to 255 and F is byte 256. A CR starts the
// count afresh, so GHI right after it is found. The target of 300 bytes matches because its Q's,
// which Line300 does not hold, all lie beyond the cut.
TEST(WaitFor, FindsOneTextWithinOneLine) {
    // Designated initializers must keep the order in which WaitCase declares its fields, and a
    // field left out takes its default. Where the text does not come, a limit of N goes with
    // AtStep(N + 1).
    const std::vector<WaitCase> Cases = {
        {.Name = "a text already in the ring is found, the rest stays",
         .Text = "OK", .Before = "xxOKyy", .Result = 1, .Echoed = "xxOK", .Left = "yy"},
        {.Name = "a text that arrives during the wait ends it at its last byte",
         .Text = "OK", .During = "\r\nOK\r\n", .Result = 1, .Echoed = "\r\nOK", .Left = "\r\n"},
        {.Name = "CONNECT ends the wait at its T; the speed and the line end are the next reader's",
         .Text = "CONNECT", .During = "\r\nCONNECT 2400\r\n", .Result = 1, .Echoed = "\r\nCONNECT",
         .Left = " 2400\r\n"},
        {.Name = "OK split by CR is not found",
         .Text = "OK", .Seconds = 2, .Before = "O\rK", .Result = 0, .Echoed = "O\rK", .Ends = AtStep(3)},
        {.Name = "OK split by LF is not found",
         .Text = "OK", .Seconds = 2, .During = "O\nK", .Result = 0, .Echoed = "O\nK", .Ends = AtStep(3)},
        {.Name = "case matters",
         .Text = "OK", .Seconds = 2, .During = "ok\r\nOk", .Result = 0, .Echoed = "ok\r\nOk", .Ends = AtStep(3)},
        {.Name = "a target holding CR is never found",
         .Text = "O\rK", .Seconds = 1, .Before = "O\rK", .Result = 0, .Echoed = "O\rK", .Ends = AtStep(2)},
        {.Name = "an empty target is found at the first byte that is not a line end",
         .Text = "", .Before = "\r\n\r\nAB", .Result = 1, .Echoed = "\r\n\r\nA", .Left = "B"},
        {.Name = "an empty target is not found in line ends only",
         .Text = "", .Seconds = 1, .During = "\r\n\r\n", .Result = 0, .Echoed = "\r\n\r\n", .Ends = AtStep(2)},
        {.Name = "a text ending at the 255th byte of a line is found",
         .Text = "ABCDE", .Before = Line300, .Result = 1, .Echoed = Line300.substr(0, 255),
         .Left = Line300.substr(255)},
        {.Name = "a text reaching past the 255th byte is not found; the rest is echoed all the same",
         .Text = "BCDEF", .Seconds = 2, .Before = Line300, .Result = 0, .Echoed = Line300, .Ends = AtStep(3)},
        {.Name = "a text after the 255th byte is not found",
         .Text = "GHI", .Seconds = 2, .During = Line300, .Result = 0, .Echoed = Line300, .Ends = AtStep(3)},
        {.Name = "after the line end the next line is watched again",
         .Text = "GHI", .During = Line300 + "\rGHI", .Result = 1, .Echoed = Line300 + "\rGHI"},
        {.Name = "a target longer than 255 bytes is cut to its first 255",
         .Text = Target300, .Before = Line300, .Result = 1, .Echoed = Line300.substr(0, 255),
         .Left = Line300.substr(255)},
        {.Name = "echo off writes nothing but takes the same bytes",
         .Text = "OK", .Echo = false, .Before = "xxOKyy", .Result = 1, .Echoed = "", .Left = "yy"},
        {.Name = "echo off, timed out: every byte is taken all the same",
         .Text = "OK", .Seconds = 1, .Echo = false, .Before = "no\r\n", .Result = 0, .Echoed = "",
         .Ends = AtStep(2)},
        {.Name = "bytes after the time-out stay in the ring",
         .Text = "OK", .Seconds = 1, .During = "late", .DuringAfter = 3 * Second, .Result = 0, .Echoed = "",
         .Left = "late", .Ends = AtStep(2)},
        {.Name = "the wait tests neither keys nor Esc",
         .Text = "OK", .Seconds = 1, .Keys = {{0, VirtualPc::KeyEsc}, {300 * Millisecond, VirtualPc::KeyEsc}},
         .Result = 0, .Echoed = "", .Ends = AtStep(2), .KeysLeft = 2},
    };
    for (const WaitCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        CheckWait(C);
    }
}

// The limit counts steps of the clock from wherever in a step the wait starts.
// Secs reads 4097 from tick 74,557 to 74,574.
TEST(WaitFor, TimeLimitLastsMoreThanItsStepsAndAtMostOneMore) {
    // The machine starts 57 ticks before the earliest start, and WaitAt, the time from tick 74500
    // to StartTick, places the call at the wanted tick.
    constexpr uint32_t Tick = 74500;
    // With a limit of 1 the second step has to come, at tick 74593. From 74557 that is 36 ticks,
    // nearly two seconds; from 74574 it is only 19, just over one.
    const std::vector<std::pair<uint32_t, const char*>> Starts = {
        {74557, "at the first tick of a step"},
        {74566, "in the middle of a step"},
        {74574, "at the last tick of a step"},
    };
    for (const auto& [StartTick, Where] : Starts) {
        for (const uint16_t Seconds : {0, 1, 2, 5, 30}) {
            SCOPED_TRACE(std::string(Where) + ", limit " + std::to_string(Seconds));
            WaitCase C{.Name = "nothing comes", .Text = "OK", .Seconds = Seconds, .Result = 0,
                       .Ends = AtStep(Seconds + 1), .RunTick = Tick, .WaitAt = TimeOfTick(Tick, StartTick)};
            const WaitRun R = CheckWait(C);
            // The end is reckoned from the actual start, so a wait begun elsewhere in the step
            // could still end as expected. This check pins the place the case is about.
            EXPECT_EQ(R.StartTick, StartTick);
        }
    }
}

// The steps are counted after the text is found. With a limit of 2, OK landing at step 3 gives 0
// since 3 is more than 2, while at step 2 it gives 1. The bytes are taken and echoed in both, so a
// late text is gone from the ring although the result is 0.
TEST(WaitFor, TheClockReadAfterTheWaitDecides) {
    const std::vector<WaitCase> Cases = {
        {.Name = "a text whose last byte lands as the limit passes is too late",
         .Text = "OK", .Seconds = 2, .During = "OK", .LandsAtStep = 3, .Result = 0, .Echoed = "OK",
         .Ends = AtStep(3)},
        {.Name = "a limit of 0: the same at the next step",
         .Text = "OK", .Seconds = 0, .During = "OK", .LandsAtStep = 1, .Result = 0, .Echoed = "OK",
         .Ends = AtStep(1)},
        {.Name = "a step earlier it is in time",
         .Text = "OK", .Seconds = 2, .During = "OK", .LandsAtStep = 2, .Result = 1, .Echoed = "OK"},
        {.Name = "a limit of 0 still takes what is in the ring before the clock steps",
         .Text = "OK", .Seconds = 0, .Before = "OK", .Result = 1, .Echoed = "OK"},
    };
    for (const WaitCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        CheckWait(C);
    }
}

// Secs falls back to 0 at midnight; a wait still ends after its own number of
// steps, counting the fall as one. Tick 1,573,036 is the first of the day's
// last value, 86,431.
TEST(WaitFor, WaitsAcrossMidnightEndOnTime) {
    constexpr uint32_t LastValue = 1573036;
    // 200 ticks are about 11 seconds, so the delay of 15 seconds and the limits of 20 and 30 all
    // reach into the new day. From the last value with a limit of 3, the clock steps to 0, 1, 2
    // and 3, and the fourth step ends the wait; a plain signed difference, 3 - 86431, would never
    // pass the limit.
    const std::vector<WaitCase> Cases = {
        {.Name = "a limit that runs past the end of the day", .Text = "OK", .Seconds = 30, .Result = 0,
         .Ends = AtStep(31), .RunTick = 1573040 - 200},
        {.Name = "started at the day's last value, limit 0: ends at midnight", .Text = "OK", .Seconds = 0,
         .Result = 0, .Ends = AtStep(1), .RunTick = LastValue, .WaitAt = 1 * Millisecond},
        {.Name = "started at the day's last value, limit 3", .Text = "OK", .Seconds = 3, .Result = 0,
         .Ends = AtStep(4), .RunTick = LastValue, .WaitAt = 1 * Millisecond},
        {.Name = "a text after midnight within the limit is in time", .Text = "OK", .Seconds = 20, .During = "OK",
         .DuringAfter = 15 * Second, .Result = 1, .Echoed = "OK", .RunTick = 1573040 - 200},
        {.Name = "a text landing as the limit passes after midnight is too late", .Text = "OK", .Seconds = 20,
         .During = "OK", .LandsAtStep = 21, .Result = 0, .Echoed = "OK", .Ends = AtStep(21),
         .RunTick = 1573040 - 200},
    };
    for (const WaitCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const WaitRun R = CheckWait(C);
        // Tick 0 is midnight in this run, so this catches a case whose numbers were changed until
        // it ends on the old day.
        EXPECT_GT(R.End, TimeOfTick(C.RunTick, 0)) << "the wait did not reach midnight";
    }
}

// A pause acts like a wait for ZZ that expects no result: it takes and echoes bytes, ends one step
// after its limit, so 5 ends at step 6, and leaves what follows ZZ in the ring.
TEST(Pause, EchoesForItsStepsAndEndsOnlyForZZ) {
    const std::vector<WaitCase> Cases = {
        {.Name = "a pause of one step echoes what arrives and lasts up to two", .What = Call::Pause,
         .Seconds = 1, .During = "RING\r\n", .Echoed = "RING\r\n", .Ends = AtStep(2)},
        {.Name = "a pause of five", .What = Call::Pause, .Seconds = 5, .Before = "x", .Echoed = "x",
         .Ends = AtStep(6)},
        {.Name = "ZZ ends it at once", .What = Call::Pause, .Seconds = 30, .During = "AZZB", .Echoed = "AZZ",
         .Left = "B"},
    };
    for (const WaitCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        CheckWait(C);
    }
}

// An empty pass gives the processor away until the next thing that can
// happen; a pass that took a byte goes straight on to the next.
TEST(WaitFor, YieldsOnlyWhenNothingCame) {
    {
        SCOPED_TRACE("nothing comes for three steps");
        const WaitRun R = CheckWait({.Name = "idle", .Text = "OK", .Seconds = 2, .Result = 0, .Ends = AtStep(3)});
        // With nothing on the line the clock tick is the only event, so the yields must equal the
        // ticks from the start to the third step. More would mean passes that wake for nothing,
        // fewer that a tick went by without a look at the clock.
        const uint32_t Ticks = TickOfStep(R.StartTick, 3) - R.StartTick;
        EXPECT_EQ(R.Idles, Ticks) << "one yield per clock tick, nothing in between";
    }
    {
        SCOPED_TRACE("the same for the wait for several texts");
        // This wait also looks at the keyboard in each pass; an empty keyboard must not change the
        // number of yields.
        WaitCase C{.Name = "idle", .What = Call::WaitForAny, .Text = "A;B", .Seconds = 2, .Result = 0,
                   .Ends = AtStep(3)};
        const WaitRun R = CheckWait(C);
        EXPECT_EQ(R.Idles, TickOfStep(R.StartTick, 3) - R.StartTick);
    }
    {
        SCOPED_TRACE("a whole line waiting in the ring");
        // All 304 bytes are in the ring at the start, so each pass up to the match finds something
        // to take and none may yield.
        const WaitRun R = CheckWait({.Name = "busy", .Text = "GHI", .Before = Line300 + "\rGHI", .Result = 1,
                                     .Echoed = Line300 + "\rGHI"});
        EXPECT_EQ(R.Idles, 0u);
    }
}

}  // namespace

namespace {

// How many writes the echo took: every byte of one write is stamped with the
// same moment, and each write costs the machine a step.
size_t Writes(const WaitRun& R) {
    std::vector<Time> Times = R.Run.Output.Times;
    Times.erase(std::unique(Times.begin(), Times.end()), Times.end());
    return Times.size();
}

// What a pass took from the ring goes out in one write, before the clock is
// read; a byte that arrives alone is still written the moment it is taken.
TEST(WaitFor, EchoesWhatAPassTookInOneWrite) {
    const std::string Backlog = std::string(300, 'x');
    struct Row {
        WaitCase Case;
        size_t Writes;
    };
    // The 300 waiting bytes go out as 128, 128 and 44. A match ends its pass early, so xxOK is one
    // write and yy is not taken. At the line's pace a pass finds a single byte, and abcd needs
    // four writes. Where keys are allowed a pass stops after one byte, so xyz needs three although
    // all of it was waiting.
    const std::vector<Row> Rows = {
        {{.Name = "300 bytes waiting: three passes of at most 128", .Text = "OK", .Seconds = 1, .Before = Backlog,
          .Result = 0, .Echoed = Backlog, .Ends = AtStep(2)},
         3},
        {{.Name = "a match ends its pass: the bytes up to it in one write", .Text = "OK", .Before = "xxOKyy",
          .Result = 1, .Echoed = "xxOK", .Left = "yy"},
         1},
        {{.Name = "bytes at the line's pace: one write each", .Text = "OK", .Seconds = 1, .During = "abcd",
          .Result = 0, .Echoed = "abcd", .Ends = AtStep(2)},
         4},
        {{.Name = "echo off: nothing written, the same bytes taken", .Text = "OK", .Seconds = 1, .Echo = false,
          .Before = Backlog, .Result = 0, .Echoed = "", .Ends = AtStep(2)},
         0},
        {{.Name = "the wait for several texts without keys: the same passes", .What = Call::WaitForAny,
          .Text = "A;B", .Seconds = 1, .AllowAbort = false, .Before = Backlog, .Result = 0, .Echoed = Backlog,
          .Ends = AtStep(2)},
         3},
        {{.Name = "a wait that reads keys takes one byte for each look at the keyboard", .What = Call::WaitForAny,
          .Text = "A;B", .Seconds = 1, .Before = "xyz", .Result = 0, .Echoed = "xyz", .Ends = AtStep(2)},
         3},
    };
    for (const Row& Row : Rows) {
        SCOPED_TRACE(Row.Case.Name);
        EXPECT_EQ(Writes(CheckWait(Row.Case)), Row.Writes);
    }
}

}  // namespace
