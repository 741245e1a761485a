/*
 * Turns the text of a network file into a NetworkFile, or into a list of its faults. ParseNetwork
 * takes one line at a time, picks a parser by the line's first word and adds an entry only when it
 * parsed whole and is no duplicate; a fault is noted and reading goes on. Checks that need the
 * whole file, hash costs against the ceiling and boards against cities, run after the last line.
 * LoadNetwork puts a bounded file read before this, while Describe and FormatHours go the other
 * way, from entries back to text.
 */
#include "sim/pcpsim/exchange/network_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "sim/lines.h"
#include "sim/pcpsim/bounded_read.h"
#include "sim/pcpsim/exchange/passwords.h"

namespace Pcpsim {

namespace {

using Sim::Lower;
using Sim::Upper;

// A whole number Low..High; false for anything else.
bool ToCount(std::string_view Text, int Low, int High, int& Out) {
    // Six digits at most keep V at 999999 or less, so the sum cannot overflow an int; "0000005" is
    // refused for its length. Out is written only on success, so a bad value leaves the default in
    // place.
    if (Text.empty() || Text.size() > 6) return false;
    int V = 0;
    for (char C : Text) {
        if (!std::isdigit(static_cast<unsigned char>(C))) return false;
        V = V * 10 + (C - '0');
    }
    if (V < Low || V > High) return false;
    Out = V;
    return true;
}

using WordList = std::vector<std::string_view>;

std::string Quoted(std::string_view W) { return "\"" + std::string(W) + "\""; }

std::string ParseCity(const WordList& W, CityEntry& E) {
    // Four words are the least: "city", CODE, "outdials", N. "city NYC hours 08:00-18:00" has four
    // as well, and is caught by SawOutdials after the loop.
    if (W.size() < 4) return "a city is city CODE outdials N [hours RANGES] [down]";
    if (W[1].size() > 16) return "city " + Quoted(W[1]) + " is longer than 16 letters";
    for (char C : W[1])
        if (!std::isalnum(static_cast<unsigned char>(C))) return "city " + Quoted(W[1]) + " is not letters and digits";
    E.Code = Upper(W[1]);
    bool SawOutdials = false, SawHours = false;
    for (size_t I = 2; I < W.size(); ++I) {
        const std::string Key = Lower(W[I]);
        if (Key == "outdials" || Key == "hours") {
            if ((Key == "outdials" && SawOutdials) || (Key == "hours" && SawHours)) return Key + " is given twice";
            if (I + 1 >= W.size()) return Key + " wants a value";
            // Steps onto the value, so the loop's own step lands on the next key and a value is
            // never read as one.
            const std::string_view Value = W[++I];
            if (Key == "outdials") {
                if (!ToCount(Value, 1, 1000, E.Outdials))
                    return "outdials " + Quoted(Value) + " is not 1 to 1000 (a city without any is down)";
                SawOutdials = true;
            } else {
                if (std::string Why = ParseHours(Value, E.Open); !Why.empty()) return Why;
                SawHours = true;
            }
        } else if (Key == "down") {
            if (E.Down) return "down is given twice";
            E.Down = true;
        } else {
            return Quoted(W[I]) + " is not outdials, hours or down";
        }
    }
    if (!SawOutdials) return "a city wants outdials N";
    return {};
}

std::string ParseBoard(const WordList& W, PhonebookEntry& E, int& Lines) {
    WordList Rest(W.begin() + 1, W.end());
    Lines = 1;
    if (Rest.size() >= 2 && Lower(Rest[Rest.size() - 2]) == "lines") {
        if (!ToCount(Rest.back(), 1, 1000, Lines)) return "lines " + Quoted(Rest.back()) + " is not 1 to 1000";
        Rest.resize(Rest.size() - 2);
    }
    if (Rest.size() < 3) return "a board is board CITY NUMBER HOST[:PORT] [telnet|raw] [lines N]";
    std::string Joined;
    for (std::string_view Word : Rest) Joined += std::string(Word) + " ";
    if (std::string Why = ParseEntry(Joined, E); !Why.empty()) {
        // Tied to the wording of ParseEntry: a message that begins so describes the phonebook's
        // form, and the board line's form goes out instead. If that wording changes, the
        // phonebook's form would show here.
        if (Why.rfind("an entry is", 0) == 0) return "a board is board CITY NUMBER HOST[:PORT] [telnet|raw] [lines N]";
        return Why;
    }
    return {};
}

std::string ParseAccount(const WordList& W, AccountEntry& E) {
    if (W.size() < 3) return "an account is account USER HASH [hours RANGES] [calls N]";
    if (std::string Why = UserProblem(W[1]); !Why.empty()) return Why;
    E.User = std::string(W[1]);
    E.Hash = std::string(W[2]);
    if (std::string Why = HashProblem(E.Hash); !Why.empty()) return Why;
    bool SawHours = false, SawCalls = false;
    for (size_t I = 3; I < W.size(); ++I) {
        const std::string Key = Lower(W[I]);
        if (Key != "hours" && Key != "calls") return Quoted(W[I]) + " is not hours or calls";
        if ((Key == "hours" && SawHours) || (Key == "calls" && SawCalls)) return Key + " is given twice";
        if (I + 1 >= W.size()) return Key + " wants a value";
        const std::string_view Value = W[++I];
        if (Key == "calls") {
            if (!ToCount(Value, 1, 1000, E.Calls)) return "calls " + Quoted(Value) + " is not 1 to 1000";
            SawCalls = true;
        } else {
            if (std::string Why = ParseHours(Value, E.Open); !Why.empty()) return Why;
            SawHours = true;
        }
    }
    return {};
}

// hash-ceiling TIMES: a network whose accounts were hashed at a higher cost
// than the system's default on purpose says so here.
std::string ParseCeiling(const WordList& W, bool& Seen, int& Times) {
    if (Seen) return "hash-ceiling is given twice";
    Seen = true;
    if (W.size() != 2 || !ToCount(W[1], 1, MostHashCeiling, Times))
        return "hash-ceiling wants TIMES the system default's cost, 1 to " + std::to_string(MostHashCeiling);
    return {};
}

// Each account's hash against the ceiling, which the file may set on any
// line: read from the hash's text, since running it is what may not end.
void CheckCosts(const NetworkFile& N, std::vector<std::string>& Errors) {
    // Accounts holds only hashes that HashProblem passed, so ReadHashCost has a cost to give and
    // its Problem need not be looked at again.
    for (const AccountEntry& A : N.Accounts)
        if (const std::string Why = OverCeiling(ReadHashCost(A.Hash).Cost, N.HashCeiling); !Why.empty())
            Errors.push_back("line " + std::to_string(A.Line) + ": " + Why);
}

// The settings of one number each that bound the calls not logged in yet.
struct LoginSetting {
    const char* Word;
    const char* Unit;
    int Low, High;
    int NetworkFile::*Field;
    int Default;
};
// ParseLoginSetting and Describe both walk this table, reaching the field through the member
// pointer. A new row is parsed and listed without more code, but the words in ParseNetwork's
// message for an unknown kind and the comparisons in Changes are written by hand.
constexpr LoginSetting LoginSettings[] = {
    {"per-source", "N", 1, 1000, &NetworkFile::PerSource, DefaultPerSource},
    {"login-time", "SECONDS", 10, 86400, &NetworkFile::LoginSeconds, DefaultLoginSeconds},
};

// False when Kind is none of them; else any fault goes to Bad.
template <class Report>
bool ParseLoginSetting(const std::string& Kind, const WordList& W, NetworkFile& N, std::vector<std::string>& Seen,
                       Report&& Bad) {
    for (const LoginSetting& S : LoginSettings) {
        if (Kind != S.Word) continue;
        const std::string Want = Kind + " wants " + S.Unit + ", " + std::to_string(S.Low) + " to " + std::to_string(S.High);
        if (std::find(Seen.begin(), Seen.end(), Kind) != Seen.end()) Bad(Kind + " is given twice");
        else if (W.size() != 2 || !ToCount(W[1], S.Low, S.High, N.*S.Field)) Bad(Want);
        Seen.push_back(Kind);
        return true;
    }
    return false;
}

}  // namespace

std::string FormatHours(const Hours& H) {
    std::string Out;
    for (const HourRange& R : H.Ranges) {
        if (!Out.empty()) Out += ",";
        // Bit N is weekday N with Sunday 0: 0x3e is bits 1 to 5, Monday to Friday, and 0x41 is
        // bits 0 and 6. 0x7f gets no prefix, since a bare range means daily.
        if (R.Days == 0x3e) Out += "weekdays=";
        else if (R.Days == 0x41) Out += "weekends=";
        char Text[48];
        // From 1080 and To 420 give "18:00-07:00"; a To of 1440 gives "24:00".
        std::snprintf(Text, sizeof Text, "%02d:%02d-%02d:%02d", R.From / 60, R.From % 60, R.To / 60, R.To % 60);
        Out += Text;
    }
    return Out;
}

std::string UserProblem(std::string_view User) {
    if (User.empty() || User.size() > 32) return "user " + Quoted(User) + " is not 1 to 32 characters";
    for (char C : User)
        if (!std::isalnum(static_cast<unsigned char>(C)) && C != '.' && C != '_' && C != '-')
            return "user " + Quoted(User) + " is not letters, digits, '.', '_' and '-'";
    return {};
}

const CityEntry* NetworkFile::City(std::string_view Code) const {
    // Codes are stored in upper case, so raising the wanted one makes the lookup ignore case. The
    // pointer returned is into Cities and may dangle once another city is added.
    const std::string Wanted = Upper(Code);
    for (const CityEntry& C : Cities)
        if (C.Code == Wanted) return &C;
    return nullptr;
}

const AccountEntry* NetworkFile::Account(std::string_view User) const {
    // Compared exactly, unlike a city's code: "Ann" and "ann" are two accounts.
    for (const AccountEntry& A : Accounts)
        if (A.User == User) return &A;
    return nullptr;
}

int NetworkFile::Board(std::string_view City, std::string_view Number) const {
    const PhonebookEntry* E = Book.Find(City, Number);
    // The distance from the first entry is the index, which holds as long as Find points into
    // Book.Entries itself; the same index serves Lines.
    return E ? static_cast<int>(E - Book.Entries.data()) : -1;
}

NetworkRead ParseNetwork(std::string_view Text) {
    NetworkFile N;
    NetworkRead R;
    bool SawIdle = false, SawCeiling = false;
    std::vector<std::string> SawSettings;
    int Number = 0;
    // Reads Number as it stands at the call, so a fault gets the line being parsed. After the loop
    // Number stays at the last line, which is why the later checks write their own prefix.
    auto Bad = [&](const std::string& Why) { R.Errors.push_back("line " + std::to_string(Number) + ": " + Why); };
    for (const TextLine& L : TextLines(Text)) {
        Number = L.Number;
        const std::string_view Line = L.Text;
        const WordList W = WordsOf(Line);
        if (W.empty()) continue;
        bool Control = false;
        // The cast matters where char is signed: byte 0xC3 would be -61, under 32, and text beyond
        // ASCII would be refused.
        for (char C : Line) Control = Control || (static_cast<unsigned char>(C) < 32 && C != '\t');
        if (Control) {
            Bad("a control character");
            continue;
        }
        const std::string Kind = Lower(W[0]);
        if (Kind == "city") {
            CityEntry E;
            E.Line = Number;
            if (std::string Why = ParseCity(W, E); !Why.empty()) Bad(Why);
            else if (const CityEntry* Before = N.City(E.Code))
                Bad("city " + E.Code + " is on line " + std::to_string(Before->Line) + " already");
            else N.Cities.push_back(std::move(E));
        } else if (Kind == "board") {
            PhonebookEntry E;
            E.Line = Number;
            int Lines = 1;
            if (std::string Why = ParseBoard(W, E, Lines); !Why.empty()) {
                Bad(Why);
                continue;
            }
            bool Twice = false;
            // Only digits are compared, so 555-1212 and 5551212 in one city clash. The same number
            // under "*" and under a named city does not, since City must match too.
            for (const PhonebookEntry& Before : N.Book.Entries)
                if (!Twice && Before.City == E.City && DigitsOf(Before.Number) == DigitsOf(E.Number)) {
                    Bad("board " + E.City + " " + E.Number + " is on line " + std::to_string(Before.Line) + " already");
                    Twice = true;
                }
            if (Twice) continue;
            // Both lists grow together or not at all, which keeps Lines[I] the count of
            // Entries[I].
            N.Book.Entries.push_back(std::move(E));
            N.Lines.push_back(Lines);
        } else if (Kind == "account") {
            AccountEntry E;
            E.Line = Number;
            if (std::string Why = ParseAccount(W, E); !Why.empty()) Bad(Why);
            else if (const AccountEntry* Before = N.Account(E.User))
                Bad("account " + E.User + " is on line " + std::to_string(Before->Line) + " already");
            else N.Accounts.push_back(std::move(E));
        } else if (Kind == "idle") {
            if (SawIdle) Bad("idle is given twice");
            else if (W.size() != 2 || !ToCount(W[1], 10, 86400, N.IdleSeconds))
                Bad("idle wants SECONDS, 10 to 86400");
            SawIdle = true;
        } else if (Kind == "hash-ceiling") {
            if (std::string Why = ParseCeiling(W, SawCeiling, N.HashCeiling); !Why.empty()) Bad(Why);
        } else if (!ParseLoginSetting(Kind, W, N, SawSettings, Bad)) {
            Bad(Quoted(W[0]) + " is not city, board, account, idle, hash-ceiling, per-source or login-time");
        }
    }
    CheckCosts(N, R.Errors);
    // A board names a city the file has (or any city, "*").
    for (const PhonebookEntry& E : N.Book.Entries)
        if (E.City != "*" && !N.City(E.City))
            R.Errors.push_back("line " + std::to_string(E.Line) + ": board in " + E.City +
                               ", which no city line names");
    // Asked only when nothing else failed: a file whose one city line is faulty gets that fault,
    // not also a claim that it has no city.
    if (R.Errors.empty() && N.Cities.empty()) R.Errors.push_back("no city: a network wants at least one city line");
    // File is set exactly when Errors is empty, so a caller never gets a network with part of its
    // lines dropped.
    if (R.Errors.empty()) R.File = std::move(N);
    return R;
}

NetworkRead LoadNetwork(const std::string& Path) {
    // Read again on a reload while calls go on: a FIFO or a device would
    // hold the reload for ever, a link may point anywhere, so only a short
    // regular file is read.
    const BoundedRead In = ReadRegularFile(Path);
    if (std::string Why = ReadProblem(In, "network file", Path); !Why.empty()) return {std::nullopt, {Why}};
    NetworkRead R = ParseNetwork(In.Text);
    for (std::string& E : R.Errors) E = Path + ": " + E;
    return R;
}

std::vector<std::string> Describe(const NetworkFile& N) {
    std::vector<std::string> Out;
    for (const CityEntry& C : N.Cities)
        Out.push_back("city " + C.Code + " outdials " + std::to_string(C.Outdials) +
                      (C.Open.Ranges.empty() ? "" : " hours " + FormatHours(C.Open)) + (C.Down ? " down" : "") +
                      " (line " + std::to_string(C.Line) + ")");
    // The Describe called here is the one for a single phonebook entry. Lines is indexed without a
    // check, so N must hold one count for each board, as ParseNetwork leaves it.
    for (size_t I = 0; I < N.Book.Entries.size(); ++I)
        Out.push_back("board " + Describe(N.Book.Entries[I]) + ", lines " + std::to_string(N.Lines[I]));
    // Never the hash: the list may be shown where the file itself is not.
    for (const AccountEntry& A : N.Accounts)
        Out.push_back("account " + A.User + (A.Open.Ranges.empty() ? "" : " hours " + FormatHours(A.Open)) +
                      " calls " + std::to_string(A.Calls) + " (line " + std::to_string(A.Line) + ")");
    Out.push_back("idle " + std::to_string(N.IdleSeconds));
    // Judged by value: a file that writes "hash-ceiling 4", the default, gets no line for it.
    if (N.HashCeiling != DefaultHashCeiling) Out.push_back("hash-ceiling " + std::to_string(N.HashCeiling));
    // Listed when the file sets its own.
    for (const LoginSetting& S : LoginSettings)
        if (N.*S.Field != S.Default) Out.push_back(std::string(S.Word) + " " + std::to_string(N.*S.Field));
    return Out;
}

}  // namespace Pcpsim
