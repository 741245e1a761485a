#include "transcript/transcript.h"

#include <cstdio>

namespace Transcript {

namespace {

constexpr int64_t Pause = 100 * 1000;  // microseconds

bool OnlyLineEnds(const std::string& Run) { return Run.find_first_not_of("\r\n") == std::string::npos; }

}  // namespace

std::string Readable(std::string_view Bytes) {
    std::string Out;
    Out.reserve(Bytes.size());
    for (const char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        if (B == '\r') Out += "<CR>";
        else if (B == '\n') Out += "<LF>";
        else if (B >= 0x20 && B < 0x7f) Out.push_back(C);
        else {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "<%02X>", B);
            Out += Hex;
        }
    }
    return Out;
}

void Writer::Bytes(int64_t At, char Way, std::string_view Data) {
    for (const char C : Data) {
        if (!Run_.empty()) {
            // A CR ends the line unless an LF follows it at once.
            const bool Ended = !OnlyLineEnds(Run_) && Run_.back() == '\r' && C != '\n';
            if (Way != Way_ || At - Last_ > Pause || Ended) Close();
        }
        if (Run_.empty()) {
            Way_ = Way;
            First_ = At;
        }
        Run_.push_back(C);
        Last_ = At;
        // An LF after text ends the line whatever comes next: written now,
        // so the file keeps up with the call.
        if (C == '\n' && !OnlyLineEnds(Run_)) Close();
    }
}

void Writer::Note(int64_t At, char Mark, std::string_view Text) {
    Close();
    Line_(Stamp_(At) + ' ' + Mark + ' ' + std::string(Text) + '\n');
}

void Writer::Flush() { Close(); }

void Writer::Close() {
    if (Run_.empty()) return;
    Line_(Stamp_(First_) + ' ' + Way_ + ' ' + Readable(Run_) + '\n');
    Run_.clear();
}

}  // namespace Transcript
