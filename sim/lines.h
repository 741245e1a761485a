// Command lines as the far side's models read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Sim {

// Collects bytes into lines that end at CR. LF never counts: the script
// runner ends its lines with CR LF, and a hop should not see an empty line
// in every LF.
class LineReader {
public:
    std::optional<std::string> Feed(uint8_t Byte);
    void Clear() { Line.clear(); }

private:
    static constexpr size_t Longest = 255;  // noise must not grow a line without end
    std::string Line;
};

// In the ASCII letters only, as the models and their files are written.
std::string Upper(std::string_view Text);
std::string Lower(std::string_view Text);
// Without blanks at either end.
std::string_view Trimmed(std::string_view Text);
bool StartsWith(std::string_view Text, std::string_view Start);

}  // namespace Sim
