// pcpsim's phonebook: which remote city and number reach which real board.
// One entry a line, "CITY NUMBER HOST[:PORT] [telnet|raw]"; "*" as the city
// stands for any city; "#" starts a comment; blank lines are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pcpsim {

enum class BoardProtocol : uint8_t { Telnet, Raw };

struct PhonebookEntry {
    std::string City;    // upper case, or "*"
    std::string Number;  // as written
    std::string Host;    // a name or an address, without brackets
    uint16_t Port = 23;
    BoardProtocol Protocol = BoardProtocol::Telnet;
    int Line = 0;  // where it stands in the file
};

struct Phonebook {
    std::vector<PhonebookEntry> Entries;
    // The entry for Number dialled in City: one that names the city before
    // one for any city; nullptr when none.
    const PhonebookEntry* Find(std::string_view City, std::string_view Number) const;
    // Whether any entry names City (or any city).
    bool Serves(std::string_view City) const;
};

struct PhonebookRead {
    std::optional<Phonebook> Book;
    std::string Error;  // "line N: why", when Book is empty
};

PhonebookRead ParsePhonebook(std::string_view Text);
// One entry's words, "CITY NUMBER HOST[:PORT] [telnet|raw]", into Entry;
// the reason when they are none (the network file's board lines use it too).
std::string ParseEntry(std::string_view Line, PhonebookEntry& Entry);
// The words of a line, split at blanks and tabs.
std::vector<std::string_view> WordsOf(std::string_view Line);
// Reads and parses the file; an error names the file.
PhonebookRead LoadPhonebook(const std::string& Path);

// "NYNYC 5551212 -> 127.0.0.1:2323 telnet (line 3)".
std::string Describe(const PhonebookEntry& E);

// What a number is matched by: its digits, whatever else it is written with.
std::string DigitsOf(std::string_view Number);

}  // namespace Pcpsim
