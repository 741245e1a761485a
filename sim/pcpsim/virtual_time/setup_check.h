// What a night's set-up will do to a script's call, found before the call:
// the city, the account and its password, the hours at the start time, the
// number the script dials, and (if asked) whether the board behind it
// answers. Each finding is on the header line it is about: 5, the connect
// command; 6, the number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosted/findings/script_findings.h"
#include "sim/far_side.h"
#include "sim/pcpsim/exchange/hours.h"
#include "sim/pcpsim/exchange/network_file.h"
#include "sim/pcpsim/exchange/phonebook.h"

namespace Pcpsim {

struct SetUp {
    // The boards: a phonebook's, or a network file's (which has its cities
    // and accounts too; Network is null with a phonebook).
    const Phonebook* Book = nullptr;
    const NetworkFile* Network = nullptr;
    Sim::UnlistedNumber Unlisted = Sim::UnlistedNumber::Busy;
    // When the run will start, and the start time as typed; none: hours are
    // not looked at.
    std::optional<WeekTime> At;
    std::string StartTime;
    // One attempt to connect to a board: empty when it answers, else why
    // not. None: boards are not tried.
    std::string (*Probe)(const std::string& Host, uint16_t Port) = nullptr;
};

std::vector<Findings::Finding> CheckSetUp(std::string_view Script, const SetUp& S);

// The moment of the week a start time HHMM next comes after Now (today, or
// tomorrow once it has passed); none when the clock never shows it.
std::optional<WeekTime> NextStart(std::string_view StartTime, WeekTime Now);

// One connection to Host:Port, its first address only, given up after
// Millis: empty when it is taken, else why not.
std::string TryConnect(const std::string& Host, uint16_t Port, int Millis);

}  // namespace Pcpsim
