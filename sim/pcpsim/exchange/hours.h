// Service hours: when a city of the network, or an account, may be used.
// Written "[DAYS=]HH:MM-HH:MM[,...]", DAYS "daily" (the default),
// "weekdays" (Monday to Friday) or "weekends"; a range whose end is not
// after its start runs past midnight into the next day, and belongs to the
// day it starts on (Friday's 18:00-07:00 holds until Saturday 07:00).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Pcpsim {

// A moment of the local week.
struct WeekTime {
    int Weekday = 0;  // 0 Sunday .. 6 Saturday
    int Minute = 0;   // since midnight, 0 .. 1439
};

struct HourRange {
    uint8_t Days = 0x7f;  // bit N: weekday N
    int From = 0, To = 0;  // minutes since midnight; To up to 1440
};

struct Hours {
    std::vector<HourRange> Ranges;  // none: every hour of every day
    bool Open(WeekTime At) const;
};

// RANGES into Out; the reason when they are no hours.
std::string ParseHours(std::string_view Text, Hours& Out);

// The local week's moment now.
WeekTime LocalWeekTime();

}  // namespace Pcpsim
