// The far side behind a pseudo-terminal. The dialer opens the slave; pcpsim
// keeps only the master, so the slave's close (the master's hang-up) is seen
// as the end of the call.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <vector>

#include "sim/pcpsim/event_loop.h"
#include "sim/pcpsim/lines/pty_line.h"
#include "sim/pcpsim/lines/own_link.h"
#include "sim/pcpsim/lines/pty_speed.h"
#include "sim/pcpsim/lines/tcp_server.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

namespace {

constexpr Sim::Time DtrCheck = 20 * Sim::Millisecond;   // how often an open call's speed is read for DTR
constexpr Sim::Time OpenCheck = 50 * Sim::Millisecond;  // how often a closed slave is looked at for a new open
constexpr Sim::Time DrainCheck = 10 * Sim::Millisecond;  // how often a hang-up looks whether the dialer has read
// How long a hang-up waits for the dialer to read what is still on its way.
constexpr Sim::Time DrainTime = 5 * Sim::Second;

bool SlaveOpen(int Master) {
    pollfd P{Master, POLLIN, 0};
    if (poll(&P, 1, 0) < 0) return false;
    return (P.revents & POLLHUP) == 0;
}

// Bytes the slave has not read yet (0 when it cannot tell).
int Unread(const std::string& Slave) {
    const int Fd = open(Slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) return 0;
    int N = 0;
    if (ioctl(Fd, FIONREAD, &N) != 0) N = 0;
    close(Fd);
    return N;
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

// A line's path on standard output: the path alone for the one line of
// old, "N PATH" for line N of --lines.
void Announce(int Number, const std::string& Slave) {
    if (Number > 0) std::printf("%d %s\n", Number, Slave.c_str());
    else std::printf("%s\n", Slave.c_str());
    std::fflush(stdout);
}

// One pseudo-terminal and its calls, one after another, in the loop: a call
// from the slave's open to its close.
class PtyLine {
public:
    PtyLine(const Options& O, int Number, std::string Link)
        : O_(O), Number_(Number), Link_(std::move(Link)), Name_(Number > 0 ? "pty." + std::to_string(Number) : "pty") {
        Watch_.Ready = [this](uint32_t E) { Act([&] { FromDialer(E); }); };
        BoardWatch_.Ready = [this](uint32_t E) { Act([&] { Call_->BoardReady(static_cast<short>(E)); }); };
        Timer_.Fire = [this] { Act([] {}); };
    }
    ~PtyLine() { Stop(); }

    bool Open() {
        Master_ = OpenLine(Slave_);
        return Master_ >= 0 && MakeLink(Link_, Slave_);
    }
    const std::string& Slave() const { return Slave_; }
    int Number() const { return Number_; }
    // The slave is looked at for an open from now on.
    void Start() { Loop().Arm(Timer_, Now() + OpenCheck); }
    bool Failed() const { return Failed_; }

    // Stopped: the call ends where it is, and the line with it.
    void Stop() {
        EventLoop& L = Loop();
        L.Forget(Watch_);
        L.Forget(BoardWatch_);
        L.Disarm(Timer_);
        if (Call_) {
            const CallScope Mine(Call_->Number());
            Call_->Finish();
            if (Call_->Dtr()) Log("dtr.down");
            Log("line.close");
            Call_.reset();
        }
        if (Master_ >= 0) RemoveOwnLink(Link_, Slave_);
        if (Master_ >= 0) close(Master_);
        Master_ = -1;
    }

private:
    template <class Work>
    void Act(Work&& W) {
        if (!Call_) return Idle();
        const CallScope Mine(Call_->Number());
        W();
        if (Call_ && !Closed_ && !Draining_) {
            if (Now() >= DtrCheckAt_) {
                DtrCheckAt_ = Now() + DtrCheck;
                const int Zero = SpeedIsZero(Master_);
                if (Zero >= 0) Call_->ModemControl(Zero == 0, Call_->Rts());
                if (Zero == 0) Call_->SetLineSpeed(SpeedOf(Master_));
            }
            Call_->RunDue();
        }
        if (Out_.Waiting()) Out_.Flush(Master_);
        if (Closed_) return EndCall();
        if (!Draining_ && Call_->BoardClosed()) {
            // Everything the board sent, and the modem's last words, reach
            // the dialer before the line goes.
            Draining_ = true;
            DrainUntil_ = Now() + DrainTime;
            Loop().Forget(BoardWatch_);
        }
        if (Draining_ && (Now() >= DrainUntil_ || Stopping() || !(Out_.Waiting() || Unread(Slave_) > 0)))
            return HangUp();
        Rearm();
    }

    // No call: a new one once the dialer opens the slave.
    void Idle() {
        if (!SlaveOpen(Master_)) return Loop().Arm(Timer_, Now() + OpenCheck);
        Out_.Clear();
        Closed_ = Draining_ = false;
        Call_ = std::make_unique<Call>(O_, TakeCallIndex(),
                                       Call::Line{[this](const std::string& Bytes) { Out_.Put(Master_, Bytes); },
                                                  [](const Sim::ModemInputs&) {
                                                      // A pty has no modem inputs to drive.
                                                  },
                                                  true, [this] { return Out_.Size(); }, Name_, "pty"});
        Call_->AfterDecided = [this] { Act([] {}); };
        const CallScope Mine(Call_->Number());
        Log("pty line " + Slave_ + ", peer " + Name_);
        Log("line.open");
        Call_->SetLineSpeed(SpeedOf(Master_));
        Call_->Begin();
        DtrCheckAt_ = Now() + DtrCheck;
        Act([] {});
    }

    void FromDialer(uint32_t Events) {
        if (Draining_ || !(Events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
        // Whatever the dialer wrote before it closed is still there to
        // read, and is read whole: no more than the pseudo-terminal's own
        // buffer. While the dialer is there, no more than the call has room
        // for.
        const bool Gone = (Events & (EPOLLHUP | EPOLLERR)) != 0;
        const size_t Room = Call_->ProgramRoom();
        unsigned char Buffer[512];
        for (size_t Taken = 0; Gone || Taken < Room;) {
            const ssize_t N = read(Master_, Buffer, Gone ? sizeof Buffer : std::min(sizeof Buffer, Room - Taken));
            if (N > 0) {
                for (ssize_t I = 0; I < N; ++I) Call_->Byte(Buffer[I]);
                Taken += static_cast<size_t>(N);
                continue;
            }
            if (N < 0 && errno == EINTR) continue;
            if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            Closed_ = true;  // EIO: nobody has the slave open any more
            break;
        }
    }

    void Rearm() {
        EventLoop& L = Loop();
        Sim::Time At = Now() + DrainCheck;
        if (!Draining_) {
            const size_t Room = Call_->ProgramRoom();
            // The slave's close shows as a hang-up, whatever is asked for.
            L.Set(Watch_, Master_, (Room > 0 ? EPOLLIN : EPOLLHUP) | (Out_.Waiting() ? EPOLLOUT : 0u));
            const pollfd B = Call_->BoardPoll();
            L.Set(BoardWatch_, B.fd, static_cast<uint32_t>(B.events));
            const int Ms = Call_->MillisecondsToWake();
            At = DtrCheckAt_;
            if (Ms >= 0) At = std::min(At, Now() + static_cast<Sim::Time>(Ms) * Sim::Millisecond);
        } else {
            L.Forget(Watch_);
        }
        L.Arm(Timer_, At);
    }

    // The dialer closed the slave. Nothing of this call may reach the next
    // one. Flushed before the close is reported: whoever opens the line
    // next, on seeing the report, must not have its first bytes thrown away
    // with this call's.
    void EndCall() {
        Loop().Forget(Watch_);
        Loop().Forget(BoardWatch_);
        tcflush(Master_, TCIOFLUSH);
        RestoreSpeed(Master_);
        Call_->Finish();
        if (Call_->Dtr()) Log("dtr.down");
        Log("line.close");
        Call_.reset();
        Loop().Arm(Timer_, Now() + OpenCheck);
    }

    // A real board closed the call, and the one way a pseudo-terminal tells
    // the dialer that the carrier is gone is its end: the old line ends
    // under the dialer, and the next call finds a new one, named on a new
    // line of standard output (and by the link, if there is one).
    void HangUp() {
        Loop().Forget(Watch_);
        Call_->Finish();
        Log("line.hangup");
        if (Call_->Dtr()) Log("dtr.down");
        Log("line.close");
        Call_.reset();
        close(Master_);
        if (!Open()) {
            Failed_ = true;
            Loop().Stop();
            return;
        }
        Announce(Number_, Slave_);
        Loop().Arm(Timer_, Now() + OpenCheck);
    }

    const Options& O_;
    int Number_;  // 0: the one line without --lines
    std::string Link_, Name_, Slave_;
    int Master_ = -1;
    std::unique_ptr<Call> Call_;
    Outbox Out_;
    EventLoop::Watch Watch_, BoardWatch_;
    EventLoop::Timer Timer_;
    Sim::Time DtrCheckAt_ = 0, DrainUntil_ = 0;
    bool Closed_ = false, Draining_ = false, Failed_ = false;
};

std::vector<std::unique_ptr<PtyLine>> Lines;

}  // namespace

bool OpenPtyLines(const Options& O) {
    // --lines N: N pseudo-terminals, each a caller of its own, PATH.1 ..
    // PATH.N for --link PATH.
    const int Count = O.Lines > 0 ? O.Lines : 1;
    for (int I = 0; I < Count; ++I) {
        const std::string Link = O.Link.empty() || O.Lines == 0 ? O.Link : O.Link + "." + std::to_string(I + 1);
        Lines.push_back(std::make_unique<PtyLine>(O, O.Lines > 0 ? I + 1 : 0, Link));
        if (!Lines.back()->Open()) {
            Lines.clear();
            return false;
        }
    }
    for (const std::unique_ptr<PtyLine>& L : Lines) {
        Announce(L->Number(), L->Slave());
        L->Start();
    }
    return true;
}

bool ClosePtyLines() {
    bool Failed = false;
    for (const std::unique_ptr<PtyLine>& L : Lines) Failed = Failed || L->Failed();
    Lines.clear();
    return !Failed;
}

}  // namespace Pcpsim
