/*
 * Boils a run down to one line of text from a few bounded counters. Sent bytes are gathered into a
 * line, which waits after its CR until the next byte shows whether it counts as a try. Writes to
 * standard output leave the last message and, when its words are known, an ending. Line settles
 * what is still open, the waiting line and the running call, before it reads the totals, so it
 * belongs after all the other calls.
 */
#include "hosted/transcript/run_summary.h"

#include <cstdio>

namespace Transcript {

namespace {

// Every store has a bound: a line as the waits see one, the distinct lines
// counted (the stages send three kinds, a script its own), the W: lines
// named.
constexpr size_t MostLineBytes = 255;
constexpr size_t MostDistinctLines = 64;
constexpr size_t MostLinesNamed = 20;
// Trimmed cuts to this before Wrote looks for known words, so words further into a message are not
// found.
constexpr size_t MostMessageBytes = 80;

// The program's own ends, by the words of their messages.
struct KnownEnd {
    const char* Words;
    const char* Said;
};
constexpr KnownEnd Ends[] = {
    {"CARRIER LOST", "carrier lost"},
    {"Could not connect to PCP city, retries exhausted", "the connect commands ran out"},
    {"Could not connect to Remote BBS, retries exhausted", "the dial commands ran out"},
    {"Could not connect, retries exhausted", "the local modem's dials ran out"},
    {"Quitting script", "Q:"},
    {"Dialing aborted", "Esc while dialling"},
    {"Control Break pressed", "Ctrl-Break"},
    {"Control-Break Pressed", "Ctrl-Break in the start-time wait"},
};

// The ends are stripped before the cut, so leading line ends and bells use up none of the 80
// bytes. CR and LF left inside become blanks, which keeps the summary on one line.
std::string Trimmed(std::string_view Text) {
    const auto Blank = [](char C) { return C == ' ' || C == '\r' || C == '\n' || C == '\a' || C == '\t'; };
    while (!Text.empty() && Blank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && Blank(Text.back())) Text.remove_suffix(1);
    std::string Out;
    for (char C : Text.substr(0, MostMessageBytes)) Out += (C == '\r' || C == '\n') ? ' ' : C;
    return Out;
}

std::string Counted(int N, const char* One, const char* Many) {
    return std::to_string(N) + " " + (N == 1 ? One : Many);
}

// Fractions of a second are dropped and hours run on past 24: 3725900000 gives 3725 seconds, shown
// as 1:02:05.
std::string Duration(int64_t Micros) {
    const int64_t Seconds = Micros / 1000000;
    char Text[32];
    std::snprintf(Text, sizeof Text, "%lld:%02lld:%02lld", static_cast<long long>(Seconds / 3600),
                  static_cast<long long>(Seconds / 60 % 60), static_cast<long long>(Seconds % 60));
    return Text;
}

}  // namespace

// Counts the waiting line, if there is one. With the table full, lines already in it still count
// up and new ones are passed over.
void RunSummary::Commit() {
    if (!HavePending_) return;
    HavePending_ = false;
    const auto Found = Lines_.find(Pending_);
    if (Found != Lines_.end()) ++Found->second;
    else if (Lines_.size() < MostDistinctLines) Lines_.emplace(Pending_, 1);
}

void RunSummary::Sent(std::string_view Bytes) {
    for (char C : Bytes) {
        // A script's S: line ends in CR LF, a dial stage's in CR alone.
        if (HavePending_) {
            // The flag outlives the call, so a CR ending one write and an LF starting the next
            // still pair up.
            if (C == '\n') HavePending_ = false;
            else Commit();
        }
        if (C == '\r') {
            Pending_ = Current_;
            HavePending_ = true;
            Current_.clear();
        } else if (C == '\n') {
            Current_.clear();
        } else if (Current_.size() < MostLineBytes) {
            Current_ += C;
        }
    }
}

void RunSummary::Wrote(std::string_view Bytes) {
    // The echo of the line comes a byte at a time; only the program's own
    // words come whole.
    if (Bytes.size() < 3) return;
    const std::string Words = Trimmed(Bytes);
    if (Words.empty()) return;
    LastMessage_ = Words;
    for (const KnownEnd& E : Ends)
        if (Words.find(E.Words) != std::string::npos) {
            // A later known message replaces this one; an unknown one changes only LastMessage_,
            // so the ending stands.
            Ending_ = E.Said;
            return;
        }
}

void RunSummary::WaitRanOut(uint16_t Line) {
    ++RanOutCount_;
    if (RanOut_.size() < MostLinesNamed) RanOut_.push_back(Line);
}

// Only a change counts: up at 10 s, up again at 20 s and down at 70 s adds 60 s.
void RunSummary::Online(bool Up, int64_t At) {
    if (Up && !Up_) UpSince_ = At;
    if (!Up && Up_) UpFor_ += At - UpSince_;
    Up_ = Up;
}

int RunSummary::Tries(const std::string& Text) const {
    const auto Found = Lines_.find(Text);
    return Found == Lines_.end() ? 0 : Found->second;
}

std::string RunSummary::Line(const DialLines& Dials, int ExitCode, int Signal, int64_t At) {
    // A dial line sent last has no next byte to commit it.
    Commit();
    Online(false, At);
    std::string How;
    // The first that applies wins: signal, known ending, exit code 0, last message.
    if (Signal != 0) How = "ended by signal " + std::to_string(Signal);
    else if (!Ending_.empty()) How = Ending_;
    else if (ExitCode == 0) How = "the end of the script, the call left up";
    else if (!LastMessage_.empty()) How = "\"" + LastMessage_ + "\"";
    else How = "an error";
    std::string Out = "the run ended: " + How + " (exit " + std::to_string(ExitCode) + "); tries: " +
                      Counted(Tries(Dials.Local), "local dial", "local dials") + ", " +
                      Counted(Tries(Dials.Connect), "connect command", "connect commands") + ", " +
                      Counted(Tries(Dials.Remote), "dial command", "dial commands") + "; ";
    if (RanOutCount_ == 0) {
        Out += "no W: ran out";
    } else {
        Out += "W: ran out on line";
        Out += RanOutCount_ == 1 ? " " : "s ";
        for (size_t I = 0; I < RanOut_.size(); ++I) Out += (I ? ", " : "") + std::to_string(RanOut_[I]);
        // With 23 waits run out, 20 lines are named and "and 3 more" follows.
        if (RanOutCount_ > static_cast<int>(RanOut_.size()))
            Out += " and " + std::to_string(RanOutCount_ - static_cast<int>(RanOut_.size())) + " more";
    }
    Out += UpFor_ > 0 ? "; on line " + Duration(UpFor_) : "; never on line";
    return Out;
}

}  // namespace Transcript
