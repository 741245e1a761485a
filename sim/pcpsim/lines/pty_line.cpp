// The far side behind a pseudo-terminal. The dialer opens the slave; pcpsim
// keeps only the master, so the slave's close (the master's POLLHUP) is seen
// as the end of the call.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "sim/pcpsim/modes.h"
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/pcpsim/lines/own_link.h"
#include "sim/pcpsim/lines/pty_speed.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

namespace {

constexpr int DtrCheckMs = 20;   // how often an open call's speed is read for DTR
constexpr int OpenCheckMs = 50;  // how often a closed slave is looked at for a new open

// Waits on the signal pipe alone, up to Ms.
void Nap(int Ms) {
    pollfd P{SignalFd(), POLLIN, 0};
    if (poll(&P, 1, Ms) > 0) {
        char Drain[16];
        while (read(SignalFd(), Drain, sizeof Drain) > 0) {
        }
    }
}

bool SlaveOpen(int Master) {
    pollfd P{Master, POLLIN, 0};
    if (poll(&P, 1, 0) < 0) return false;
    return (P.revents & POLLHUP) == 0;
}

// How long a hang-up waits for the dialer to read what is still on its way.
constexpr int DrainMs = 5000;

// Bytes the slave has not read yet (0 when it cannot tell).
int Unread(const std::string& Slave) {
    const int Fd = open(Slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) return 0;
    int N = 0;
    if (ioctl(Fd, FIONREAD, &N) != 0) N = 0;
    close(Fd);
    return N;
}

// One call, from the slave's open to its close (or a signal). True when the
// line is to be hung up: a real board closed the call, and the one way a
// pseudo-terminal tells the dialer that the carrier is gone is its end.
bool ServeCall(const Options& O, uint64_t Index, int Master, const std::string& Slave, const std::string& Name) {
    Outbox Out;
    Log("line.open");
    Call C(O, Index,
           {[&](const std::string& Bytes) { Out.Put(Master, Bytes); },
            [](const Sim::ModemInputs&) {
                // A pty has no modem inputs to drive.
            },
            true, [&] { return Out.Size(); }, Name});
    C.SetLineSpeed(SpeedOf(Master));
    C.Begin();
    Sim::Time DtrCheckAt = Now() + DtrCheckMs * Sim::Millisecond;
    bool Closed = false;
    while (!Closed && !Stopping()) {
        const size_t Room = C.ProgramRoom();
        pollfd P[3] = {{SignalFd(), POLLIN, 0},
                       {Master, static_cast<short>((Room > 0 ? POLLIN : 0) | (Out.Waiting() ? POLLOUT : 0)), 0},
                       C.BoardPoll()};
        const int ToDtrCheck =
            static_cast<int>(std::max<Sim::Time>(0, DtrCheckAt - Now() + Sim::Millisecond - 1) / Sim::Millisecond);
        const int Ready = poll(P, 3, SoonerOf(C.MillisecondsToWake(), ToDtrCheck));
        if (Ready < 0 && errno != EINTR) break;
        if (Ready > 0) C.BoardReady(P[2].revents);
        if (P[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            // Whatever the dialer wrote before it closed is still there to
            // read, and is read whole: no more than the pseudo-terminal's own
            // buffer. While the dialer is there, no more than the call has
            // room for.
            const bool Gone = (P[1].revents & (POLLHUP | POLLERR)) != 0;
            unsigned char Buffer[512];
            for (size_t Taken = 0; Gone || Taken < Room;) {
                const ssize_t N = read(Master, Buffer, Gone ? sizeof Buffer : std::min(sizeof Buffer, Room - Taken));
                if (N > 0) {
                    for (ssize_t I = 0; I < N; ++I) C.Byte(Buffer[I]);
                    Taken += static_cast<size_t>(N);
                    continue;
                }
                if (N < 0 && errno == EINTR) continue;
                if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                Closed = true;  // EIO: nobody has the slave open any more
                break;
            }
        }
        if (!Closed && Now() >= DtrCheckAt) {
            DtrCheckAt = Now() + DtrCheckMs * Sim::Millisecond;
            const int Zero = SpeedIsZero(Master);
            if (Zero >= 0) C.ModemControl(Zero == 0, C.Rts());
            if (Zero == 0) C.SetLineSpeed(SpeedOf(Master));
        }
        if (!Closed) C.RunDue();
        if (Out.Waiting()) Out.Flush(Master);
        if (!Closed && C.BoardClosed()) break;
    }
    if (!Closed && !Stopping() && C.BoardClosed()) {
        // Everything the board sent, and the modem's last words, reach the
        // dialer before the line goes.
        const Sim::Time Until = Now() + DrainMs * Sim::Millisecond;
        while (Now() < Until && !Stopping() && (Out.Waiting() || Unread(Slave) > 0)) {
            if (Out.Waiting() && !Out.Flush(Master)) break;
            Nap(10);
        }
        Log("line.hangup");
        if (C.Dtr()) Log("dtr.down");
        Log("line.close");
        return true;
    }
    // Nothing of this call may reach the next one. Flushed before the close
    // is reported: whoever opens the line next, on seeing the report, must
    // not have its first bytes thrown away with this call's.
    tcflush(Master, TCIOFLUSH);
    RestoreSpeed(Master);
    if (C.Dtr()) Log("dtr.down");
    Log("line.close");
    return false;
}

// A new pseudo-terminal, raw, in the state it returns to after every call;
// its slave's path in Slave, or -1.
int OpenLine(std::string& Slave) {
    const int Master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) {
        std::fprintf(stderr, "pcpsim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
        if (Master >= 0) close(Master);
        return -1;
    }
    char Name[256];
    if (ptsname_r(Master, Name, sizeof Name) != 0) {
        std::fprintf(stderr, "pcpsim: cannot name the pseudo-terminal: %s\n", std::strerror(errno));
        close(Master);
        return -1;
    }
    Slave = Name;
    MakeRaw(Master);
    // A master whose slave was never opened shows no hang-up; one open and
    // close puts it in the state it returns to after every call.
    const int Once = open(Slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Once >= 0) close(Once);
    return Master;
}

bool MakeLink(const std::string& Link, const std::string& Slave) {
    if (Link.empty()) return true;
    struct stat St {};
    if (lstat(Link.c_str(), &St) == 0) {
        if (!S_ISLNK(St.st_mode)) {
            std::fprintf(stderr, "pcpsim: %s exists and is no symlink\n", Link.c_str());
            return false;
        }
        unlink(Link.c_str());
    }
    if (symlink(Slave.c_str(), Link.c_str()) != 0) {
        std::fprintf(stderr, "pcpsim: cannot make the link %s: %s\n", Link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

std::mutex Printing;  // the lines' paths, one whole line at a time

// A line's path on standard output: the path alone for the one line of
// old, "N PATH" for line N of --lines.
void Announce(int Number, const std::string& Slave) {
    std::lock_guard<std::mutex> G(Printing);
    if (Number > 0) std::printf("%d %s\n", Number, Slave.c_str());
    else std::printf("%s\n", Slave.c_str());
    std::fflush(stdout);
}

struct PtyLine {
    int Number = 0;  // 0: the one line without --lines
    std::string Link, Slave;
    int Master = -1;
};

// One line's calls, one after another, until a signal; 1 when a new line
// cannot be made after a hang-up.
int ServeLine(const Options& O, PtyLine& L, std::atomic<uint64_t>& Calls) {
    const std::string Name = L.Number > 0 ? "pty." + std::to_string(L.Number) : "pty";
    int Result = 0;
    while (!Stopping()) {
        if (!SlaveOpen(L.Master)) {
            Nap(OpenCheckMs);
            continue;
        }
        if (!ServeCall(O, Calls++, L.Master, L.Slave, Name)) continue;
        // The hang-up: the old line ends under the dialer, and the next call
        // finds a new one, named on a new line of standard output (and by
        // the link, if there is one).
        close(L.Master);
        L.Master = OpenLine(L.Slave);
        if (L.Master < 0 || !MakeLink(L.Link, L.Slave)) {
            Result = 1;
            break;
        }
        Announce(L.Number, L.Slave);
    }
    RemoveOwnLink(L.Link, L.Slave);
    if (L.Master >= 0) close(L.Master);
    L.Master = -1;
    return Result;
}

}  // namespace

int ServePty(const Options& O) {
    InstallSignals();
    // --lines N: N pseudo-terminals, each a caller of its own, PATH.1 ..
    // PATH.N for --link PATH.
    const int Count = O.Lines > 0 ? O.Lines : 1;
    std::vector<PtyLine> Lines(static_cast<size_t>(Count));
    for (int I = 0; I < Count; ++I) {
        PtyLine& L = Lines[static_cast<size_t>(I)];
        L.Number = O.Lines > 0 ? I + 1 : 0;
        L.Link = O.Link.empty() || O.Lines == 0 ? O.Link : O.Link + "." + std::to_string(I + 1);
        L.Master = OpenLine(L.Slave);
        if (L.Master < 0 || !MakeLink(L.Link, L.Slave)) {
            for (PtyLine& Made : Lines) {
                if (Made.Master >= 0) close(Made.Master);
                if (Made.Master >= 0) RemoveOwnLink(Made.Link, Made.Slave);
            }
            return 1;
        }
    }
    for (const PtyLine& L : Lines) Announce(L.Number, L.Slave);
    std::atomic<uint64_t> Calls{0};
    if (Count == 1) return ServeLine(O, Lines[0], Calls);
    std::vector<int> Results(Lines.size(), 0);
    std::vector<std::thread> Threads;
    for (size_t I = 0; I < Lines.size(); ++I)
        Threads.emplace_back([&, I] { Results[I] = ServeLine(O, Lines[I], Calls); });
    for (std::thread& T : Threads) T.join();
    for (int R : Results)
        if (R != 0) return R;
    return 0;
}

}  // namespace Pcpsim
