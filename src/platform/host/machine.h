// The Linux machine: the software PC behind the seam, serial lines on real
// devices or network ports, the controlling terminal as the keyboard, the
// local clock, signals as the PC's breaks, and the process's own arguments,
// environment, files and standard output.
//
// Threads: in a wait's sleep the main thread reads the lines itself and
// delivers their bytes to the UARTs, a batch at each wake, each byte as its
// receive interrupt; every line also has a thread that does so where the
// main thread cannot (a command running, a plain Idle, the start-time
// wait), and writes what a device could not take at once. The software PC
// is not thread-safe, so every touch of it, from either side, holds
// MachineLock; the interrupt handler runs with the lock held by whichever
// thread took the interrupt, as a PC's handler runs between two
// instructions of the program, and a whole batch holds it once.
#pragma once

#include <mutex>

#include "platform/pcmodel/pc.h"

namespace Host {

PcModel::Pc& Machine();
// Recursive: a handler's own port accesses come back through the seam.
std::recursive_mutex& MachineLock();
// MachineLock for as long as it lives, taken only where this thread does
// not hold it already: an interrupt handler's port accesses, within a batch
// of received bytes, then cost no lock of their own.
class MachineHold {
public:
    MachineHold() {
        if (Depth++ == 0) MachineLock().lock();
    }
    ~MachineHold() {
        if (--Depth == 0) MachineLock().unlock();
    }
    MachineHold(const MachineHold&) = delete;
    MachineHold& operator=(const MachineHold&) = delete;

private:
    // Constant-initialised in place: no thread's first look runs an
    // initialiser.
    static inline thread_local int Depth = 0;
};
// The thread that calls it is the main thread from then on: the program's
// own, on which signals are acted on.
void BecomeMainThread();
bool OnMainThread();

}  // namespace Host
