// The BIOS timer's count, as a machine without one must make it up from a
// time of day: 1,573,040 ticks from midnight to midnight (the PIT's 1.19318
// MHz divided by 65536), so about 18.2 a second.
#pragma once

#include <cstdint>

namespace PcModel {

constexpr int64_t MicrosPerDay = 86400LL * 1000000;
constexpr uint32_t TicksPerDay = 1573040;

// The count the BIOS shows at Micros microseconds after midnight.
constexpr uint32_t TicksAt(int64_t Micros) {
    return static_cast<uint32_t>(Micros % MicrosPerDay * TicksPerDay / MicrosPerDay);
}

// How many microseconds after Micros the count next changes (at midnight,
// to 0); always at least 1.
constexpr int64_t MicrosToNextTick(int64_t Micros) {
    const int64_t Of = Micros % MicrosPerDay;
    const int64_t Next = int64_t{TicksAt(Of)} + 1;
    const int64_t NextOf = Next >= TicksPerDay ? MicrosPerDay : (Next * MicrosPerDay + TicksPerDay - 1) / TicksPerDay;
    return NextOf - Of > 0 ? NextOf - Of : 1;
}

// The first microsecond after midnight at which the count reads Ticks.
constexpr int64_t MicrosOfTick(uint32_t Ticks) {
    return (int64_t{Ticks} * MicrosPerDay + TicksPerDay - 1) / TicksPerDay;
}

}  // namespace PcModel
