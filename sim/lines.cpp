/*
 * Gathers bytes into lines that end at CR, and supplies the ASCII case folding, blank trimming and
 * prefix test used to read them.
 */
#include "sim/lines.h"

namespace Sim {

std::optional<std::string> LineReader::Feed(uint8_t Byte) {
    if (Byte == '\r') {
        std::string Done = std::move(Line);
        Line.clear();
        return Done;
    }
    // Past 255 characters the rest of a line is dropped, but its CR still ends it, so an overlong
    // line comes out cut short.
    if (Byte != '\n' && Line.size() < Longest) Line.push_back(static_cast<char>(Byte));
    return std::nullopt;
}

std::string Upper(std::string_view Text) {
    std::string Out(Text);
    for (char& C : Out)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    return Out;
}

std::string Lower(std::string_view Text) {
    std::string Out(Text);
    for (char& C : Out)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Out;
}

std::string_view Trimmed(std::string_view Text) {
    while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
    while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
    return Text;
}

bool StartsWith(std::string_view Text, std::string_view Start) {
    return Text.substr(0, Start.size()) == Start;
}

}  // namespace Sim
