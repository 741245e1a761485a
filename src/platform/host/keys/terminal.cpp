// The controlling terminal as the keyboard. Its settings are changed only
// while the program is in the foreground (a background tcsetattr would stop
// the process with SIGTTOU), and everything Restore touches is set up
// before it can run, so a signal handler may call it at any moment.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/host/keys/keyboard.h"

namespace Host::Keyboard {

namespace {

volatile sig_atomic_t TtyFd = -1;
volatile sig_atomic_t Taken = 0;  // our settings are on the terminal
bool Ended = false;  // the terminal went away: no keys for the rest of the run
termios Original{};
KeyDecoder Decoder;

bool InForeground(int Fd) { return tcgetpgrp(Fd) == getpgrp(); }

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
    if (tcsetattr(Fd, TCSANOW, &Raw) != 0) {
        Taken = 0;
        return false;
    }
    return true;
}

void End() {
    Taken = 0;
    const int Fd = TtyFd;
    TtyFd = -1;
    if (Fd >= 0) close(Fd);
    Decoder.Clear();
}

}  // namespace

bool Take() {
    if (Taken) return true;
    if (Ended) return false;
    if (TtyFd < 0) {
        const int Fd = open("/dev/tty", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (Fd < 0) return false;  // no controlling terminal: no keys
        if (!InForeground(Fd) || tcgetattr(Fd, &Original) != 0) {
            close(Fd);
            return false;
        }
        TtyFd = Fd;
    }
    if (!Apply()) {
        close(TtyFd);
        TtyFd = -1;
        return false;
    }
    Decoder.Clear();
    return true;
}

void Restore() {
    if (!Taken) return;
    Taken = 0;
    tcsetattr(TtyFd, TCSANOW, &Original);
}

bool Retake() {
    if (Taken) return true;
    // Never taken (no terminal, or in the background at the time): try anew.
    if (TtyFd < 0) return Take();
    Decoder.Clear();  // what the command left unread was its own
    return Apply();
}

int Fd() { return Taken ? static_cast<int>(TtyFd) : -1; }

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
        if (N == 0 || errno == EIO) {
            End();
            Ended = true;
        }  // the terminal is gone; nothing to put back
        return;  // EAGAIN: all read
    }
}

int64_t Deadline() { return Decoder.Deadline(); }

bool KeyWaiting(int64_t Now) {
    Decoder.Settle(Now);
    return !Decoder.Empty();
}

uint16_t ReadKey(int64_t Now) {
    Decoder.Settle(Now);
    return Decoder.Empty() ? 0 : Decoder.Pop();
}

}  // namespace Host::Keyboard
