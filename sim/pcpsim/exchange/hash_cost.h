// What a password hash costs to check, read from its text alone: a hash
// that asks for minutes of CPU or gigabytes of memory is refused when the
// file is read, not found out at the first login, and reading a file of
// thousands of accounts runs no hash at all.
#pragma once

#include <cstdint>
#include <string>

namespace Pcpsim {

struct HashCost {
    // The method and its cost fields, without the salt: hashes that share
    // it cost the same to check ("$y$j9T", "$6$rounds=5000", "$2b$10").
    std::string Setting;
    double Nanoseconds = 0;  // an estimate of one check's CPU time, only to compare with another
    uint64_t Bytes = 0;      // the memory one check maps
};

struct CostRead {
    HashCost Cost;
    std::string Problem;  // why the hash is refused ("" when its cost was read)
};

// The method, cost and checksum field of Hash, from its text: yescrypt
// ($y$), gost-yescrypt ($gy$), scrypt ($7$), bcrypt ($2b$, $2a$, $2y$),
// sha512crypt ($6$) and sha256crypt ($5$). Any other method is refused, as
// is a hash whose checksum is not of its method's length and alphabet.
CostRead ReadHashCost(const std::string& Hash);

// The cost of a hash the system makes by default (crypt_gensalt's choice).
const HashCost& DefaultHashCost();

// The most a hash may cost: Times the default's time, and Times its memory
// (counted from at least 16 MB, the cost of yescrypt's default).
inline constexpr int DefaultHashCeiling = 4;
inline constexpr int MostHashCeiling = 10000;
// Why Cost is over the ceiling, or "".
std::string OverCeiling(const HashCost& Cost, int Times);

}  // namespace Pcpsim
