/*
 * Compares two parsed networks and puts their differences into words. Changes hands cities, boards
 * and accounts to the one template Compare with three functions: one names an entry, which is how
 * old and new are paired, one shows an added entry, and one lists what differs within a pair. The
 * settings of one number each are compared directly afterwards. Nothing is kept between calls, and
 * neither network is altered.
 */
#include "sim/pcpsim/exchange/network_changes.h"

#include <functional>

namespace Pcpsim {

namespace {

// Hours without ranges format to an empty text, which would leave a hole in "hours ->
// weekdays=08:00-18:00", so they are given a word.
std::string HoursText(const Hours& H) {
    const std::string Text = FormatHours(H);
    return Text.empty() ? "always" : Text;
}

// "what a -> b", or nothing when a and b are the same.
void Differ(std::vector<std::string>& Parts, const std::string& What, const std::string& A, const std::string& B) {
    // With What "outdials", A "2" and B "4" the part is "outdials 2 -> 4"; an empty What drops its
    // space too, giving "up -> down".
    if (A != B) Parts.push_back(What + (What.empty() ? "" : " ") + A + " -> " + B);
}

std::string Joined(const std::vector<std::string>& Parts) {
    std::string Out;
    for (const std::string& P : Parts) Out += (Out.empty() ? "" : "; ") + P;
    return Out;
}

// One kind of entry: those of Old that New lacks are removed, those of
// New that Old lacks added, and those in both changed where they differ.
template <typename Entry>
void Compare(std::vector<std::string>& Out, const std::vector<Entry>& Old, const std::vector<Entry>& New,
             const std::function<std::string(const Entry&)>& Name,
             const std::function<std::string(const Entry&)>& Shown,
             const std::function<std::vector<std::string>(const Entry&, const Entry&)>& Differences) {
    // Entries pair by Name alone and the first match wins, so names must be unique within a list;
    // ParseNetwork refuses the duplicates that would break this.
    auto Find = [&](const std::vector<Entry>& In, const std::string& Key) -> const Entry* {
        for (const Entry& E : In)
            if (Name(E) == Key) return &E;
        return nullptr;
    };
    for (const Entry& E : Old)
        if (!Find(New, Name(E))) Out.push_back(Name(E) + " removed");
    for (const Entry& E : New) {
        const Entry* Before = Find(Old, Name(E));
        if (!Before) {
            Out.push_back(Name(E) + " added: " + Shown(E));
        } else if (std::vector<std::string> Parts = Differences(*Before, E); !Parts.empty()) {
            // A pair without differences gives no line, so an entry that only moved to another
            // line of the file goes unreported.
            Out.push_back(Name(E) + " changed: " + Joined(Parts));
        }
    }
}

std::string CityShown(const CityEntry& C) {
    return "outdials " + std::to_string(C.Outdials) + ", hours " + HoursText(C.Open) + (C.Down ? ", down" : "");
}

std::vector<std::string> CityDifferences(const CityEntry& A, const CityEntry& B) {
    std::vector<std::string> Parts;
    Differ(Parts, "outdials", std::to_string(A.Outdials), std::to_string(B.Outdials));
    Differ(Parts, "hours", HoursText(A.Open), HoursText(B.Open));
    Differ(Parts, "", A.Down ? "down" : "up", B.Down ? "down" : "up");
    return Parts;
}

// A board with its lines, which stand beside the phonebook's entries.
struct Board {
    PhonebookEntry E;
    int Lines = 1;
};

std::vector<Board> BoardsOf(const NetworkFile& N) {
    std::vector<Board> Out;
    // A board without a count of its own is taken as one line, as ParseBoard does when none is
    // written.
    for (size_t I = 0; I < N.Book.Entries.size(); ++I)
        Out.push_back({N.Book.Entries[I], I < N.Lines.size() ? N.Lines[I] : 1});
    return Out;
}

// A board is the same board while its city and its number's digits are:
// that is what a caller dials.
std::string BoardName(const Board& B) { return "board " + B.E.City + " " + DigitsOf(B.E.Number); }

std::string Where(const PhonebookEntry& E) {
    // An IPv6 host holds colons itself; the brackets keep its port apart, as in "[::1]:23 telnet".
    const bool V6 = E.Host.find(':') != std::string::npos;
    return (V6 ? "[" + E.Host + "]" : E.Host) + ":" + std::to_string(E.Port) +
           (E.Protocol == BoardProtocol::Telnet ? " telnet" : " raw");
}

std::string BoardShown(const Board& B) { return Where(B.E) + ", lines " + std::to_string(B.Lines); }

std::vector<std::string> BoardDifferences(const Board& A, const Board& B) {
    std::vector<std::string> Parts;
    Differ(Parts, "", Where(A.E), Where(B.E));
    Differ(Parts, "lines", std::to_string(A.Lines), std::to_string(B.Lines));
    return Parts;
}

std::string AccountShown(const AccountEntry& A) {
    return "calls " + std::to_string(A.Calls) + ", hours " + HoursText(A.Open);
}

std::vector<std::string> AccountDifferences(const AccountEntry& A, const AccountEntry& B) {
    std::vector<std::string> Parts;
    // The hash texts are compared, so the same password hashed again with a new salt also counts
    // as changed.
    if (A.Hash != B.Hash) Parts.push_back("password");
    Differ(Parts, "calls", std::to_string(A.Calls), std::to_string(B.Calls));
    Differ(Parts, "hours", HoursText(A.Open), HoursText(B.Open));
    return Parts;
}

}  // namespace

std::vector<std::string> Changes(const NetworkFile& Old, const NetworkFile& New) {
    std::vector<std::string> Out;
    // Entry is spelled out because it cannot be deduced from a lambda passed where a std::function
    // is wanted.
    Compare<CityEntry>(Out, Old.Cities, New.Cities, [](const CityEntry& C) { return "city " + C.Code; }, CityShown,
                       CityDifferences);
    Compare<Board>(Out, BoardsOf(Old), BoardsOf(New), BoardName, BoardShown, BoardDifferences);
    Compare<AccountEntry>(Out, Old.Accounts, New.Accounts, [](const AccountEntry& A) { return "account " + A.User; },
                          AccountShown, AccountDifferences);
    // Values are compared, not what the files say: writing out a default that was left out before
    // gives no line.
    if (Old.IdleSeconds != New.IdleSeconds)
        Out.push_back("idle " + std::to_string(Old.IdleSeconds) + " -> " + std::to_string(New.IdleSeconds) + " seconds");
    if (Old.HashCeiling != New.HashCeiling)
        Out.push_back("hash-ceiling " + std::to_string(Old.HashCeiling) + " -> " + std::to_string(New.HashCeiling));
    if (Old.PerSource != New.PerSource)
        Out.push_back("per-source " + std::to_string(Old.PerSource) + " -> " + std::to_string(New.PerSource));
    if (Old.LoginSeconds != New.LoginSeconds)
        Out.push_back("login-time " + std::to_string(Old.LoginSeconds) + " -> " + std::to_string(New.LoginSeconds) +
                      " seconds");
    return Out;
}

}  // namespace Pcpsim
