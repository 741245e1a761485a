// The run's summary on Linux: one line on standard error as the run ends,
// whichever way it ends (RINGMATE_SUMMARY=0 turns it off). See
// hosted/transcript/run_summary.h for what it says.
#pragma once

#include <cstdint>

#include "hosted/transcript/line_tap.h"
#include "hosted/transcript/run_summary.h"

namespace Host::Summary {

// The record a line's tap writes to: Inner, with the bytes sent counted too.
::Transcript::Record& Tap(::Transcript::Record& Inner);
// A write to standard output.
void Wrote(const char* Data, uint16_t Length);
// A W: line whose text did not come.
void WaitRanOut(uint16_t Line);
// The line, once, as the process ends with Code (Signal: the break exit's
// signal, 0 for none).
void Say(int Code, int Signal = 0);

// What the logic holds, as the summary reads it: whether the call is meant
// to be up, the header's dial lines, and whether a script was named at all
// (the usage text is no run). The program names them as it starts
// (run_summary_call.cpp); what links the machine without the logic has no
// run to sum up.
struct Logic {
    bool (*CallUp)() = nullptr;
    ::Transcript::DialLines (*DialLines)() = nullptr;
    bool (*ScriptGiven)() = nullptr;
};
void Watch(Logic Reads);

}  // namespace Host::Summary
