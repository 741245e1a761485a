// The Linux machine: the software PC behind the seam, the local clock, the
// controlling terminal's Ctrl-C as Ctrl-Break, and the process's own
// arguments, environment, files and standard output.
#pragma once

#include <cstdint>

#include "platform/pcmodel/pc.h"

namespace Host {

PcModel::Pc& Machine();

// The clock: the BIOS tick count is taken from the local time once, at start,
// and then carried on by the monotonic clock, so that a step of the system
// clock cannot stretch or cut short a wait.
void StartClock();
uint32_t TicksNow();
// Sleeps until the next BIOS tick, or less if a signal comes.
void SleepUntilNextTick();

// Ctrl-C at the terminal (SIGINT) is the PC's Ctrl-Break.
void InstallSignalHandlers();
// Hands a Ctrl-Break that came in since the last call to vector 1Bh, once
// the interrupt flag allows it.
void DeliverPendingBreak();

void SetArgs(int Count, char** Values);

}  // namespace Host
