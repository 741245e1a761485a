// The script's command lines, played once the remote system has answered.
#pragma once

#include <cstdint>

#include "base/short_string.h"

namespace Script {

// The header takes the first six lines of the file.
constexpr uint16_t HeaderLines = 6;
// A wait line's seconds: 1 to this.
constexpr int32_t MaxWaitTime = 32767;

// The first two bytes of the line being run, the first one upper-cased.
extern Base::ShortString<2> LineCommand;
// The seconds of the last wait line that was run.
extern int16_t WaitTime;
// The clock's reading when the last hang-up began.
extern int32_t HangupStart;

// Runs the script from its seventh line on. It never returns: the end of the
// script, a quit line, Ctrl-Break and a lost carrier all end the process.
[[noreturn]] void ScriptRunner();

}  // namespace Script
