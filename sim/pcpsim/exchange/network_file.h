// pcpsim's network file: the cities with their outdial modems and service
// hours, the boards with their lines, and the accounts that may log in.
// Line-based like the phonebook, each line beginning with its kind:
//   city CODE outdials N [hours RANGES] [down]
//   board CITY NUMBER HOST[:PORT] [telnet|raw] [lines N]
//   account USER HASH [hours RANGES] [calls N]
//   idle SECONDS
//   hash-ceiling TIMES
//   per-source N          calls at once from one address not logged in yet
//   login-time SECONDS    from the connection to a granted login
// "#" starts a comment; blank lines are skipped; RANGES as in hours.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/pcpsim/exchange/hash_cost.h"
#include "sim/pcpsim/exchange/hours.h"
#include "sim/pcpsim/exchange/login_limits.h"
#include "sim/pcpsim/exchange/phonebook.h"
#include "sim/wire.h"

namespace Pcpsim {

struct CityEntry {
    std::string Code;  // upper case
    int Outdials = 1;
    Hours Open;
    bool Down = false;
    int Line = 0;
};

struct AccountEntry {
    std::string User;
    std::string Hash;  // crypt(3)
    Hours Open;
    int Calls = 1;  // calls it may hold at once
    int Line = 0;
};

// A bound on a caller that has gone silent, unless the file sets its own.
inline constexpr int DefaultIdleSeconds = 900;

struct NetworkFile {
    std::vector<CityEntry> Cities;
    // The boards, as the exchange dials them; Lines[i] is how many callers
    // Book.Entries[i] takes at once.
    Phonebook Book;
    std::vector<int> Lines;
    std::vector<AccountEntry> Accounts;
    int IdleSeconds = DefaultIdleSeconds;
    // How many times the system default's time and memory an account's
    // hash may cost to check (hash_cost.h).
    int HashCeiling = DefaultHashCeiling;
    int PerSource = DefaultPerSource;
    int LoginSeconds = DefaultLoginSeconds;

    const CityEntry* City(std::string_view Code) const;
    const AccountEntry* Account(std::string_view User) const;
    // The board Number in City reaches (an index into Book.Entries), or -1.
    int Board(std::string_view City, std::string_view Number) const;
};

struct NetworkRead {
    std::optional<NetworkFile> File;
    std::vector<std::string> Errors;  // "line N: why", every bad line's
};

NetworkRead ParseNetwork(std::string_view Text);
// Reads and parses the file; errors name the file.
NetworkRead LoadNetwork(const std::string& Path);

// What may be a user name: 1 to 32 letters, digits, '.', '_' or '-' (the
// connect command's fields are split at commas); the reason when it is not.
std::string UserProblem(std::string_view User);

// Hours as the file writes them ("weekdays=08:00-18:00"), "" for always.
std::string FormatHours(const Hours& H);

// One line for each entry, as check-network lists them.
std::vector<std::string> Describe(const NetworkFile& N);

}  // namespace Pcpsim
