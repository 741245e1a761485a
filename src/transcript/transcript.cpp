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

Writer::Pending* Writer::Find(uint64_t Serial) {
    for (Pending& P : Lines_)
        if (P.Serial == Serial) return &P;
    return nullptr;
}

void Writer::Bytes(int64_t At, char Way, std::string_view Data) {
    for (const char C : Data) {
        Pending* Run = !Lines_.empty() && Lines_.back().Open ? &Lines_.back() : nullptr;
        if (Run) {
            // A CR ends the line unless an LF follows it at once.
            const bool Ended = !OnlyLineEnds(Run->Text) && Run->Text.back() == '\r' && C != '\n';
            if (Way != Run->Mark || At - Last_ > Pause || Ended) {
                Close();
                Run = nullptr;
            }
        }
        if (!Run) {
            Lines_.push_back({NextSerial_++, At, Way, {}, {}, true});
            Run = &Lines_.back();
        }
        Run->Text.push_back(C);
        Run->Hidden.push_back(false);
        Last_ = At;
        Track(Way, {Run->Serial, Run->Text.size() - 1}, C);
        // An LF after text ends the line whatever comes next: written now
        // (unless held for a secret), so the file keeps up with the call.
        if (C == '\n' && !OnlyLineEnds(Run->Text)) Close();
    }
}

void Writer::Track(char Way, Position At, char C) {
    if (Longest_ == 0) return;
    Tail& T = Tails_[Way == Sent ? 0 : 1];
    T.Bytes.push_back(C);
    T.Where.push_back(At);
    if (T.Bytes.size() > Longest_) {
        T.Bytes.erase(0, T.Bytes.size() - Longest_);
        T.Where.erase(T.Where.begin(), T.Where.end() - static_cast<std::ptrdiff_t>(Longest_));
    }
    const std::string_view Seen = T.Bytes;
    for (const std::string& Secret : Hidden_) {
        if (Seen.size() < Secret.size() || Seen.substr(Seen.size() - Secret.size()) != Secret) continue;
        for (size_t I = Seen.size() - Secret.size(); I < Seen.size(); ++I)
            if (Pending* P = Find(T.Where[I].Serial)) P->Hidden[T.Where[I].Offset] = true;
    }
}

void Writer::Note(int64_t At, char Mark, std::string_view Text) {
    Close();
    Lines_.push_back({NextSerial_++, At, Mark, std::string(Text), {}, false});
    Release(false);
}

// At the end nothing more will tell whether the bytes held are the start of
// a secret: they are hidden, as a secret cut short by the end would be.
void Writer::Flush() {
    Close();
    for (const Tail& T : Tails_) {
        for (size_t I = HeldStart(T); I < T.Bytes.size(); ++I)
            if (Pending* P = Find(T.Where[I].Serial)) P->Hidden[T.Where[I].Offset] = true;
    }
    for (Tail& T : Tails_) T = {};
    Release(true);
}

void Writer::Hide(std::string_view Secret) {
    if (Secret.empty()) return;
    Hidden_.emplace_back(Secret);
    if (Secret.size() > Longest_) Longest_ = Secret.size();
}

void Writer::Close() {
    if (Lines_.empty() || !Lines_.back().Open) return;
    Lines_.back().Open = false;
    Release(false);
}

// A line is written once none of its bytes can still turn out to be part of
// a secret: the bytes one way from the start of the longest end of them that
// begins some secret are held, and every line from the first of them on, so
// that the file stays in order.
size_t Writer::HeldStart(const Tail& T) const {
    const std::string_view Seen = T.Bytes;
    for (size_t From = 0; From < Seen.size(); ++From) {
        const std::string_view End = Seen.substr(From);
        for (const std::string& Secret : Hidden_)
            if (Secret.size() > End.size() && std::string_view(Secret).substr(0, End.size()) == End) return From;
    }
    return std::string_view::npos;
}

void Writer::Release(bool All) {
    uint64_t HeldFrom = UINT64_MAX;
    if (!All) {
        for (const Tail& T : Tails_) {
            const size_t From = HeldStart(T);
            if (From != std::string_view::npos && T.Where[From].Serial < HeldFrom) HeldFrom = T.Where[From].Serial;
        }
    }
    size_t Done = 0;
    while (Done < Lines_.size() && !Lines_[Done].Open && Lines_[Done].Serial < HeldFrom) {
        Line_(Shown(Lines_[Done]));
        ++Done;
    }
    Lines_.erase(Lines_.begin(), Lines_.begin() + static_cast<std::ptrdiff_t>(Done));
}

std::string Writer::Shown(const Pending& P) const {
    std::string Out = Stamp_(P.At) + ' ' + P.Mark + ' ';
    if (P.Mark != Sent && P.Mark != Received) return Out + P.Text + '\n';
    for (size_t I = 0; I < P.Text.size();) {
        size_t End = I;
        while (End < P.Text.size() && P.Hidden[End] == P.Hidden[I]) ++End;
        Out += P.Hidden[I] ? std::string(HiddenMark) : Readable(std::string_view(P.Text).substr(I, End - I));
        I = End;
    }
    return Out + '\n';
}

}  // namespace Transcript
