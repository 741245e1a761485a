#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/host/clock.h"
#include "platform/pcmodel/bios_clock.h"

namespace Host {
namespace {

using PcModel::MicrosPerDay;
using PcModel::TicksAt;

int64_t StartOfDay = 0;     // microseconds since local midnight at start
int64_t StartMonotonic = 0;  // microseconds on the monotonic clock at start

// The seconds clock the waits count in: the tick count divided by 18.2,
// rounded, 86,432 steps a day.
constexpr int64_t SecsPerDay = 86432;
constexpr int64_t LongestWait = 20LL * 3600 * 1000000;

int64_t Micros(const timespec& T) { return int64_t{T.tv_sec} * 1000000 + T.tv_nsec / 1000; }

int64_t MicrosSinceMidnight() {
    const int64_t Elapsed = MonotonicNow() - StartMonotonic;
    return (StartOfDay + Elapsed) % MicrosPerDay;
}

}  // namespace

int64_t MonotonicNow() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return Micros(T);
}

void StartClock() {
    timespec Real{};
    clock_gettime(CLOCK_REALTIME, &Real);
    StartMonotonic = MonotonicNow();
    tm Local{};
    const time_t Seconds = Real.tv_sec;
    localtime_r(&Seconds, &Local);
    StartOfDay = ((int64_t{Local.tm_hour} * 60 + Local.tm_min) * 60 + Local.tm_sec) * 1000000 + Real.tv_nsec / 1000;
    StartOfDay %= MicrosPerDay;  // a leap second reads as 23:59:60
}

uint32_t TicksNow() { return TicksAt(MicrosSinceMidnight()); }

int64_t NextTickAt() { return MonotonicNow() + PcModel::MicrosToNextTick(MicrosSinceMidnight()); }

int64_t ClockPastAt(int32_t Limit) {
    if (Limit < 0) return MonotonicNow();
    // The reading that ends the wait, on the day's own scale: 0 to 86,431,
    // 0 being midnight's.
    const int64_t Ends = (int64_t{Limit} + 1) % SecsPerDay;
    // Its first tick: the least T with (10 T + 91) / 182 >= Ends.
    const uint32_t Tick = Ends == 0 ? 0 : static_cast<uint32_t>((182 * Ends - 91 + 9) / 10);
    const int64_t Now = MonotonicNow();
    const int64_t Of = (StartOfDay + (Now - StartMonotonic)) % MicrosPerDay;
    const int64_t Ahead = (PcModel::MicrosOfTick(Tick) - Of + MicrosPerDay) % MicrosPerDay;
    // No wait is as long as this (65,536 steps of the clock are 18.2 hours):
    // a moment this far off has come already, the clock at or past it.
    if (Ahead > LongestWait) return Now;
    return Now + Ahead;
}

}  // namespace Host
