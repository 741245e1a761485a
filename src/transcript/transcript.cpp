#include "transcript/transcript.h"

#include <cstdio>

namespace Transcript {

namespace {

constexpr int64_t Pause = 100 * 1000;  // microseconds
constexpr std::string_view HiddenMark = "<hidden>";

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

std::string_view ConnectPassword(std::string_view ConnectCommand) {
    const size_t First = ConnectCommand.find(',');
    if (First == std::string_view::npos) return {};
    const size_t Second = ConnectCommand.find(',', First + 1);
    if (Second == std::string_view::npos) return {};
    return ConnectCommand.substr(Second + 1);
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

void Writer::Hide(std::string_view Secret) {
    if (!Secret.empty()) Hidden_.emplace_back(Secret);
}

void Writer::Close() {
    if (Run_.empty()) return;
    // Each whole secret in the bytes, earliest (and of two there, longest)
    // first, becomes the mark; what lies between is shown as ever.
    const std::string_view Run = Run_;
    std::string Shown;
    size_t From = 0;
    for (;;) {
        size_t Found = std::string_view::npos;
        size_t Length = 0;
        for (const std::string& Secret : Hidden_) {
            const size_t At = Run.find(Secret, From);
            if (At < Found || (At == Found && At != std::string_view::npos && Secret.size() > Length)) {
                Found = At;
                Length = Secret.size();
            }
        }
        if (Found == std::string_view::npos) break;
        Shown += Readable(Run.substr(From, Found - From));
        Shown += HiddenMark;
        From = Found + Length;
    }
    Shown += Readable(Run.substr(From));
    Line_(Stamp_(First_) + ' ' + Way_ + ' ' + Shown + '\n');
    Run_.clear();
}

}  // namespace Transcript
