/*
 * Opens a loopback listener, tells the caller's reader where it is, and runs connections through a
 * callback one after another on the same thread. The accept loop sleeps in poll on both the signal
 * descriptor and the listener, so a stop request ends the wait as a new connection does. While a
 * callback runs nothing is accepted, and further peers wait in the kernel's backlog; a stop is
 * noticed here once the callback has returned. Turning a connected descriptor into readable text
 * stands apart from the loop and shares no state with it.
 */
#include "sim/pcpsim/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

std::string PeerName(int Fd) {
    // Room for either address family, since the family is known only after getpeername has filled
    // it in.
    sockaddr_storage Peer{};
    socklen_t Size = sizeof Peer;
    if (getpeername(Fd, reinterpret_cast<sockaddr*>(&Peer), &Size) != 0) return "?";
    // Stays "?" if inet_ntop fails; INET6_ADDRSTRLEN also covers the shorter IPv4 form.
    char Text[INET6_ADDRSTRLEN] = "?";
    if (Peer.ss_family == AF_INET) {
        const auto* V4 = reinterpret_cast<const sockaddr_in*>(&Peer);
        inet_ntop(AF_INET, &V4->sin_addr, Text, sizeof Text);
        return std::string(Text) + ":" + std::to_string(ntohs(V4->sin_port));
    }
    if (Peer.ss_family == AF_INET6) {
        const auto* V6 = reinterpret_cast<const sockaddr_in6*>(&Peer);
        inet_ntop(AF_INET6, &V6->sin6_addr, Text, sizeof Text);
        // The brackets keep the port's colon apart from those of the address: ::1 with port 5000
        // gives "[::1]:5000".
        return "[" + std::string(Text) + "]:" + std::to_string(ntohs(V6->sin6_port));
    }
    // Reached for a socket of another family, such as a Unix-domain one, which has no address and
    // port to show.
    return "?";
}

int ServeConnections(const Options& O, const std::string& Scheme,
                     const std::function<void(uint64_t Call, int Fd)>& Serve) {
    // Done before the address is printed, so whoever reads that line and then sends a signal finds
    // the handling in place.
    InstallSignals();
    // Non-blocking, because a peer can vanish between poll and accept4; a blocking accept would
    // then hang and leave signals unanswered.
    const int Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int One = 1;
    sockaddr_in At{};
    At.sin_family = AF_INET;
    At.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // O.Port must be within 0 to 65535: the cast keeps the low 16 bits, so 65536 would become 0
    // and listen on any free port.
    At.sin_port = htons(static_cast<uint16_t>(O.Port));
    // The tests stop at the first call that fails, so errno in the message belongs to that call.
    // SO_REUSEADDR has to be set before bind; without it, a restart on the same port can be
    // refused while old connections linger in TIME_WAIT.
    if (Listener < 0 || setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One) != 0 ||
        bind(Listener, reinterpret_cast<sockaddr*>(&At), sizeof At) != 0 || listen(Listener, 4) != 0) {
        std::fprintf(stderr, "pcpsim: cannot listen on 127.0.0.1:%d: %s\n", O.Port, std::strerror(errno));
        return 1;
    }
    socklen_t Size = sizeof At;
    // Reads the bound address back into At, because with port 0 the kernel picks the port during
    // bind and At would still hold 0.
    getsockname(Listener, reinterpret_cast<sockaddr*>(&At), &Size);
    std::printf("%s127.0.0.1:%u\n", Scheme.c_str(), ntohs(At.sin_port));
    // Standard output to a pipe is buffered in full, so without the flush a program waiting for
    // the address would see nothing while the loop runs.
    std::fflush(stdout);

    uint64_t Calls = 0;
    while (!Stopping()) {
        pollfd P[2] = {{SignalFd(), POLLIN, 0}, {Listener, POLLIN, 0}};
        // Waits without a time limit. After EINTR, revents still holds the zeros set above, so the
        // next line goes back to the loop test.
        if (poll(P, 2, -1) < 0 && errno != EINTR) break;
        // A wake from the signal descriptor alone ends up here too, and Stopping() then decides
        // whether the loop goes on.
        if (!(P[1].revents & POLLIN)) continue;
        const int Client = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (Client < 0) continue;
        // Passes the count before raising it, so the first connection is call 0. A failed accept
        // has used up no number.
        Serve(Calls++, Client);
        // The loop owns Client, so Serve must leave it open: after a close in there, this one
        // could hit a descriptor that has since been reused.
        close(Client);
    }
    close(Listener);
    return 0;
}

}  // namespace Pcpsim
