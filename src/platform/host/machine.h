// The Linux machine: the software PC behind the seam, serial lines on real
// devices or network ports, the controlling terminal as the keyboard, the
// local clock, signals as the PC's breaks, and the process's own arguments,
// environment, files and standard output.
//
// Threads: every line has a thread that reads its device and delivers the
// bytes to the UART as its receive interrupt; a quiet line is also read by
// the main thread when it wakes it from its sleep. The software PC is not
// thread-safe, so every touch of it, from either side, holds MachineLock;
// the interrupt handler runs with the lock held by whichever thread took the
// interrupt, as a PC's handler runs between two instructions of the program.
#pragma once

#include <mutex>

#include "platform/pcmodel/pc.h"

namespace Host {

PcModel::Pc& Machine();
// Recursive: a handler's own port accesses come back through the seam.
std::recursive_mutex& MachineLock();
// The thread that calls it is the main thread from then on: the program's
// own, on which signals are acted on.
void BecomeMainThread();
bool OnMainThread();

}  // namespace Host
