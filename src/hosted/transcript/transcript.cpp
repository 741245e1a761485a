#include "hosted/transcript/transcript.h"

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

namespace {

// An echo that loses a byte must keep the rest to be told from text: four
// bytes or more.
constexpr size_t LeastToLoseOne = 4;

bool MayLose(const std::string& Secret) { return Secret.size() >= LeastToLoseOne; }

char Folded(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }
bool Same(char A, char B) { return Folded(A) == Folded(B); }
// What a wrapped or padded echo puts between the bytes of a secret.
bool Between(char C) { return C == '\r' || C == '\n' || C == '\0'; }
bool LineEnd(char C) { return C == '\r' || C == '\n'; }
// How far an echo may spread: every byte doubled, with a NUL or a line end
// after each, and a few more.
size_t Spread(size_t Length) { return 4 * Length + 8; }

}  // namespace

bool Writer::Whole(const Echo& E) const {
    const std::string& S = Hidden_[E.Secret];
    return E.Got == S.size() || (!E.Lost && MayLose(S) && E.Got + 1 == S.size());
}

void Writer::HideBytes(Tail& T, uint64_t From, uint64_t To) {
    const uint64_t First = T.Count - T.Bytes.size();
    for (uint64_t K = From < First ? First : From; K <= To && K < T.Count; ++K) {
        const size_t I = static_cast<size_t>(K - First);
        if (LineEnd(T.Bytes[I])) continue;
        if (Pending* P = Find(T.Where[I].Serial)) P->Hidden[T.Where[I].Offset] = true;
    }
}

// Every echo under way is carried on by the byte in each way the byte
// allows (its next byte, the one after a lost one, a byte between, its last
// byte again), and one begins wherever a secret's first byte comes. Echoes
// alike in secret, bytes seen and loss are one: the one that began first
// stands for them.
void Writer::Track(char Way, Position At, char C) {
    if (Hidden_.empty()) return;
    Tail& T = Tails_[Way == Sent ? 0 : 1];
    const uint64_t Now = T.Count++;
    T.Bytes.push_back(C);
    T.Where.push_back(At);
    if (T.Bytes.size() > Reach_) {
        T.Bytes.erase(0, T.Bytes.size() - Reach_);
        T.Where.erase(T.Where.begin(), T.Where.end() - static_cast<std::ptrdiff_t>(Reach_));
    }
    std::vector<Echo> Next;
    auto Add = [&Next](Echo E) {
        for (Echo& O : Next) {
            if (O.Secret != E.Secret || O.Got != E.Got || O.Lost != E.Lost) continue;
            if (E.From < O.From) O.From = E.From;
            if (E.Last > O.Last) O.Last = E.Last;
            return;
        }
        Next.push_back(E);
    };
    for (const Echo& E : T.Echoes) {
        const std::string& S = Hidden_[E.Secret];
        if (Now - E.From >= Spread(S.size())) continue;
        if (E.Got < S.size()) {
            if (Same(C, S[E.Got])) Add({E.Secret, E.Got + 1, E.Lost, E.From, Now});
            if (!E.Lost && MayLose(S) && E.Got + 1 < S.size() && Same(C, S[E.Got + 1]))
                Add({E.Secret, E.Got + 2, true, E.From, Now});
            if (Between(C)) Add(E);
        }
        if (Same(C, S[E.Got - 1])) Add({E.Secret, E.Got, E.Lost, E.From, Now});
    }
    for (size_t I = 0; I < Hidden_.size(); ++I)
        if (Same(C, Hidden_[I][0])) Add({I, 1, false, Now, Now});
    T.Echoes.clear();
    for (const Echo& E : Next) {
        if (Whole(E) && E.Last == Now) HideBytes(T, E.From, Now);
        // A whole one stays for its last byte doubled.
        if (E.Got < Hidden_[E.Secret].size() || E.Last == Now) T.Echoes.push_back(E);
    }
}

void Writer::Note(int64_t At, char Mark, std::string_view Text) {
    Close();
    Lines_.push_back({NextSerial_++, At, Mark, std::string(Text), {}, false});
    Release(false);
}

// At the end nothing more will tell whether the bytes held are the start of
// a secret: they are hidden, as a secret cut short by the end would be,
// unless line ends have come after them.
void Writer::Flush() {
    Close();
    for (Tail& T : Tails_) {
        for (const Echo& E : T.Echoes)
            if (!Whole(E) && E.Last + 1 == T.Count) HideBytes(T, E.From, E.Last);
        T = {};
    }
    Release(true);
}

void Writer::Hide(std::string_view Secret) {
    if (Secret.empty()) return;
    Hidden_.emplace_back(Secret);
    if (Spread(Secret.size()) > Reach_) Reach_ = Spread(Secret.size());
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
void Writer::Release(bool All) {
    uint64_t HeldFrom = UINT64_MAX;
    if (!All) {
        for (const Tail& T : Tails_) {
            const uint64_t First = T.Count - T.Bytes.size();
            for (const Echo& E : T.Echoes) {
                if (Whole(E) || E.From < First) continue;
                const uint64_t Serial = T.Where[static_cast<size_t>(E.From - First)].Serial;
                if (Serial < HeldFrom) HeldFrom = Serial;
            }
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
