// What a script will not do as it seems to ask, said in words: a line taken
// as a comment although it looks like a command, a text cut short, a header
// field the dial will not get, a start time the clock never shows. Ringmate
// itself goes on without a word in every such case, as it must; these words
// are for the user, from `pcpsim check`, `pcpsim run` and the Linux program.
//
// Hosted code, for the machines that have a user to tell: never part of the
// logic, which the DOS build shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace Findings {

struct Finding {
    // The line of the script file it is about, from 1; 0 for the command
    // line's start time.
    uint32_t Line = 0;
    std::string Text;
    bool operator==(const Finding&) const = default;
};

// Every finding that needs no far side: the header fields and their limits,
// the start time (when HasStartTime), each command line, and the line ends.
// Script is the file's bytes as they stand. HasCom2: whether the machine the
// script is for has a COM2; a header's port 2 on one without falls back to
// COM1.
std::vector<Finding> CheckScript(std::string_view Script, bool HasStartTime, std::string_view StartTime,
                                 bool HasCom2 = true);

// What a header's port 2 does on a machine without COM2.
extern const char* const PortFallback;

// Why a line the script runner took as a comment looks like a command; empty
// for a line that is a plain comment. Line is the line as the runner read it.
std::string CommentFinding(std::string_view Line);

// A wait line whose text did not come within its Seconds.
std::string WaitTimedOutFinding(int Seconds, std::string_view Line);

// A start time whose minute of the day, hour * 60 + minute, is Total: why
// the clock never shows it, or empty when it does.
std::string StartTimeFinding(std::string_view StartTime, int32_t Total);

// The advice for a file written with LF line ends, which Ringmate reads as
// one long line.
extern const char* const LineEndAdvice;

// "line N: text", or the text alone for line 0.
std::string Format(const Finding& F);

// What a run's record says of what the logic told the machine it was doing
// (Platform::NoteActivity): a start time that never comes, a wait that timed
// out, a comment that looks like a command, as a formatted finding; empty
// where there is nothing to say.
std::string ActivityFinding(Platform::Activity What, uint16_t Line, int16_t Value, std::string_view Text);

}  // namespace Findings
