#include "sim/pcpsim/lines/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>

#include <netinet/tcp.h>

#include "sim/pcpsim/event_loop.h"
#include "sim/pcpsim/realtime.h"
#include "sim/pcpsim/resources.h"

namespace Pcpsim {

std::string PeerName(int Fd) {
    sockaddr_storage Peer{};
    socklen_t Size = sizeof Peer;
    if (getpeername(Fd, reinterpret_cast<sockaddr*>(&Peer), &Size) != 0) return "?";
    char Text[INET6_ADDRSTRLEN] = "?";
    if (Peer.ss_family == AF_INET) {
        const auto* V4 = reinterpret_cast<const sockaddr_in*>(&Peer);
        inet_ntop(AF_INET, &V4->sin_addr, Text, sizeof Text);
        return std::string(Text) + ":" + std::to_string(ntohs(V4->sin_port));
    }
    if (Peer.ss_family == AF_INET6) {
        const auto* V6 = reinterpret_cast<const sockaddr_in6*>(&Peer);
        inet_ntop(AF_INET6, &V6->sin6_addr, Text, sizeof Text);
        return "[" + std::string(Text) + "]:" + std::to_string(ntohs(V6->sin6_port));
    }
    return "?";
}

namespace {

// A dead peer (its machine gone, its cable pulled) shows in about a minute
// and a half, and the call's outdial goes back with it.
void KeepAlive(int Fd) {
    const int On = 1, Idle = 60, Interval = 10, Count = 3;
    setsockopt(Fd, SOL_SOCKET, SO_KEEPALIVE, &On, sizeof On);
    setsockopt(Fd, IPPROTO_TCP, TCP_KEEPIDLE, &Idle, sizeof Idle);
    setsockopt(Fd, IPPROTO_TCP, TCP_KEEPINTVL, &Interval, sizeof Interval);
    setsockopt(Fd, IPPROTO_TCP, TCP_KEEPCNT, &Count, sizeof Count);
}


// How long a call the far side ended may take to get its last bytes out and
// see the peer close its end; after that pcpsim closes anyway.
constexpr Sim::Time ClosingTime = 5 * Sim::Second;
// How long a listener that ran out of descriptors rests before it accepts
// again, rather than spin on a connection it cannot take.
constexpr Sim::Time AcceptRest = 100 * Sim::Millisecond;
// Connections taken from a listener's queue in one pass of the loop at most.
constexpr int AcceptsAPass = 64;

uint64_t Calls = 0;

void Reap();

// One connection's call in the loop: the peer's bytes in while the call has
// room, the far side's out as the socket takes them, the board's connection
// and the far side's wakes beside them.
class Session {
public:
    Session(std::unique_ptr<PeerLine> P, int Fd) : Peer_(std::move(P)), Fd_(Fd) {
        PeerWatch_.Ready = [this](uint32_t E) { Act([&] { FromPeer(E); }); };
        BoardWatch_.Ready = [this](uint32_t E) { Act([&] { Peer_->Line().BoardReady(static_cast<short>(E)); }); };
        Wake_.Fire = [this] { Act([] {}); };
        Peer_->Line().AfterDecided = [this] { Act([] {}); };
    }
    ~Session() { close(Fd_); }

    void Start(const std::string& Listener, const std::string& Kind) {
        const CallScope Mine(Peer_->Line().Number());
        Log(Kind + " listener " + Listener + ", peer " + PeerName(Fd_));
        Log("line.open");
        Peer_->Line().WatchLogin();
        Peer_->Begin();
        Act([] {});
    }

    // Stopped: the call ends where it is.
    void Stop() { End(); }
    bool Over() const { return Over_; }

private:
    // Whatever woke the call, then what is due, what waits to go out, and
    // what to wait for next.
    template <class Work>
    void Act(Work&& W) {
        if (Over_) return;
        const CallScope Mine(Peer_->Line().Number());
        W();
        if (Open_ && !Closing_) Peer_->Line().RunDue();
        if (Peer_->Waiting() && !Peer_->Flush()) Open_ = false;
        if (Peer_->Failed()) Open_ = false;
        if (Open_ && !Closing_ && (Peer_->Ended() || Peer_->Line().TimedOut())) StartClosing();
        if (Closing_ && !Peer_->Waiting() && !Shut_) {
            shutdown(Fd_, SHUT_WR);
            Shut_ = true;
        }
        if (!Open_ || (Closing_ && Now() >= CloseBy_)) return End();
        Rearm();
    }

    void FromPeer(uint32_t Events) {
        if (Closing_) {
            // Read and dropped: the call has ended.
            Open_ = TakeFromPeer(Fd_, Events, SIZE_MAX, [](std::string_view) {});
            return;
        }
        // The board's news first, as the old pump had it: what it set going
        // is on its way before the program's bytes move the call on.
        Open_ = TakeFromPeer(Fd_, Events, Peer_->Line().ProgramRoom(), [this](std::string_view Bytes) {
            Peer_->Feed(Bytes);
        });
    }

    // The far side's goodbye goes out whole before the close, and the close
    // waits for the peer's: a close with its bytes still unread would reset
    // the connection, and the reset may throw away what was sent.
    void StartClosing() {
        Closing_ = true;
        CloseBy_ = Now() + ClosingTime;
        Loop().Forget(BoardWatch_);
    }

    void Rearm() {
        Call& C = Peer_->Line();
        EventLoop& L = Loop();
        Sim::Time At = -1;
        if (Closing_) {
            L.Set(PeerWatch_, Fd_, EPOLLIN | EPOLLRDHUP | (Peer_->Waiting() ? EPOLLOUT : 0u));
            At = CloseBy_;
        } else {
            const size_t Room = C.ProgramRoom();
            L.Set(PeerWatch_, Fd_, (Room > 0 ? EPOLLIN : EPOLLRDHUP) | (Peer_->Waiting() ? EPOLLOUT : 0u));
            const pollfd B = C.BoardPoll();
            L.Set(BoardWatch_, B.fd, static_cast<uint32_t>(B.events));
            const int Ms = C.MillisecondsToWake();
            if (Ms >= 0) At = Now() + static_cast<Sim::Time>(Ms) * Sim::Millisecond;
        }
        const Sim::Time GivesUp = Peer_->GivesUpAt();
        if (GivesUp >= 0 && (At < 0 || GivesUp < At)) At = GivesUp;
        if (At >= 0) L.Arm(Wake_, At);
        else L.Disarm(Wake_);
    }

    void End() {
        if (Over_) return;
        Over_ = true;
        EventLoop& L = Loop();
        L.Forget(PeerWatch_);
        L.Forget(BoardWatch_);
        L.Disarm(Wake_);
        const CallScope Mine(Peer_->Line().Number());
        // Given back and its record written before its slot is free.
        Peer_->Line().Finish();
        Log("line.close");
        Reap();
    }

    std::unique_ptr<PeerLine> Peer_;
    int Fd_;
    EventLoop::Watch PeerWatch_, BoardWatch_;
    EventLoop::Timer Wake_;
    bool Open_ = true, Closing_ = false, Shut_ = false, Over_ = false;
    Sim::Time CloseBy_ = 0;
};

struct Listening {
    Options Far;  // the far side of its calls, its mode the listener's
    std::string Shown, Kind;
    int Fd = -1;
    EventLoop::Watch Watch;
    EventLoop::Timer Rest;
};

std::list<Listening> Listeners;
std::list<std::unique_ptr<Session>> Sessions;
bool ReapQueued = false;  // a look through Sessions is due at the pass's end

std::unique_ptr<PeerLine> LineOf(const Options& O, uint64_t Index, int Fd) {
    switch (O.What) {
    case Mode::Rfc2217: return Rfc2217Line(O, Index, Fd);
    case Mode::NullModem: return NullModemLine(O, Index, Fd);
    default: return ModemLine(O, Index, Fd);
    }
}

// Ended calls go once the loop's pass is done with their watches.
// One look through them a pass, however many calls ended or began in it.
void Reap() {
    if (ReapQueued) return;
    ReapQueued = true;
    Loop().Defer([] {
        ReapQueued = false;
        for (auto It = Sessions.begin(); It != Sessions.end();)
            It = (*It)->Over() ? Sessions.erase(It) : std::next(It);
    });
}

// Past its address's calls not logged in yet, a connection is told why and
// closed before it is a call.
bool RefusedForSource(const SharedNetwork& Net, int Client) {
    const std::string Peer = PeerName(Client);
    const std::string Why = Net.Crowded(Peer);
    if (Why.empty()) return false;
    Log("call.refused " + Peer + ": " + Why);
    send(Client, TooManyFromAddress.data(), TooManyFromAddress.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(Client);
    return true;
}

bool OutOfDescriptors(int Error) { return Error == EMFILE || Error == ENFILE; }

// The next caller on the backlog, taken with the reserve's descriptor and
// closed at once: a caller left on the backlog would wait unanswered for as
// long as the limit lasts, and the listener would wake for it again and
// again. False when there was nobody to take, or no reserve.
bool TurnAwayOnReserve(Listening& L, int Error) {
    if (!Resources::HoldReserve()) return false;
    Resources::LetGoReserve();
    const int Client = accept4(L.Fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (Client >= 0) {
        Resources::TurnedAway("call.refused " + PeerName(Client) + " on " + L.Shown + ": no descriptor for its call (" +
                              std::strerror(Error) + ")");
        close(Client);
    }
    Resources::HoldReserve();
    return Client >= 0;
}

// The listener could not take a connection. Out of descriptors, the caller
// is turned away on the reserve; without the reserve (it could not be had
// again: the system's descriptors are all taken) or short of memory, the
// listener rests a moment rather than spin, and the calls in progress go on.
void AcceptFailed(Listening& L, int Error) {
    if (!OutOfDescriptors(Error) && Error != ENOBUFS && Error != ENOMEM) return;
    if (OutOfDescriptors(Error) && TurnAwayOnReserve(L, Error)) return;
    Log("call.refused: cannot take a connection on " + L.Shown + ": " + std::strerror(Error));
    Loop().Forget(L.Watch);
    Loop().Arm(L.Rest, Now() + AcceptRest);
}

// One connection taken from the listener's queue; false when there was none
// to take (or the listener rests).
bool Accept(Listening& L) {
    const int Client = accept4(L.Fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (Client < 0) {
        AcceptFailed(L, errno);
        return false;
    }
    if (LiveCalls() >= L.Far.MaxCalls) {
        Log("call.refused " + PeerName(Client) + ": " + std::to_string(L.Far.MaxCalls) +
            " calls already (--max-calls)");
        close(Client);
        return true;
    }
    if (L.Far.Network && RefusedForSource(*L.Far.Network, Client)) return true;
    KeepAlive(Client);
    Sessions.push_back(std::make_unique<Session>(LineOf(L.Far, TakeCallIndex(), Client), Client));
    Sessions.back()->Start(L.Shown, L.Kind);
    Reap();
    return true;
}

}  // namespace

uint64_t TakeCallIndex() { return Calls++; }

bool IsLoopback(const std::string& Host) {
    in_addr V4{};
    if (inet_pton(AF_INET, Host.c_str(), &V4) == 1) return (ntohl(V4.s_addr) >> 24) == 127;
    in6_addr V6{};
    if (inet_pton(AF_INET6, Host.c_str(), &V6) == 1) return IN6_IS_ADDR_LOOPBACK(&V6);
    return false;
}

std::string Listen(const Options& O, const Options::Listener& L, bool Named) {
    sockaddr_storage At{};
    socklen_t AtSize = 0;
    const std::string& Host = L.Host;
    if (auto* V4 = reinterpret_cast<sockaddr_in*>(&At); inet_pton(AF_INET, Host.c_str(), &V4->sin_addr) == 1) {
        V4->sin_family = AF_INET;
        V4->sin_port = htons(static_cast<uint16_t>(L.Port));
        AtSize = sizeof *V4;
    } else if (auto* V6 = reinterpret_cast<sockaddr_in6*>(&At);
               inet_pton(AF_INET6, Host.c_str(), &V6->sin6_addr) == 1) {
        V6->sin6_family = AF_INET6;
        V6->sin6_port = htons(static_cast<uint16_t>(L.Port));
        AtSize = sizeof *V6;
    }
    const bool Six = At.ss_family == AF_INET6;
    const std::string Shown = Six ? "[" + Host + "]" : Host;
    const int Fd = AtSize ? socket(At.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
    const int One = 1;
    if (Fd < 0 || setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One) != 0 ||
        (Six && setsockopt(Fd, IPPROTO_IPV6, IPV6_V6ONLY, &One, sizeof One) != 0) ||
        bind(Fd, reinterpret_cast<sockaddr*>(&At), AtSize) != 0 || listen(Fd, SOMAXCONN) != 0) {
        std::fprintf(stderr, "pcpsim: cannot listen on %s:%d: %s\n", Shown.c_str(), L.Port,
                     AtSize ? std::strerror(errno) : "no address");
        if (Fd >= 0) close(Fd);
        return "";
    }
    socklen_t Size = sizeof At;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&At), &Size);
    const uint16_t Port = ntohs(Six ? reinterpret_cast<sockaddr_in6*>(&At)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&At)->sin_port);
    Resources::HoldReserve();
    Listening& Made = Listeners.emplace_back();
    Made.Far = O;
    Made.Far.What = L.What;
    Made.Kind = NameOf(L.What);
    Made.Shown = Shown + ":" + std::to_string(Port);
    Made.Fd = Fd;
    // Several a pass: with thousands of calls a pass is long, and one
    // connection a pass would keep a new caller waiting behind them all.
    Made.Watch.Ready = [&Made](uint32_t) {
        for (int Taken = 0; Taken < AcceptsAPass && Accept(Made); ++Taken) {
        }
    };
    Made.Rest.Fire = [&Made] {
        Resources::HoldReserve();
        Loop().Set(Made.Watch, Made.Fd, EPOLLIN);
    };
    Loop().Set(Made.Watch, Fd, EPOLLIN);
    // The line a test or a script reads for the address: a named listener
    // as the option names it, the one listener of a mode word as always.
    if (Named) return Made.Kind + "=" + Made.Shown;
    return (L.What == Mode::Rfc2217 ? "rfc2217://" : "") + Made.Shown;
}

void CloseListeners() {
    for (Listening& L : Listeners) {
        Loop().Forget(L.Watch);
        Loop().Disarm(L.Rest);
        close(L.Fd);
    }
    Listeners.clear();
    for (const std::unique_ptr<Session>& S : Sessions) S->Stop();
    Sessions.clear();
    ReapQueued = false;
}

}  // namespace Pcpsim
