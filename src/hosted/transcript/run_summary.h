// The morning's line: how an unattended run ended, how many tries each dial
// stage made, which W: lines ran out and how long the call was up, told once
// on standard error at the end, where the night's output can run to pages.
// The machine feeds it what it sees below the seam (the bytes sent, the
// writes to standard output, the waits that ran out, whether the call is
// meant to be up); nothing here reaches the DOS program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Transcript {

// The lines as the dial stages send them, each without its CR: the local
// modem's dial line, the network's connect command, the outdial modem's
// dial command ("D" and the number).
struct DialLines {
    std::string Local, Connect, Remote;
};

class RunSummary {
public:
    // Bytes the program sent on the line, in order.
    void Sent(std::string_view Bytes);
    // One write to standard output: the program's messages are written
    // whole, what the line brings a byte at a time.
    void Wrote(std::string_view Bytes);
    // A W: line whose text did not come.
    void WaitRanOut(uint16_t Line);
    // Whether the call is meant to be up, at At (microseconds, any steady
    // clock): the time on line is summed from these.
    void Online(bool Up, int64_t At);

    // The one line, without "ringmate: " and LF. Signal: the signal of the
    // break exit, 0 for none.
    std::string Line(const DialLines& Dials, int ExitCode, int Signal, int64_t At);

    // How the run ended, in words, from the last of the program's own
    // messages it wrote (empty: none of them).
    std::string Ending() const { return Ending_; }

private:
    void Commit();
    int Tries(const std::string& Text) const;

    std::string Current_;   // the sent line so far, since its CR or LF
    std::string Pending_;   // a line ended by CR: a dial stage's, unless LF follows
    bool HavePending_ = false;
    std::map<std::string, int> Lines_;  // sent lines ended by CR alone, counted
    std::string Ending_;
    std::string LastMessage_;  // the last write of the program's own words
    std::vector<uint16_t> RanOut_;
    int RanOutCount_ = 0;
    bool Up_ = false;
    int64_t UpSince_ = 0, UpFor_ = 0;
};

}  // namespace Transcript
