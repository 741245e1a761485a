// The controlling terminal as the keyboard. Its settings are changed only
// while the program is in the foreground (a background tcsetattr would stop
// the process with SIGTTOU), and everything Restore touches is set up
// before it can run, so a signal handler may call it at any moment.
//
// Job control moves the program between the foreground and the background
// behind its back: a stop, then bg or fg in the shell. It learns of it from
// SIGCONT and from looking again at each wait's pass while it has no keys,
// and takes the terminal again, or lets it go, to match.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/host/keys/keyboard.h"

namespace Host::Keyboard {

namespace {

volatile sig_atomic_t TtyFd = -1;
volatile sig_atomic_t Taken = 0;      // our settings are on the terminal
volatile sig_atomic_t Continued = 0;  // stopped and continued since Follow last looked
bool Ended = false;  // no terminal, or it went away: no keys for the rest of the run
termios Original{};  // the settings to put back: the terminal's when last taken
termios Ours{};      // ours, as the terminal gave them back once set
bool HaveOurs = false;
KeyDecoder Decoder;

// The process's own group, which it never changes: asked once, at the
// first look (Take, before any handler can run).
pid_t OwnGroup = 0;

bool InForeground(int Fd) {
    if (OwnGroup == 0) OwnGroup = getpgrp();
    return tcgetpgrp(Fd) == OwnGroup;
}

bool Same(const termios& A, const termios& B) {
    if (A.c_iflag != B.c_iflag || A.c_oflag != B.c_oflag || A.c_cflag != B.c_cflag || A.c_lflag != B.c_lflag)
        return false;
    for (int I = 0; I < NCCS; ++I)
        if (A.c_cc[I] != B.c_cc[I]) return false;
    return true;
}

void Ignore(int) {}

// tcsetattr that fails instead of stopping the process. The foreground is
// tested just before, but a stop and a bg in between would put the change
// in the background: caught (not ignored, which would let it through),
// SIGTTOU only makes the call fail, and the terminal stays as the shell has
// it. Async-signal-safe.
bool SetSettings(int Fd, const termios& Settings) {
    struct sigaction Catch {}, Before {};
    Catch.sa_handler = Ignore;
    sigemptyset(&Catch.sa_mask);
    sigaction(SIGTTOU, &Catch, &Before);
    const int Result = tcsetattr(Fd, TCSANOW, &Settings);
    sigaction(SIGTTOU, &Before, nullptr);
    return Result == 0;
}

bool Apply() {
    const int Fd = TtyFd;
    if (!InForeground(Fd)) return false;
    termios Raw = Original;
    Raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    Raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    Raw.c_cc[VMIN] = 1;
    Raw.c_cc[VTIME] = 0;
    Raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z is a key, not a stop
    // Taken goes up first: a signal between the two still puts the user's
    // settings back.
    Taken = 1;
    if (!SetSettings(Fd, Raw)) {
        Taken = 0;
        return false;
    }
    HaveOurs = tcgetattr(Fd, &Ours) == 0;
    return true;
}

// In the background now: the terminal is the shell's, with the settings it
// chose, and nothing of ours may touch it.
void LetGo() {
    Taken = 0;
    Decoder.Clear();
}

void End() {
    Taken = 0;
    const int Fd = TtyFd;
    TtyFd = -1;
    if (Fd >= 0) close(Fd);
    Decoder.Clear();
    Ended = true;
}

}  // namespace

bool Take() {
    if (Taken) return true;
    if (Ended) return false;
    if (TtyFd < 0) {
        const int Fd = open("/dev/tty", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (Fd < 0) {
            Ended = true;  // no controlling terminal, and none can come
            return false;
        }
        TtyFd = Fd;
        // A read from the background is then refused (EIO) instead of
        // stopping the process; Poll tells that from a terminal gone.
        signal(SIGTTIN, SIG_IGN);
    }
    // In the background the descriptor is kept, for Follow to take the
    // terminal once the process is brought to the foreground.
    if (!InForeground(TtyFd) || tcgetattr(TtyFd, &Original) != 0) return false;
    Decoder.Clear();
    return Apply();
}

void Restore() {
    if (!Taken) return;
    Taken = 0;
    const int Fd = TtyFd;
    if (InForeground(Fd)) SetSettings(Fd, Original);
}

bool Retake() {
    if (Taken) return true;
    if (Ended) return false;
    if (TtyFd < 0) return Take();
    Decoder.Clear();  // what the command left unread was its own
    return Apply();
}

void Resumed() { Continued = 1; }

void Follow() {
    const int Fd = TtyFd;
    if (Fd < 0) return;
    // Taken and not stopped since: still in the foreground, for only a
    // stop and a continue (bg, fg) move a running job, and a read refused
    // in the background lets go of the keys by itself (Poll).
    if (Taken && !Continued) return;
    const bool Woke = Continued;
    Continued = 0;
    if (!InForeground(Fd)) {
        if (Taken) LetGo();
        return;
    }
    if (Taken && !Woke) return;
    termios Now{};
    if (tcgetattr(Fd, &Now) != 0) return;
    // Ours still on it (a stop and a continue with no shell between, or a
    // shell that leaves a stopped job's settings alone): what to put back at
    // the end is still what was there before.
    if (HaveOurs && Same(Now, Ours)) {
        Taken = 1;
        return;
    }
    // The shell's settings, which it put back when the program stopped, or
    // had when it brought the program to the foreground: the ones to take
    // and to leave at the end.
    Taken = 0;
    Original = Now;
    Decoder.Clear();
    Apply();
}

int Fd() { return Taken ? static_cast<int>(TtyFd) : -1; }

bool Aside() { return TtyFd >= 0 && !Taken && !Ended; }

void Poll(int64_t Now) {
    const int Fd = Keyboard::Fd();
    if (Fd < 0) return;
    uint8_t Buffer[64];
    for (;;) {
        const ssize_t N = read(Fd, Buffer, sizeof Buffer);
        if (N > 0) {
            for (ssize_t I = 0; I < N; ++I) Decoder.Feed(Buffer[I], Now);
            continue;
        }
        if (N < 0 && errno == EINTR) continue;
        if (N < 0 && errno == EIO && tcgetpgrp(Fd) >= 0 && !InForeground(Fd)) {
            // Moved to the background since the last look: with SIGTTIN
            // ignored the read is refused instead of stopping the process.
            LetGo();
            return;
        }
        if (N == 0 || errno == EIO) End();  // the terminal is gone; nothing to put back
        return;  // EAGAIN: all read
    }
}

int64_t Deadline() { return Decoder.Deadline(); }

void Settle(int64_t Now) { Decoder.Settle(Now); }

bool KeyWaiting(int64_t Now) {
    Decoder.Settle(Now);
    return !Decoder.Empty();
}

uint16_t ReadKey(int64_t Now) {
    Decoder.Settle(Now);
    return Decoder.Empty() ? 0 : Decoder.Pop();
}

}  // namespace Host::Keyboard
