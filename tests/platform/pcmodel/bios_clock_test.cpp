// The tick count that the Linux and virtual machines make from a time of
// day: every wait of the program is measured in it.

#include <gtest/gtest.h>

#include "platform/pcmodel/bios_clock.h"

namespace {

using namespace PcModel;

TEST(BiosClock, CountsTheBiosTicksOfADay) {
    EXPECT_EQ(TicksAt(0), 0u);
    EXPECT_EQ(TicksAt(MicrosPerDay - 1), TicksPerDay - 1);
    EXPECT_EQ(TicksAt(MicrosPerDay), 0u) << "midnight starts the count again";
    EXPECT_EQ(TicksAt(MicrosPerDay / 2), TicksPerDay / 2);
    EXPECT_EQ(TicksAt(1000000), 18u);  // 18.2 a second
    EXPECT_EQ(TicksAt(10000000), 182u);
}

TEST(BiosClock, EachTickStartsWhereItsFirstMicrosecondIs) {
    for (uint32_t Tick : {1u, 2u, 10u, 18u, 19u, 786520u, TicksPerDay - 1}) {
        SCOPED_TRACE(Tick);
        const int64_t At = MicrosOfTick(Tick);
        EXPECT_EQ(TicksAt(At), Tick);
        EXPECT_EQ(TicksAt(At - 1), Tick - 1);
        EXPECT_EQ(MicrosToNextTick(At - 1), 1);
        EXPECT_EQ(At + MicrosToNextTick(At), Tick + 1 == TicksPerDay ? MicrosPerDay : MicrosOfTick(Tick + 1));
    }
}

TEST(BiosClock, NextTickIsAtMostOneTickAway) {
    // A tick lasts 54,925 or 54,926 microseconds.
    for (int64_t At : {int64_t{0}, int64_t{12345}, MicrosPerDay / 3, MicrosPerDay - 54000}) {
        SCOPED_TRACE(At);
        EXPECT_GE(MicrosToNextTick(At), 1);
        EXPECT_LE(MicrosToNextTick(At), 54926);
        EXPECT_EQ(TicksAt(At + MicrosToNextTick(At)), (TicksAt(At) + 1) % TicksPerDay);
    }
}

}  // namespace
