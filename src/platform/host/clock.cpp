#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/host/host.h"
#include "platform/pcmodel/bios_clock.h"

namespace Host {
namespace {

using PcModel::MicrosPerDay;

int64_t StartOfDay = 0;     // microseconds since local midnight at start
int64_t StartMonotonic = 0;  // microseconds on the monotonic clock at start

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

uint32_t TicksNow() { return PcModel::TicksAt(MicrosSinceMidnight()); }

int64_t NextTickAt() { return MonotonicNow() + PcModel::MicrosToNextTick(MicrosSinceMidnight()); }

}  // namespace Host
