// The far side's sense of time: what is due when, and which of it still
// stands. The wire only sends now, so every delayed reply waits here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "sim/far_side.h"

namespace Sim {

// Actions in the order of their time; those due at the same time run in the
// order they were taken.
class Schedule {
public:
    using Action = std::function<void(Wire&)>;
    void At(Wire& W, Time When, Action Do);
    // Runs everything due by now, including what the actions themselves put
    // in for now.
    void RunDue(Wire& W);

private:
    std::map<std::pair<Time, uint64_t>, Action> Due;
    uint64_t Taken = 0;
};

// One model's share of the schedule. A model drops its lane when what it had
// in hand no longer holds (a dial cut short, a call gone): whatever it put
// in before then never happens.
class Lane {
public:
    explicit Lane(Schedule& Into) : S(Into) {}
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    void After(Wire& W, Time Delay, Schedule::Action Do);
    // Sends Text Delay from now, shaped as How asks; Key is the word the
    // dialer listens for, which SplitAcrossLines breaks. A reply never starts
    // before the lane's previous one is out, so slow replies keep their order.
    // Gives the time the last byte goes out.
    Time Reply(Wire& W, Time Delay, std::string_view Text, Delivery How = Delivery::Whole,
               std::string_view Key = {});
    void Drop();

private:
    Schedule& S;
    uint64_t Generation = 0;
    Time FreeAt = 0;
};

// Text with CR LF put into Key (at its blank, or else in its middle), so the
// key word never stands whole in one line. Text without Key is left alone.
std::string SplitKeyWord(std::string_view Text, std::string_view Key);
// Text with Filler put right in front of Key, on Key's line. Text without
// Key is left alone.
std::string BeforeKeyWord(std::string_view Text, std::string_view Key, std::string_view Filler);
// Text as How shapes it (ByteAtATime only spreads it out in time).
std::string Shaped(std::string_view Text, Delivery How, std::string_view Key);

}  // namespace Sim
