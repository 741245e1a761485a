// The clock: the BIOS tick count is taken from the local time once, at
// start, and then carried on by the monotonic clock, so that a step of the
// system clock cannot stretch or cut short a wait.
#pragma once

#include <cstdint>

namespace Host {

void StartClock();
uint32_t TicksNow();
int64_t MonotonicNow();      // microseconds
int64_t NextTickAt();        // the monotonic time of the next BIOS tick
// The monotonic time at which a wait whose limit is Limit (a reading of the
// seconds clock, counted on past the day's end) has run out: when the clock
// first reads past it. Now, if it already does.
int64_t ClockPastAt(int32_t Limit);

}  // namespace Host
