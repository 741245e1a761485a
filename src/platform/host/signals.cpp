// Signals as the PC's breaks. SIGINT (Ctrl-C at the terminal) is Ctrl-Break;
// SIGTERM, SIGHUP and SIGQUIT end the run as the system's break exit does.
// A handler only notes the signal and wakes the main thread's wait; the
// main thread acts on it at its next touch of the machine.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host/com_ports.h"
#include "platform/host/keys/keyboard.h"
#include "platform/host/lines/uucp_lock.h"
#include "platform/host/machine.h"
#include "platform/host/run_summary.h"
#include "platform/host/signals.h"
#include "platform/host/transcript.h"
#include "platform/platform.h"

namespace Host {
namespace {

volatile sig_atomic_t BreakRequested = 0;
volatile sig_atomic_t ExitSignal = 0;
volatile sig_atomic_t InCommand = 0;
int Pipe[2] = {-1, -1};

void Poke() {
    const char One = 1;
    (void)!write(Pipe[1], &One, 1);
}

void OnInterrupt(int) {
    BreakRequested = 1;
    Poke();
}

void OnTerminate(int Signal) {
    ExitSignal = Signal;
    Poke();
}

// Job control: a stop puts the terminal's settings back first, as at an
// exit, and a continue has the keyboard look where the process now stands.
void OnStop(int) {
    const int Saved = errno;
    Keyboard::Restore();
    kill(getpid(), SIGSTOP);
    errno = Saved;
}

void OnContinue(int) {
    const int Saved = errno;
    Keyboard::Resumed();
    Poke();
    errno = Saved;
}

// A crash still puts the terminal back and leaves no lock file; the kernel
// hangs the line up as the descriptor closes, since HUPCL stays set while
// the program runs.
void OnFault(int Signal) {
    Keyboard::Restore();
    Lines::RemoveUucpLockNow();
    signal(Signal, SIG_DFL);
    raise(Signal);
}

void Handle(int Signal, void (*Handler)(int), int Flags = 0) {
    struct sigaction Action {};
    Action.sa_handler = Handler;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = Flags;  // no SA_RESTART: a wait must end when the signal comes
    sigaction(Signal, &Action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
    (void)!pipe2(Pipe, O_CLOEXEC | O_NONBLOCK);
    Handle(SIGINT, OnInterrupt);
    for (int S : {SIGTERM, SIGHUP, SIGQUIT}) Handle(S, OnTerminate);
    // Restarted: a stop is no reason for a system call to fail; the wait
    // is woken by the pipe.
    Handle(SIGTSTP, OnStop, SA_RESTART);
    Handle(SIGCONT, OnContinue, SA_RESTART);
    for (int S : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Handle(S, OnFault, SA_RESETHAND);
    signal(SIGPIPE, SIG_IGN);
}

int SignalFd() { return Pipe[0]; }

int PendingExitSignal() { return ExitSignal; }

bool TakeBreak() {
    if (!BreakRequested) return false;
    BreakRequested = 0;
    return true;
}

void DrainSignalFd() {
    char Drain[16];
    while (read(Pipe[0], Drain, sizeof Drain) > 0) {
    }
}

void ServiceSignals() {
    if (!OnMainThread() || InCommand) return;
    if (ExitSignal) BreakExit();
    if (!BreakRequested || !Machine().InterruptFlag()) return;
    BreakRequested = 0;
    // Before the program has its own Ctrl-Break handler the system's is in
    // place, and that one ends the process as a Ctrl-C does.
    if (!Machine().Interrupt(0x1B)) BreakExit();
    // The program looks at the break only between its steps, and a wait
    // may run on for minutes: the user learns it was seen, and the way out now.
    static bool Told = false;
    if (!Told) {
        Told = true;
        static constexpr char Notice[] =
            "ringmate: break noted; the run ends before its next step (Ctrl-\\ ends it now and hangs up)\n";
        Platform::WriteStandardError(Notice, sizeof Notice - 1);
        Transcript::Event("break noted");
    }
}

void BreakExit() {
    ReleaseLines(true);
    Transcript::Event(ExitSignal ? "exit code 255 (the break exit, signal " + std::to_string(ExitSignal) + ")"
                                 : std::string("exit code 255 (the break exit)"));
    // Lines held back for a secret they may begin go out too, hidden where
    // they may.
    Transcript::Flush();
    Summary::Say(255, ExitSignal);
    Keyboard::Restore();
    _exit(255);
}

void EnterCommand() {
    InCommand = 1;
    // As the system's own command runner does: the terminal's Ctrl-C and
    // Ctrl-\ are the child's business.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    Keyboard::Restore();
}

void LeaveCommand() {
    Keyboard::Retake();
    Handle(SIGINT, OnInterrupt);
    Handle(SIGQUIT, OnTerminate);
    InCommand = 0;
}

}  // namespace Host
