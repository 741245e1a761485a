// The seconds clock read from the BIOS tick count, the count of its steps
// round midnight, and the keyboard as the waits poll it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/virtual_run.h"
#include "wait/keyboard.h"
#include "wait/wait.h"
#include "harness/wait_support.h"

namespace {

using namespace VirtualPc;
using TestSupport::RunChecked;

TEST(Secs, IsTheTickCountDividedBy18Point2AndRounded) {
    struct Row {
        uint32_t Ticks;
        int32_t Secs;
    };
    const std::vector<Row> Rows = {
        {0, 0},           {9, 0},           {10, 1},          {18, 1},          {27, 1},
        {28, 2},          {46, 3},          {64, 4},          {82, 5},          {100, 5},
        {101, 6},         {1573039, 86431}, {1573035, 86430}, {1573036, 86431},
        // Low halves of 0x8000 and more, with and without a high half.
        {0x8000, 1800},   {0xFFFF, 3601},   {0x10000, 3601},  {0x18000, 5401},  {0xF8000, 55814},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE("tick " + std::to_string(R.Ticks));
        // The harness's own conversion is held against the row first, so a mistyped row stops the
        // test here and is not taken for a wrong clock.
        ASSERT_EQ(WaitSupport::SecsOfTick(R.Ticks), R.Secs) << "the row itself is wrong";
        Machine M;
        M.SetTickCount(R.Ticks);
        RunChecked(M, [&] { EXPECT_EQ(Wait::Secs(), R.Secs); });
    }
}

TEST(Secs, FallsBackToZeroAtMidnightAndCountsTheFallAsOneStep) {
    Machine M;
    M.SetTickCount(1573039);
    RunChecked(M, [] {
        const int32_t Before = Wait::Secs();
        EXPECT_EQ(Before, 86431);
        while (Machine::Current()->TicksNow() != 0) Platform::Idle();
        EXPECT_EQ(Wait::Secs(), 0);
        // The reading fell from 86431 to 0. The count treats the day as 86432 values, so 0 + 86432
        // - 86431 gives 1.
        EXPECT_EQ(Wait::SecsSince(Before), 1);
    });
}

TEST(Secs, StepsSinceAReadingCountRoundTheDay) {
    struct Row {
        uint32_t Ticks;
        int32_t Start;
        int32_t Since;
    };
    // A reading below Start means midnight has passed, and 86432 is added: tick 910 reads 50, and
    // 50 + 86432 - 86400 = 82. A reading equal to Start counts as 0, not as a whole day.
    const std::vector<Row> Rows = {
        {28, 2, 0},          // the same step
        {28, 1, 1},          {1573039, 0, 86431},  {0, 86431, 1},
        {0, 86420, 12},      {10, 86431, 2},       {182 * 5, 86400, 82},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE("tick " + std::to_string(R.Ticks) + ", start " + std::to_string(R.Start));
        Machine M;
        M.SetTickCount(R.Ticks);
        RunChecked(M, [&] { EXPECT_EQ(Wait::SecsSince(R.Start), R.Since); });
    }
}

TEST(Keyboard, PollLeavesTheKeyAndReadGivesItsCharacterCode) {
    struct Row {
        const char* Name;
        uint16_t Key;
        uint8_t Code;
    };
    // The code is the low byte of the 16-bit key value, so 0x4800 reads as 0.
    const std::vector<Row> Rows = {
        {"Esc", KeyEsc, 27},
        {"a letter", Key('a'), 'a'},
        {"Enter", KeyEnter, 13},
        {"a function key has no character code", KeyF1, 0},
        {"a cursor key neither", 0x4800, 0},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Name);
        Machine M;
        M.PressKeyAt(0, R.Key);
        // The second key shows that a read takes exactly one key, even when the first has
        // character code 0 and could be mistaken for no key.
        M.PressKeyAt(0, Key('z'));
        const RunResult Run = RunChecked(M, [&] {
            Platform::Idle();
            EXPECT_TRUE(Wait::BiosKeyReady());
            EXPECT_TRUE(Wait::BiosKeyReady()) << "the poll took the key";
            EXPECT_EQ(Wait::BiosReadKey(), R.Code);
            EXPECT_TRUE(Wait::BiosKeyReady());
            EXPECT_EQ(Wait::BiosReadKey(), 'z') << "keys come in the order typed";
            EXPECT_FALSE(Wait::BiosKeyReady());
        });
        EXPECT_EQ(Run.KeysLeft, 0);
    }
}

TEST(Keyboard, PollOfAnEmptyBufferIsFalse) {
    Machine M;
    RunChecked(M, [] { EXPECT_FALSE(Wait::BiosKeyReady()); });
}

}  // namespace
