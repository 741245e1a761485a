// The controlling terminal as the keyboard, with a pseudo-terminal as the
// controlling terminal of a forked child. The child takes and gives back the
// terminal step by step; the parent reads the settings from the master side
// between the steps. Every wait is bounded, so a fault fails rather than
// hangs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/keys/keyboard.h"

namespace {

namespace Keyboard = Host::Keyboard;

constexpr int StepTimeoutMs = 5000;

int64_t MonotonicNow() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return int64_t{T.tv_sec} * 1'000'000 + T.tv_nsec / 1000;
}

enum class Terminal {
    Controlling,  // the pty is the child's controlling terminal, child in the foreground
    None,         // a new session without one
    Background,   // the pty is controlling, but the child is in another process group
};

// The child's side of the step protocol.
struct ChildSide {
    int In, Out;
    void Say(const void* Bytes, size_t N) const {
        if (write(Out, Bytes, N) != static_cast<ssize_t>(N)) _exit(100);
    }
    void Say(char C) const { Say(&C, 1); }
    void Hear() const {
        char C;
        if (read(In, &C, 1) != 1) _exit(101);
    }
};

class PtyChild {
public:
    // Forks a child in a new session with the pty placed as How says; Body's
    // result is the child's exit code.
    PtyChild(Terminal How, const std::function<int(const ChildSide&)>& Body) {
        Master = posix_openpt(O_RDWR | O_NOCTTY);
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return;
        const std::string Slave = ptsname(Master);
        // Distinctive settings to come back to: VMIN and VTIME matter only
        // once canonical mode is off.
        termios T{};
        tcgetattr(Master, &T);
        T.c_cc[VMIN] = 4;
        T.c_cc[VTIME] = 3;
        tcsetattr(Master, TCSANOW, &T);

        int ToChild[2], FromChild[2];
        if (pipe(ToChild) != 0 || pipe(FromChild) != 0) return;
        Pid = fork();
        if (Pid == 0) {
            alarm(20);  // a child that loses its parent still ends
            close(ToChild[1]);
            close(FromChild[0]);
            close(Master);
            signal(SIGHUP, SIG_IGN);  // the master's close is seen as EIO, not as a hang-up
            if (setsid() < 0) _exit(102);
            if (How != Terminal::None) {
                const int Fd = open(Slave.c_str(), O_RDWR);
                if (Fd < 0 || ioctl(Fd, TIOCSCTTY, 0) != 0) _exit(103);
            }
            const ChildSide Side{ToChild[0], FromChild[1]};
            if (How == Terminal::Background) {
                const pid_t Inner = fork();
                if (Inner == 0) {
                    if (setpgid(0, 0) != 0) _exit(104);
                    _exit(Body(Side));
                }
                int Status = 0;
                if (Inner < 0 || waitpid(Inner, &Status, 0) != Inner) _exit(105);
                _exit(WIFEXITED(Status) ? WEXITSTATUS(Status) : 106);
            }
            _exit(Body(Side));
        }
        close(ToChild[0]);
        close(FromChild[1]);
        In = FromChild[0];
        Out = ToChild[1];
    }

    ~PtyChild() {
        if (Pid > 0 && !Reaped) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        for (const int Fd : {Master, In, Out})
            if (Fd >= 0) close(Fd);
    }

    bool Started() const { return Pid > 0; }

    // The next N bytes from the child, or fewer if it stays silent too long.
    std::string Hear(size_t N = 1) {
        std::string Got;
        while (Got.size() < N) {
            pollfd P{In, POLLIN, 0};
            if (poll(&P, 1, StepTimeoutMs) <= 0) break;
            char Buffer[64];
            const ssize_t R = read(In, Buffer, std::min(sizeof Buffer, N - Got.size()));
            if (R <= 0) break;
            Got.append(Buffer, static_cast<size_t>(R));
        }
        return Got;
    }
    void Go() { ASSERT_EQ(write(Out, "g", 1), 1); }

    termios Settings() const {
        termios T{};
        EXPECT_EQ(tcgetattr(Master, &T), 0);
        return T;
    }
    void Type(const std::string& Bytes) const {
        EXPECT_EQ(write(Master, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
    }
    void Put(const termios& T) const { EXPECT_EQ(tcsetattr(Master, TCSANOW, &T), 0); }
    void HangUp() {
        close(Master);
        Master = -1;
    }

    // The child's exit code; -1 if it was killed or did not end in time.
    int Wait() {
        for (int Tries = 0; Tries < StepTimeoutMs / 10; ++Tries) {
            int Status = 0;
            const pid_t R = waitpid(Pid, &Status, WNOHANG);
            if (R == Pid) {
                Reaped = true;
                return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

private:
    int Master = -1, In = -1, Out = -1;
    pid_t Pid = -1;
    bool Reaped = false;
};

bool Same(const termios& A, const termios& B) {
    if (A.c_iflag != B.c_iflag || A.c_oflag != B.c_oflag || A.c_cflag != B.c_cflag || A.c_lflag != B.c_lflag)
        return false;
    for (int I = 0; I < NCCS; ++I)
        if (A.c_cc[I] != B.c_cc[I]) return false;
    return true;
}

std::string Flags(const termios& T) {
    return "iflag " + std::to_string(T.c_iflag) + " oflag " + std::to_string(T.c_oflag) + " lflag " +
           std::to_string(T.c_lflag) + " VMIN " + std::to_string(T.c_cc[VMIN]) + " VTIME " +
           std::to_string(T.c_cc[VTIME]) + " VSUSP " + std::to_string(T.c_cc[VSUSP]);
}

void ExpectTaken(const termios& T, const termios& Before) {
    EXPECT_EQ(T.c_lflag & (ICANON | ECHO | ECHONL | IEXTEN), 0u) << Flags(T);
    EXPECT_EQ(T.c_iflag & (ICRNL | IXON), 0u) << Flags(T);
    EXPECT_NE(T.c_lflag & ISIG, 0u) << "Ctrl-C must still raise SIGINT";
    EXPECT_EQ(T.c_oflag, Before.c_oflag) << "output processing is left alone";
    EXPECT_EQ(T.c_cc[VMIN], 1);
    EXPECT_EQ(T.c_cc[VTIME], 0);
    EXPECT_EQ(T.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(T.c_cc[VINTR], Before.c_cc[VINTR]);
}

// Take, Restore, Retake, Restore: the settings after each step, read from
// the master side.
TEST(Terminal, TakeRestoreAndRetakeChangeOnlyWhatTheyShould) {
    PtyChild C(Terminal::Controlling, [](const ChildSide& S) {
        S.Say('1');
        S.Hear();
        S.Say(Keyboard::Take() && Keyboard::Fd() >= 0 ? 'T' : 'F');
        S.Hear();
        Keyboard::Restore();
        S.Say(Keyboard::Fd() < 0 ? 'R' : 'F');
        S.Hear();
        Keyboard::Restore();  // a second Restore does nothing
        S.Say(Keyboard::Retake() && Keyboard::Fd() >= 0 ? 'T' : 'F');
        S.Hear();
        Keyboard::Restore();
        S.Say('R');
        return 0;
    });
    ASSERT_TRUE(C.Started());
    ASSERT_EQ(C.Hear(), "1");
    const termios Before = C.Settings();
    ASSERT_NE(Before.c_lflag & ICANON, 0u);
    C.Go();
    ASSERT_EQ(C.Hear(), "T");
    const termios Taken = C.Settings();
    {
        SCOPED_TRACE("taken");
        ExpectTaken(Taken, Before);
    }
    C.Go();
    ASSERT_EQ(C.Hear(), "R");
    EXPECT_TRUE(Same(C.Settings(), Before)) << Flags(C.Settings()) << " against " << Flags(Before);
    C.Go();
    ASSERT_EQ(C.Hear(), "T");
    EXPECT_TRUE(Same(C.Settings(), Taken)) << Flags(C.Settings()) << " against " << Flags(Taken);
    C.Go();
    ASSERT_EQ(C.Hear(), "R");
    EXPECT_TRUE(Same(C.Settings(), Before)) << Flags(C.Settings()) << " against " << Flags(Before);
    EXPECT_EQ(C.Wait(), 0);
}

// Only a foreground process with a controlling terminal gets the keyboard;
// the others leave the terminal as it was.
TEST(Terminal, OnlyTheForegroundTakesTheKeyboard) {
    struct Case {
        const char* Name;
        Terminal How;
        bool Takes;
    };
    const Case Cases[] = {
        {"the controlling terminal in the foreground", Terminal::Controlling, true},
        {"no controlling terminal", Terminal::None, false},
        {"a background process group", Terminal::Background, false},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        PtyChild C(Row.How, [](const ChildSide& S) {
            S.Say('1');
            S.Hear();
            const bool Took = Keyboard::Take();
            const bool Consistent = Took == (Keyboard::Fd() >= 0);
            // Without a keyboard Retake cannot get one either.
            const bool Again = Took || !Keyboard::Retake();
            Keyboard::Poll(MonotonicNow());
            const bool NoKey = !Keyboard::KeyWaiting(MonotonicNow()) && Keyboard::ReadKey(MonotonicNow()) == 0;
            S.Say(Took ? 'T' : 'F');
            S.Hear();
            Keyboard::Restore();
            return Consistent && Again && NoKey ? 0 : 1;
        });
        ASSERT_TRUE(C.Started());
        ASSERT_EQ(C.Hear(), "1");
        const termios Before = C.Settings();
        C.Go();
        EXPECT_EQ(C.Hear(), Row.Takes ? "T" : "F");
        EXPECT_EQ(Same(C.Settings(), Before), !Row.Takes);
        C.Go();
        EXPECT_EQ(C.Wait(), 0);
        EXPECT_TRUE(Same(C.Settings(), Before));
    }
}

// Job control moves the process between the foreground and the background
// behind its back. Another process group of the session stands in for the
// shell's other job; the parent, on the master side, puts "the shell's"
// settings on the terminal as a shell does when its job stops.
TEST(Terminal, FollowsTheForegroundAndNeverTouchesItFromTheBackground) {
    PtyChild C(Terminal::Controlling, [](const ChildSide& S) {
        if (!Keyboard::Take()) return 1;
        const int Tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        const pid_t Other = fork();
        if (Other == 0) {
            setpgid(0, 0);
            pause();
            _exit(0);
        }
        if (Tty < 0 || Other < 0) return 2;
        setpgid(Other, Other);
        // Moved to the background without being told: the next read is
        // refused, not a stop, and the keyboard is let go, not ended.
        if (tcsetpgrp(Tty, Other) != 0) return 3;
        Keyboard::Poll(MonotonicNow());
        if (Keyboard::Fd() != -1) return 4;
        S.Say('B');
        S.Hear();  // the shell's settings are on now
        Keyboard::Follow();
        Keyboard::Restore();
        if (Keyboard::Retake()) return 5;
        S.Say('b');
        S.Hear();
        // Back in the foreground: taken again, over the shell's settings.
        sigset_t Ttou, Before;
        sigemptyset(&Ttou);
        sigaddset(&Ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &Ttou, &Before);
        const bool Back = tcsetpgrp(Tty, getpgrp()) == 0;
        sigprocmask(SIG_SETMASK, &Before, nullptr);
        if (!Back) return 6;
        Keyboard::Follow();
        if (Keyboard::Fd() < 0) return 7;
        S.Say('F');
        // A key typed now is read.
        uint16_t Key = 0;
        for (int Tries = 0; Tries < StepTimeoutMs / 10 && Key == 0; ++Tries) {
            Keyboard::Poll(MonotonicNow());
            Key = Keyboard::ReadKey(MonotonicNow());
            if (Key == 0) usleep(10000);
        }
        if (Key != 0x1071) return 8;
        S.Say('k');
        S.Hear();  // stopped and continued meanwhile, the shell's own settings put back
        Keyboard::Resumed();
        Keyboard::Follow();
        S.Say('C');
        S.Hear();
        Keyboard::Restore();
        kill(Other, SIGKILL);
        waitpid(Other, nullptr, 0);
        S.Say('R');
        return 0;
    });
    ASSERT_TRUE(C.Started());
    ASSERT_EQ(C.Hear(), "B");
    termios Shell = C.Settings();
    Shell.c_lflag |= ICANON | ECHO;
    Shell.c_iflag |= ICRNL;
    Shell.c_cc[VMIN] = 4;
    Shell.c_cc[VSUSP] = 032;
    C.Put(Shell);
    C.Go();
    ASSERT_EQ(C.Hear(), "b");
    EXPECT_TRUE(Same(C.Settings(), Shell)) << "changed from the background: " << Flags(C.Settings());
    C.Go();
    ASSERT_EQ(C.Hear(), "F");
    {
        SCOPED_TRACE("in the foreground again");
        ExpectTaken(C.Settings(), Shell);
    }
    C.Type("q");
    ASSERT_EQ(C.Hear(), "k");
    termios Stopped = Shell;
    Stopped.c_cc[VMIN] = 2;  // changed at the shell's prompt while the job was stopped
    C.Put(Stopped);
    C.Go();
    ASSERT_EQ(C.Hear(), "C");
    {
        SCOPED_TRACE("continued in the foreground");
        ExpectTaken(C.Settings(), Stopped);
    }
    C.Go();
    ASSERT_EQ(C.Hear(), "R");
    EXPECT_TRUE(Same(C.Settings(), Stopped)) << Flags(C.Settings()) << " against " << Flags(Stopped);
    EXPECT_EQ(C.Wait(), 0);
}

// Keys typed at the terminal come through Poll as keystrokes, a lone Esc
// once its wait is over; when the terminal goes away the keyboard ends.
TEST(Terminal, TypedKeysArriveAndAHangUpEndsTheKeyboard) {
    PtyChild C(Terminal::Controlling, [](const ChildSide& S) {
        if (!Keyboard::Take()) return 1;
        S.Say('T');
        std::vector<uint16_t> Keys;
        while (Keys.size() < 4) {
            const int64_t Now = MonotonicNow();
            const int64_t Deadline = Keyboard::Deadline();
            const int Timeout = Deadline < 0 ? StepTimeoutMs : static_cast<int>((Deadline - Now) / 1000 + 1);
            pollfd P{Keyboard::Fd(), POLLIN, 0};
            if (poll(&P, 1, Timeout) < 0 && errno != EINTR) return 2;
            if (P.revents == 0 && Deadline < 0) return 3;  // nothing came
            Keyboard::Poll(MonotonicNow());
            while (Keyboard::KeyWaiting(MonotonicNow())) Keys.push_back(Keyboard::ReadKey(MonotonicNow()));
        }
        S.Say(Keys.data(), Keys.size() * sizeof(uint16_t));
        S.Hear();  // the master is closed now
        pollfd P{Keyboard::Fd(), POLLIN, 0};
        if (poll(&P, 1, StepTimeoutMs) <= 0) return 4;
        Keyboard::Poll(MonotonicNow());
        if (Keyboard::Fd() != -1) return 5;
        if (Keyboard::Retake()) return 6;
        Keyboard::Restore();  // nothing to put back on a terminal that is gone
        return 0;
    });
    ASSERT_TRUE(C.Started());
    ASSERT_EQ(C.Hear(), "T");
    C.Type("\x1b[Aq\r\x1b");
    const std::string Got = C.Hear(4 * sizeof(uint16_t));
    ASSERT_EQ(Got.size(), 4 * sizeof(uint16_t));
    std::vector<uint16_t> Keys(4);
    memcpy(Keys.data(), Got.data(), Got.size());
    EXPECT_EQ(Keys, (std::vector<uint16_t>{0, 0x1071, 0x1C0D, Keyboard::EscKey}));
    C.HangUp();
    C.Go();
    EXPECT_EQ(C.Wait(), 0);
}

}  // namespace
