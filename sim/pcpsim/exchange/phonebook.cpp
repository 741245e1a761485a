/*
 * Turns phonebook text into checked entries and finds the entry that a dialled city and number
 * reach. ParsePhonebook hands each line with words to ParseEntry, which fills one entry with the
 * help of ParseAddress; the first bad or repeated line refuses the whole text. Reasons travel back
 * as strings, empty meaning success, and an entry whose parsing failed may be half filled. Cities
 * are compared in upper case and numbers by their digits alone, both for duplicates and for
 * lookups.
 */
#include "sim/pcpsim/exchange/phonebook.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/lines.h"
#include "sim/pcpsim/bounded_read.h"

namespace Pcpsim {

namespace {

using Sim::Upper;

// The cast matters: a negative char passed to isalnum is undefined behaviour.
bool IsAlnum(char C) { return std::isalnum(static_cast<unsigned char>(C)) != 0; }

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view Line) {
    // The words are views into Line, so the text behind it must outlive them.
    std::vector<std::string_view> Out;
    size_t I = 0;
    while (I < Line.size()) {
        while (I < Line.size() && (Line[I] == ' ' || Line[I] == '\t')) ++I;
        const size_t Start = I;
        while (I < Line.size() && Line[I] != ' ' && Line[I] != '\t') ++I;
        // Trailing blanks leave Start at the end of the line; without this test they would add an
        // empty word.
        if (I > Start) Out.push_back(Line.substr(Start, I - Start));
    }
    return Out;
}

// A host name (letters, digits, dots, dashes, underscores) or an IPv4
// address; an IPv6 address comes in brackets and is checked apart.
bool HostNameOk(std::string_view Host) {
    if (Host.empty() || Host.size() > 253 || Host.front() == '-' || Host.front() == '.') return false;
    for (char C : Host)
        if (!IsAlnum(C) && C != '.' && C != '-' && C != '_') return false;
    return true;
}

bool Ipv6Ok(std::string_view Host) {
    if (Host.empty() || Host.size() > 45 || Host.find(':') == std::string_view::npos) return false;
    for (char C : Host)
        if (!std::isxdigit(static_cast<unsigned char>(C)) && C != ':' && C != '.') return false;
    return true;
}

// HOST, HOST:PORT, [V6] or [V6]:PORT into Entry; the reason when it is none.
std::string ParseAddress(std::string_view Word, PhonebookEntry& Entry) {
    // Port stays empty when none is written, and Entry.Port then keeps the default it came with.
    std::string_view Host = Word, Port;
    if (!Word.empty() && Word.front() == '[') {
        const size_t Close = Word.find(']');
        if (Close == std::string_view::npos) return "an IPv6 address in brackets wants its ']'";
        // In "[::1]:2323" Close is 4, so Host is the 3 characters "::1" and After is ":2323".
        Host = Word.substr(1, Close - 1);
        const std::string_view After = Word.substr(Close + 1);
        if (!After.empty()) {
            if (After.front() != ':') return "after ']' only ':PORT' may follow";
            Port = After.substr(1);
            if (Port.empty()) return "an empty port after ':'";
        }
        if (!Ipv6Ok(Host)) return "\"" + std::string(Host) + "\" is no IPv6 address";
    } else {
        const size_t Colon = Word.find(':');
        if (Colon != std::string_view::npos) {
            if (Word.find(':', Colon + 1) != std::string_view::npos)
                return "an IPv6 address goes in brackets: [ADDRESS]:PORT";
            Host = Word.substr(0, Colon);
            Port = Word.substr(Colon + 1);
            if (Port.empty()) return "an empty port after ':'";
        }
        if (!HostNameOk(Host)) return "\"" + std::string(Host) + "\" is no host name or address";
    }
    if (!Port.empty()) {
        // At most five digits keeps Value at 99999 or less, so the sum below cannot overflow
        // before its range is checked.
        if (Port.size() > 5) return "port " + std::string(Port) + " is not 1 to 65535";
        long Value = 0;
        for (char C : Port) {
            if (!std::isdigit(static_cast<unsigned char>(C))) return "port " + std::string(Port) + " is no number";
            Value = Value * 10 + (C - '0');
        }
        if (Value < 1 || Value > 65535) return "port " + std::string(Port) + " is not 1 to 65535";
        Entry.Port = static_cast<uint16_t>(Value);
    }
    Entry.Host = std::string(Host);
    return {};
}

}  // namespace

std::vector<std::string_view> WordsOf(std::string_view Line) { return Words(Line); }

// The reason Line is no entry, or empty with Entry filled in.
std::string ParseEntry(std::string_view Line, PhonebookEntry& Entry) {
    const std::vector<std::string_view> W = Words(Line);
    if (W.size() < 3) return "an entry is CITY NUMBER HOST[:PORT] [telnet|raw]";
    if (W.size() > 4) return "too many words: \"" + std::string(W[4]) + "\"";
    if (W[0] != "*") {
        if (W[0].size() > 16) return "city \"" + std::string(W[0]) + "\" is longer than 16 letters";
        for (char C : W[0])
            if (!IsAlnum(C)) return "city \"" + std::string(W[0]) + "\" is not letters and digits (or * for any)";
    }
    // "*" comes through Upper unchanged; Find and the duplicate check rely on this upper case.
    Entry.City = Upper(W[0]);
    // The dial command carries at most 12 bytes of number.
    if (W[1].size() > 12) return "number \"" + std::string(W[1]) + "\" is longer than 12 characters";
    for (char C : W[1])
        if (!std::isdigit(static_cast<unsigned char>(C)) && C != '-')
            return "number \"" + std::string(W[1]) + "\" is not digits (and dashes)";
    // A number of dashes alone passes the loop above but could never be matched, since Find gives
    // up on empty digits.
    if (DigitsOf(W[1]).empty()) return "number \"" + std::string(W[1]) + "\" has no digit";
    Entry.Number = std::string(W[1]);
    if (std::string Why = ParseAddress(W[2], Entry); !Why.empty()) return Why;
    if (W.size() == 4) {
        const std::string Protocol = Upper(W[3]);
        if (Protocol == "TELNET") Entry.Protocol = BoardProtocol::Telnet;
        else if (Protocol == "RAW") Entry.Protocol = BoardProtocol::Raw;
        else return "\"" + std::string(W[3]) + "\" is neither telnet nor raw";
    }
    return {};
}

std::string DigitsOf(std::string_view Number) {
    std::string Out;
    for (char C : Number)
        if (std::isdigit(static_cast<unsigned char>(C))) Out += C;
    return Out;
}

// The result points into Entries and holds only until that list changes.
const PhonebookEntry* Phonebook::Find(std::string_view City, std::string_view Number) const {
    const std::string Wanted = Upper(City), Digits = DigitsOf(Number);
    if (Digits.empty()) return nullptr;
    const PhonebookEntry* Any = nullptr;
    for (const PhonebookEntry& E : Entries) {
        if (DigitsOf(E.Number) != Digits) continue;
        if (E.City == Wanted) return &E;
        // The first "*" entry is only remembered, because a later one may name the city. With "*
        // 5551212" before "NYNYC 555-1212", NYNYC gets the second and DCWAS the first.
        if (E.City == "*" && !Any) Any = &E;
    }
    return Any;
}

// The number plays no part here, so Find may still return nullptr for a city that is served.
bool Phonebook::Serves(std::string_view City) const {
    const std::string Wanted = Upper(City);
    for (const PhonebookEntry& E : Entries)
        if (E.City == "*" || E.City == Wanted) return true;
    return false;
}

PhonebookRead ParsePhonebook(std::string_view Text) {
    Phonebook Book;
    for (const TextLine& L : TextLines(Text)) {
        const int Number = L.Number;
        const std::string_view Line = L.Text;
        if (Words(Line).empty()) continue;
        // Unsigned comparison lets bytes from 128 up pass; as negative chars they would count as
        // control characters.
        for (char C : Line)
            if (static_cast<unsigned char>(C) < 32 && C != '\t')
                return {std::nullopt, "line " + std::to_string(Number) + ": a control character"};
        PhonebookEntry Entry;
        Entry.Line = Number;
        if (std::string Why = ParseEntry(Line, Entry); !Why.empty())
            return {std::nullopt, "line " + std::to_string(Number) + ": " + Why};
        // "NYNYC 555-1212" and "nynyc 5551212" clash, but "*" and a named city may share a number,
        // which is what gives Find its fallback.
        for (const PhonebookEntry& Before : Book.Entries)
            if (Before.City == Entry.City && DigitsOf(Before.Number) == DigitsOf(Entry.Number))
                return {std::nullopt, "line " + std::to_string(Number) + ": " + Entry.City + " " + Entry.Number +
                                          " is on line " + std::to_string(Before.Line) + " already"};
        Book.Entries.push_back(std::move(Entry));
    }
    // A Book that is returned therefore holds at least one entry.
    if (Book.Entries.empty()) return {std::nullopt, "no entries"};
    return {std::move(Book), {}};
}

PhonebookRead LoadPhonebook(const std::string& Path) {
    // A phonebook is a short text file; anything huge, or anything that is
    // not a plain file, is the wrong file.
    const BoundedRead In = ReadRegularFile(Path);
    if (std::string Why = ReadProblem(In, "phonebook", Path); !Why.empty()) return {std::nullopt, Why};
    PhonebookRead R = ParsePhonebook(In.Text);
    if (!R.Book) R.Error = Path + ": " + R.Error;
    return R;
}

std::string Describe(const PhonebookEntry& E) {
    // HostNameOk lets no colon through, so a colon marks an IPv6 address, which needs its brackets
    // back to stand apart from the port.
    const bool V6 = E.Host.find(':') != std::string::npos;
    return E.City + " " + E.Number + " -> " + (V6 ? "[" + E.Host + "]" : E.Host) + ":" + std::to_string(E.Port) +
           (E.Protocol == BoardProtocol::Telnet ? " telnet" : " raw") + " (line " + std::to_string(E.Line) + ")";
}

}  // namespace Pcpsim
