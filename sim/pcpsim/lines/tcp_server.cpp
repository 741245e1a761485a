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
#include <atomic>
#include <thread>

#include <netinet/tcp.h>

#include "sim/pcpsim/realtime.h"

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

// How often the listener looks for calls that have ended, while any run.
constexpr int ReapMs = 100;

struct Running {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
    // Set when the call has given back what it held, a moment before the
    // thread ends (its close logged, its board hung up): from then on it
    // no longer counts against --max-calls.
    std::shared_ptr<std::atomic<bool>> Released;
};

}  // namespace

bool IsLoopback(const std::string& Host) {
    in_addr V4{};
    if (inet_pton(AF_INET, Host.c_str(), &V4) == 1) return (ntohl(V4.s_addr) >> 24) == 127;
    in6_addr V6{};
    if (inet_pton(AF_INET6, Host.c_str(), &V6) == 1) return IN6_IS_ADDR_LOOPBACK(&V6);
    return false;
}

int ServeConnections(const Options& O, const std::string& Scheme,
                     const std::function<void(uint64_t Call, int Fd)>& Serve) {
    InstallSignals();
    sockaddr_storage At{};
    socklen_t AtSize = 0;
    const std::string& Host = O.ListenHost;
    if (auto* V4 = reinterpret_cast<sockaddr_in*>(&At); inet_pton(AF_INET, Host.c_str(), &V4->sin_addr) == 1) {
        V4->sin_family = AF_INET;
        V4->sin_port = htons(static_cast<uint16_t>(O.Port));
        AtSize = sizeof *V4;
    } else if (auto* V6 = reinterpret_cast<sockaddr_in6*>(&At);
               inet_pton(AF_INET6, Host.c_str(), &V6->sin6_addr) == 1) {
        V6->sin6_family = AF_INET6;
        V6->sin6_port = htons(static_cast<uint16_t>(O.Port));
        AtSize = sizeof *V6;
    }
    const bool Six = At.ss_family == AF_INET6;
    const std::string Shown = Six ? "[" + Host + "]" : Host;
    const int Listener = AtSize ? socket(At.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
    const int One = 1;
    if (Listener < 0 || setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One) != 0 ||
        (Six && setsockopt(Listener, IPPROTO_IPV6, IPV6_V6ONLY, &One, sizeof One) != 0) ||
        bind(Listener, reinterpret_cast<sockaddr*>(&At), AtSize) != 0 || listen(Listener, 64) != 0) {
        std::fprintf(stderr, "pcpsim: cannot listen on %s:%d: %s\n", Shown.c_str(), O.Port,
                     AtSize ? std::strerror(errno) : "no address");
        if (Listener >= 0) close(Listener);
        return 1;
    }
    socklen_t Size = sizeof At;
    getsockname(Listener, reinterpret_cast<sockaddr*>(&At), &Size);
    const uint16_t Port = ntohs(Six ? reinterpret_cast<sockaddr_in6*>(&At)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&At)->sin_port);
    std::printf("%s%s:%u\n", Scheme.c_str(), Shown.c_str(), Port);
    std::fflush(stdout);

    // Each call on a thread of its own, so that one caller's slow line,
    // stuck peer or long password check never holds up another; what the
    // calls share (the network, the log, the records) takes its own lock.
    std::list<Running> Calls;
    uint64_t Index = 0;
    auto Reap = [&Calls] {
        for (auto It = Calls.begin(); It != Calls.end();) {
            if (!It->Done->load()) {
                ++It;
                continue;
            }
            It->Thread.join();
            It = Calls.erase(It);
        }
    };
    while (!Stopping()) {
        Reap();
        pollfd P[2] = {{SignalFd(), POLLIN, 0}, {Listener, POLLIN, 0}};
        if (poll(P, 2, Calls.empty() ? -1 : ReapMs) < 0 && errno != EINTR) break;
        if (!(P[1].revents & POLLIN)) continue;
        const int Client = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (Client < 0) continue;
        Reap();
        int Holding = 0;
        for (const Running& R : Calls) Holding += R.Released->load() ? 0 : 1;
        if (Holding >= O.MaxCalls) {
            Log("call.refused " + PeerName(Client) + ": " + std::to_string(O.MaxCalls) + " calls already (--max-calls)");
            close(Client);
            continue;
        }
        KeepAlive(Client);
        auto Done = std::make_shared<std::atomic<bool>>(false);
        auto Released = std::make_shared<std::atomic<bool>>(false);
        const uint64_t This = Index++;
        Calls.push_back({std::thread([&Serve, This, Client, Done, Released] {
                             MarkReleasedHere(Released.get());
                             Serve(This, Client);
                             Released->store(true);
                             close(Client);
                             Done->store(true);
                         }),
                         Done, Released});
    }
    for (Running& R : Calls) R.Thread.join();
    close(Listener);
    return 0;
}

}  // namespace Pcpsim
