/*
 * Tells whether a moment of the week lies inside a list of service hours, and reads such a list
 * from its text. ParseHours splits the text at commas and turns the two times of an item into
 * minutes since midnight, beside a mask of weekdays. Hours::Open tests a WeekTime, such as
 * LocalWeekTime returns, against those ranges until one holds it.
 */
#include "sim/pcpsim/exchange/hours.h"

#include <cctype>
#include <ctime>

namespace Pcpsim {

namespace {

constexpr uint8_t Weekdays = 0x3e;  // Monday .. Friday
constexpr uint8_t Weekends = 0x41;  // Sunday and Saturday

bool Digit(char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; }

// HH:MM into minutes since midnight; 24:00 only where End allows it.
bool ToMinute(std::string_view Text, bool End, int& Out) {
    if (Text.size() != 5 || Text[2] != ':' || !Digit(Text[0]) || !Digit(Text[1]) || !Digit(Text[3]) ||
        !Digit(Text[4]))
        return false;
    const int H = (Text[0] - '0') * 10 + (Text[1] - '0'), M = (Text[3] - '0') * 10 + (Text[4] - '0');
    if (M > 59 || H > 24 || (H == 24 && (M != 0 || !End))) return false;
    Out = H * 60 + M;
    return true;
}

bool InDays(uint8_t Days, int Weekday) { return (Days >> Weekday & 1) != 0; }

}  // namespace

bool Hours::Open(WeekTime At) const {
    if (Ranges.empty()) return true;
    // Adding 6 instead of taking 1 away keeps Sunday from going negative: 0 becomes 6, Saturday.
    const int Yesterday = (At.Weekday + 6) % 7;
    for (const HourRange& R : Ranges) {
        if (R.From < R.To) {
            if (InDays(R.Days, At.Weekday) && At.Minute >= R.From && At.Minute < R.To) return true;
        } else {
            if (InDays(R.Days, At.Weekday) && At.Minute >= R.From) return true;
            // The part after midnight belongs to the day before. With Friday's 18:00-07:00,
            // Saturday 06:00 has Yesterday 5 and minute 360, below 420, so it is open.
            if (InDays(R.Days, Yesterday) && At.Minute < R.To) return true;
        }
    }
    return false;
}

std::string ParseHours(std::string_view Text, Hours& Out) {
    Out.Ranges.clear();
    if (Text.empty()) return "hours want RANGES, [DAYS=]HH:MM-HH:MM[,...]";
    size_t At = 0;
    // The "<=" lets a comma at the very end give one more, empty item, which is then refused for
    // want of a dash.
    while (At <= Text.size()) {
        size_t End = Text.find(',', At);
        if (End == std::string_view::npos) End = Text.size();
        std::string_view Item = Text.substr(At, End - At);
        At = End + 1;
        HourRange R;
        if (const size_t Eq = Item.find('='); Eq != std::string_view::npos) {
            const std::string_view Days = Item.substr(0, Eq);
            if (Days == "daily") R.Days = 0x7f;
            else if (Days == "weekdays") R.Days = Weekdays;
            else if (Days == "weekends") R.Days = Weekends;
            else return "\"" + std::string(Days) + "\" is not daily, weekdays or weekends";
            Item = Item.substr(Eq + 1);
        }
        const size_t Dash = Item.find('-');
        if (Dash == std::string_view::npos || !ToMinute(Item.substr(0, Dash), false, R.From) ||
            !ToMinute(Item.substr(Dash + 1), true, R.To))
            return "\"" + std::string(Item) + "\" is no range HH:MM-HH:MM (00:00 to 24:00)";
        // Open would take equal ends for a range past midnight, open around the clock; a whole day
        // is written 00:00-24:00.
        if (R.From == R.To) return "\"" + std::string(Item) + "\" is an empty range";
        // 24:00 as a start cannot be; as an end past a later start it is midnight.
        if (R.To == 1440 && R.From > 0 && R.From >= R.To) return "\"" + std::string(Item) + "\" is an empty range";
        Out.Ranges.push_back(R);
        if (End == Text.size()) break;
    }
    return {};
}

WeekTime LocalWeekTime() {
    const std::time_t T = std::time(nullptr);
    std::tm Local{};
    localtime_r(&T, &Local);
    return {Local.tm_wday, Local.tm_hour * 60 + Local.tm_min};
}

}  // namespace Pcpsim
