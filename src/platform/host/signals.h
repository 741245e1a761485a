// Signals as the PC's breaks.
#pragma once

namespace Host {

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

}  // namespace Host
