// Idle: the one wait of the Linux machine.
#pragma once

#include <cstdint>

namespace Host {

// The start-time wait begins, for the minute of the day Minute; a reading of
// the time of day that shows it ends it. Until then a plain Idle sleeps to
// the next minute (or a clock set, a signal, a key) instead of every tick.
void StartTimeWaitBegins(int Minute);
void TimeOfDayRead(int Minute);
bool StartTimeWaiting();
constexpr int64_t NoEnd = INT64_MAX;
void Rest(int64_t Until, bool ByMinute);

}  // namespace Host
