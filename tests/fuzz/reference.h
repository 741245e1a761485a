// Plain readings of the program's rules, written apart from the program's
// own code so that the fuzz targets have something to hold it against: the
// integer parse, the script file's lines, and the entries of a wait list.
// Each is the rule as stated, step by step, with no care for speed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Reference {

struct Parsed {
    int32_t Value = 0;
    // Wide enough for the length plus 1 of any text.
    uint32_t ErrorPos = 0;
};

// Leading blanks (only code 32), an optional sign, then decimal digits or "$"
// and hexadecimal digits up to the end. The magnitude is built in 64 bits and
// tested after every digit, so the digit that carries it past its limit is
// the first that cannot be used. Hexadecimal fills 32 bits and is signed; a
// minus sign negates (in 32 bits, so "-$80000000" stays the lowest value).
inline Parsed ParseInteger(std::string_view T) {
    const size_t N = T.size();
    size_t i = 0;
    while (i < N && T[i] == ' ') ++i;
    bool Minus = false;
    if (i < N && (T[i] == '+' || T[i] == '-')) {
        Minus = T[i] == '-';
        ++i;
    }
    bool Hex = false;
    if (i < N && T[i] == '$') {
        Hex = true;
        ++i;
    }
    // The text ended before its first digit.
    if (i == N) return {0, static_cast<uint32_t>(N + 1)};
    const uint64_t Limit = Hex ? 0xFFFFFFFFull : 2147483647ull;
    uint64_t Magnitude = 0;
    for (; i < N; ++i) {
        const unsigned char C = static_cast<unsigned char>(T[i]);
        int Digit = -1;
        if (C >= '0' && C <= '9') Digit = C - '0';
        else if (Hex && C >= 'A' && C <= 'F') Digit = C - 'A' + 10;
        else if (Hex && C >= 'a' && C <= 'f') Digit = C - 'a' + 10;
        if (Digit < 0) return {0, static_cast<uint32_t>(i + 1)};
        Magnitude = Magnitude * (Hex ? 16 : 10) + static_cast<uint64_t>(Digit);
        if (Magnitude > Limit) return {0, static_cast<uint32_t>(i + 1)};
    }
    uint32_t Bits = static_cast<uint32_t>(Magnitude);
    if (Minus) Bits = 0u - Bits;
    return {static_cast<int32_t>(Bits), 0};
}

// The lines of a script file as the program reads them: each up to the next
// CR or Ctrl-Z, its first 255 bytes kept, the rest of the line skipped with
// its CR and an LF straight after that CR; a Ctrl-Z or the end of the file
// ends the text. Header lines are read whether or not the text has ended
// (an ended text gives empty lines); the command lines stop at its end.
struct ScriptText {
    std::vector<std::string> Header;    // always six
    std::vector<std::string> Commands;  // line 7 on
};

inline ScriptText ReadScript(std::string_view F) {
    size_t At = 0;
    auto AtEnd = [&] { return At >= F.size() || F[At] == 26; };
    auto ReadLine = [&] {
        std::string Line;
        while (At < F.size() && F[At] != '\r' && F[At] != 26) {
            if (Line.size() < 255) Line.push_back(F[At]);
            ++At;
        }
        if (At < F.size() && F[At] == '\r') {
            ++At;
            if (At < F.size() && F[At] == '\n') ++At;
        }
        return Line;
    };
    ScriptText S;
    for (int i = 0; i < 6; ++i) S.Header.push_back(ReadLine());
    while (!AtEnd()) S.Commands.push_back(ReadLine());
    return S;
}

// The entries of a wait list: its first 255 bytes split at every ";", a ";"
// at the very end adding none, at most ten kept; an empty list is one empty
// entry.
inline std::vector<std::string> SplitList(std::string_view List) {
    std::vector<std::string> Out(1);
    for (const char C : List.substr(0, 255)) {
        if (C == ';')
            Out.emplace_back();
        else
            Out.back().push_back(C);
    }
    if (Out.size() > 1 && Out.back().empty()) Out.pop_back();
    if (Out.size() > 10) Out.resize(10);
    return Out;
}

// Whether Entry occurs in Line as the rules say: an empty entry in every line
// that is not empty, any other as a run of consecutive bytes.
inline bool Occurs(const std::string& Entry, const std::string& Line) {
    return Entry.empty() ? !Line.empty() : Line.find(Entry) != std::string::npos;
}

}  // namespace Reference
