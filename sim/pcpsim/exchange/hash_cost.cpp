#include "sim/pcpsim/exchange/hash_cost.h"

#include <crypt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace Pcpsim {

namespace {

// One check's CPU time, per unit of each method's cost, as measured on one
// core here: only the ratios matter, since a hash is compared with the
// system default's estimate made the same way.
constexpr double YescryptBlockNs = 550;   // per 128-byte block (N times r) at t=0
constexpr double ScryptBlockNs = 650;     // per 128-byte block and pass (N times r times p)
constexpr double BcryptRoundNs = 50000;   // per one of 2^cost rounds
constexpr double Sha512RoundNs = 210;
constexpr double Sha256RoundNs = 190;
constexpr double BlockBytes = 128;
constexpr uint64_t LeastCeilingBytes = 16u << 20;

constexpr std::string_view Alphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

const char* const Garbled = "the hash is garbled (make a new one with pcpsim passwd USER)";

int Index64(char C) {
    const size_t At = Alphabet.find(C);
    return At == std::string_view::npos ? -1 : static_cast<int>(At);
}

bool All64(std::string_view Text) {
    for (char C : Text)
        if (Index64(C) < 0) return false;
    return true;
}

// yescrypt's variable-length number: the first character says how many
// follow (libxcrypt's decode64_uint32).
bool Number64(std::string_view& Text, uint32_t Least, uint64_t& Out) {
    if (Text.empty()) return false;
    int C = Index64(Text[0]);
    if (C < 0) return false;
    Text.remove_prefix(1);
    uint64_t Start = 0, End = 47, Chars = 1, Bits = 0;
    Out = Least;
    while (static_cast<uint64_t>(C) > End) {
        Out += (End + 1 - Start) << Bits;
        Start = End + 1;
        End = Start + (62 - End) / 2;
        ++Chars;
        Bits += 6;
    }
    Out += (static_cast<uint64_t>(C) - Start) << Bits;
    while (--Chars) {
        if (Text.empty() || (C = Index64(Text[0])) < 0) return false;
        Text.remove_prefix(1);
        Bits -= 6;
        Out += static_cast<uint64_t>(C) << Bits;
    }
    return true;
}

// scrypt's fixed 30-bit number in five characters, low bits first.
bool Fixed64(std::string_view& Text, uint64_t& Out) {
    if (Text.size() < 5) return false;
    Out = 0;
    for (int I = 0; I < 5; ++I) {
        const int C = Index64(Text[static_cast<size_t>(I)]);
        if (C < 0) return false;
        Out |= static_cast<uint64_t>(C) << (6 * I);
    }
    Text.remove_prefix(5);
    return true;
}

// The salt and, when Whole, "$" and a checksum of Length characters.
bool SaltAndSum(std::string_view Rest, bool Whole, size_t Length) {
    const size_t Dollar = Rest.find('$');
    if (!Whole) return Dollar == std::string_view::npos || Dollar + 1 == Rest.size();
    if (Dollar == std::string_view::npos || Dollar == 0) return false;
    const std::string_view Sum = Rest.substr(Dollar + 1);
    return Sum.size() == Length && All64(Sum);
}

// Whether yescrypt takes Salt: whole groups of four characters make three
// bytes, a last group of two or three makes one or two with its spare bits
// clear, and no more than 64 bytes in all (libxcrypt's decode64).
bool YescryptSalt(std::string_view Salt) {
    size_t Bytes = 0;
    while (!Salt.empty()) {
        const size_t Group = std::min<size_t>(4, Salt.size());
        if (Group == 1) return false;
        uint32_t Value = 0;
        for (size_t I = 0; I < Group; ++I) Value |= static_cast<uint32_t>(Index64(Salt[I])) << (6 * I);
        const size_t Made = Group * 6 / 8;
        if ((Value >> (8 * Made)) != 0) return false;
        Bytes += Made;
        Salt.remove_prefix(Group);
    }
    return Bytes <= 64;
}

uint64_t ToBytes(double B) { return B >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(B); }

CostRead Yescrypt(std::string_view Hash, size_t Prefix, bool Whole) {
    CostRead R;
    std::string_view Rest = Hash.substr(Prefix);
    const size_t Dollar = Rest.find('$');
    if (Dollar == std::string_view::npos) return {{}, Garbled};
    std::string_view Params = Rest.substr(0, Dollar);
    uint64_t Flavour = 0, NLog2 = 0, Block = 0, Have = 0, P = 1, T = 0, G = 0, Rom = 0;
    if (!Number64(Params, 0, Flavour) || !Number64(Params, 1, NLog2) || !Number64(Params, 1, Block))
        return {{}, Garbled};
    if (!Params.empty()) {
        if (!Number64(Params, 1, Have) || Have > 15) return {{}, Garbled};
        if ((Have & 1) && !Number64(Params, 2, P)) return {{}, Garbled};
        if ((Have & 2) && !Number64(Params, 1, T)) return {{}, Garbled};
        if ((Have & 4) && !Number64(Params, 1, G)) return {{}, Garbled};
        if ((Have & 8) && !Number64(Params, 1, Rom)) return {{}, Garbled};
        if (!Params.empty()) return {{}, Garbled};
    }
    if (G || Rom) return {{}, "the hash is a yescrypt upgrade or uses a ROM, which pcpsim cannot check"};
    if (NLog2 > 63) return {{}, Garbled};
    const std::string_view Salted = Rest.substr(Dollar + 1);
    if (!SaltAndSum(Salted, Whole, 43) || !YescryptSalt(Salted.substr(0, Salted.find('$')))) return {{}, Garbled};
    // The second pass is a third of the first at t=0, two thirds at t=1,
    // and t-1 times it beyond; several lanes (p) are counted in full.
    const double Loops = T == 0 ? 1.0 : T == 1 ? 1.25 : 0.75 * static_cast<double>(T);
    const double Blocks = std::ldexp(1.0, static_cast<int>(NLog2)) * static_cast<double>(Block) * static_cast<double>(P);
    R.Cost.Setting = std::string(Hash.substr(0, Prefix + Dollar));
    R.Cost.Nanoseconds = YescryptBlockNs * Blocks * Loops;
    R.Cost.Bytes = ToBytes(BlockBytes * Blocks);
    return R;
}

CostRead Scrypt(std::string_view Hash, bool Whole) {
    std::string_view Rest = Hash.substr(3);
    if (Rest.empty()) return {{}, Garbled};
    const int NLog2 = Index64(Rest[0]);
    Rest.remove_prefix(1);
    uint64_t Block = 0, P = 0;
    if (NLog2 < 1 || !Fixed64(Rest, Block) || !Fixed64(Rest, P) || Block == 0 || P == 0) return {{}, Garbled};
    if (!SaltAndSum(Rest, Whole, 43)) return {{}, Garbled};
    CostRead R;
    const double Blocks = std::ldexp(1.0, NLog2) * static_cast<double>(Block);
    R.Cost.Setting = std::string(Hash.substr(0, 14));
    R.Cost.Nanoseconds = ScryptBlockNs * Blocks * static_cast<double>(P);
    R.Cost.Bytes = ToBytes(BlockBytes * Blocks * static_cast<double>(P));
    return R;
}

CostRead Bcrypt(std::string_view Hash, bool Whole) {
    // "$2b$NN$", 22 characters of salt, 31 of checksum.
    if (Hash.size() != (Whole ? 60u : 29u) || Hash[6] != '$' || !All64(Hash.substr(7))) return {{}, Garbled};
    const char Tens = Hash[4], Ones = Hash[5];
    if (Tens < '0' || Tens > '9' || Ones < '0' || Ones > '9') return {{}, Garbled};
    const int Log2 = (Tens - '0') * 10 + (Ones - '0');
    if (Log2 < 4 || Log2 > 31) return {{}, Garbled};
    CostRead R;
    R.Cost.Setting = std::string(Hash.substr(0, 6));
    R.Cost.Nanoseconds = BcryptRoundNs * std::ldexp(1.0, Log2);
    R.Cost.Bytes = 4096;
    return R;
}

CostRead ShaCrypt(std::string_view Hash, bool Whole, size_t SumLength, double RoundNs) {
    std::string_view Rest = Hash.substr(3);
    uint64_t Rounds = 5000;
    constexpr std::string_view Key = "rounds=";
    if (Rest.substr(0, Key.size()) == Key) {
        Rest.remove_prefix(Key.size());
        const size_t Dollar = Rest.find('$');
        if (Dollar == 0 || Dollar == std::string_view::npos || Dollar > 10) return {{}, Garbled};
        Rounds = 0;
        for (char C : Rest.substr(0, Dollar)) {
            if (C < '0' || C > '9') return {{}, Garbled};
            Rounds = Rounds * 10 + static_cast<uint64_t>(C - '0');
        }
        Rest.remove_prefix(Dollar + 1);
        // crypt(3) takes any count and clamps it to these.
        Rounds = Rounds < 1000 ? 1000 : Rounds > 999999999 ? 999999999 : Rounds;
    }
    if (!Whole) {
        if (Rest.find('$') != std::string_view::npos && Rest.find('$') + 1 != Rest.size()) return {{}, Garbled};
    } else {
        const size_t Dollar = Rest.find('$');
        if (Dollar == std::string_view::npos || Dollar > 16) return {{}, Garbled};
        const std::string_view Sum = Rest.substr(Dollar + 1);
        if (Sum.size() != SumLength || !All64(Sum)) return {{}, Garbled};
    }
    CostRead R;
    R.Cost.Setting = std::string(Hash.substr(0, 3)) + "rounds=" + std::to_string(Rounds);
    R.Cost.Nanoseconds = RoundNs * static_cast<double>(Rounds);
    R.Cost.Bytes = 0;
    return R;
}

CostRead Read(const std::string& Hash, bool Whole) {
    const std::string_view H = Hash;
    const auto Starts = [&](std::string_view P) { return H.substr(0, P.size()) == P; };
    if (Starts("$y$")) return Yescrypt(H, 3, Whole);
    if (Starts("$gy$")) return Yescrypt(H, 4, Whole);
    if (Starts("$7$")) return Scrypt(H, Whole);
    if (Starts("$2b$") || Starts("$2a$") || Starts("$2y$")) return Bcrypt(H, Whole);
    if (Starts("$6$")) return ShaCrypt(H, Whole, 86, Sha512RoundNs);
    if (Starts("$5$")) return ShaCrypt(H, Whole, 43, Sha256RoundNs);
    return {{}, "pcpsim cannot tell what a hash of this method costs (make a new one with pcpsim passwd USER)"};
}

std::string Rounded(double V) {
    char Text[32];
    std::snprintf(Text, sizeof Text, V < 10 ? "%.1f" : "%.0f", V);
    return Text;
}

}  // namespace

CostRead ReadHashCost(const std::string& Hash) { return Read(Hash, true); }

const HashCost& DefaultHashCost() {
    static const HashCost Default = [] {
        char Setting[CRYPT_GENSALT_OUTPUT_SIZE];
        if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, Setting, sizeof Setting)) {
            const CostRead R = Read(Setting, false);
            if (R.Problem.empty()) return R.Cost;
        }
        // Debian's default, yescrypt at its default cost.
        return Read("$y$j9T$", false).Cost;
    }();
    return Default;
}

std::string OverCeiling(const HashCost& Cost, int Times) {
    const HashCost& D = DefaultHashCost();
    const std::string Ceiling = std::to_string(Times);
    // Memory first: what would take the machine down soonest.
    const double MostBytes = static_cast<double>(std::max(D.Bytes, LeastCeilingBytes)) * Times;
    if (static_cast<double>(Cost.Bytes) > MostBytes)
        return "the hash takes " + Rounded(static_cast<double>(Cost.Bytes) / (1 << 20)) + " MB to check, over the ceiling of " +
               Rounded(MostBytes / (1 << 20)) + " MB (" + Ceiling + " times the system's default; a hash-ceiling line raises it)";
    const double Time = Cost.Nanoseconds / D.Nanoseconds;
    if (Time > Times)
        return "the hash takes about " + Rounded(Time) + " times as long to check as the system's default, over the ceiling of " +
               Ceiling + " times (a hash-ceiling line raises it)";
    return {};
}

}  // namespace Pcpsim
