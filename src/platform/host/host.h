// The Linux machine: the software PC behind the seam, serial lines on real
// devices or network ports, the controlling terminal as the keyboard, the
// local clock, signals as the PC's breaks, and the process's own arguments,
// environment, files and standard output.
//
// Threads: every line has a thread that reads its device and delivers the
// bytes to the UART as its receive interrupt. The software PC is not
// thread-safe, so every touch of it, from either side, holds MachineLock;
// the interrupt handler runs with the lock held by whichever thread took the
// interrupt, as a PC's handler runs between two instructions of the program.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/pcmodel/pc.h"

namespace Host {

PcModel::Pc& Machine();
// Recursive: a handler's own port accesses come back through the seam.
std::recursive_mutex& MachineLock();
bool OnMainThread();

// ---- The clock -------------------------------------------------------------
// The BIOS tick count is taken from the local time once, at start, and then
// carried on by the monotonic clock, so that a step of the system clock
// cannot stretch or cut short a wait.
void StartClock();
uint32_t TicksNow();
int64_t MonotonicNow();      // microseconds
int64_t NextTickAt();        // the monotonic time of the next BIOS tick

// ---- The COM ports -----------------------------------------------------------
// The BIOS table and the UARTs on the bus, from the environment.
void SetUpComPorts();
// Before the program touches Port: the line behind a UART is opened the first
// time the driver touches it, and its modem inputs are fresh for an MSR read.
void BeforeAccess(uint16_t Port);
// After a read of Port: a read of RBR frees the receiver for the next byte.
void AfterRead(uint16_t Port);
// Lets go of every open line as the process ends. Orderly: a line whose DTR
// the program left up keeps its call after the close; one it dropped stays
// down. HangUp: every line hangs up, whatever the program left.
void ReleaseLines(bool HangUp);
// At an error exit, before the lines are let go: a line that never showed a
// carrier since it opened and ended the run on a carrier test gets a word
// on standard error, with the remedy for a line that does not report it.
void ExplainCarrierLoss();

// Whether the BIOS table has COM2, as the driver will find it: without it a
// header's port 2 is COM1.
bool HasCom2();
// The driver found no COM2 for a header's port 2 and uses COM1: said on
// standard error, once.
void SayComTwoFallback();

// When a start time is given, before the wait: the script named by argument 1
// read at once, and what the run will find in it said on standard error.
void PreviewScript();

// Written whenever something the program waits for may have come: a
// received byte, a signal.
int WakeFd();
void WakeMain();

// ---- Signals -----------------------------------------------------------------
void InstallSignalHandlers();
int SignalFd();
// Empties SignalFd once the wait it woke has seen it; the signals themselves
// stay noted until ServiceSignals acts on them.
void DrainSignalFd();
// On the main thread, with MachineLock held: a Ctrl-Break that came goes to
// vector 1Bh once the interrupt flag allows it; a SIGTERM, SIGHUP or SIGQUIT
// ends the process as the system's break exit does.
void ServiceSignals();
// The system's break exit: every line hung up, the terminal restored, 255.
[[noreturn]] void BreakExit();
// Around a child program: the child gets the terminal's signals, the break
// flag is left alone. A SIGTERM or SIGHUP meanwhile goes on to the child,
// and the break exit follows once it has ended.
void EnterCommand();
void LeaveCommand();
int PendingExitSignal();
// A Ctrl-C has come that ServiceSignals has not yet passed on as Ctrl-Break:
// the caller acts on it itself, and ServiceSignals will not.
bool TakeBreak();

void SetArgs(int Count, char** Values);
// The run was asked for its usage text (--help): the usage exit is a success.
void UsageIsTheAnswer();

}  // namespace Host
