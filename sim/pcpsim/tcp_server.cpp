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

int ServeConnections(const Options& O, const std::string& Scheme,
                     const std::function<void(uint64_t Call, int Fd)>& Serve) {
    InstallSignals();
    const int Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int One = 1;
    sockaddr_in At{};
    At.sin_family = AF_INET;
    At.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    At.sin_port = htons(static_cast<uint16_t>(O.Port));
    if (Listener < 0 || setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One) != 0 ||
        bind(Listener, reinterpret_cast<sockaddr*>(&At), sizeof At) != 0 || listen(Listener, 4) != 0) {
        std::fprintf(stderr, "pcpsim: cannot listen on 127.0.0.1:%d: %s\n", O.Port, std::strerror(errno));
        return 1;
    }
    socklen_t Size = sizeof At;
    getsockname(Listener, reinterpret_cast<sockaddr*>(&At), &Size);
    std::printf("%s127.0.0.1:%u\n", Scheme.c_str(), ntohs(At.sin_port));
    std::fflush(stdout);

    uint64_t Calls = 0;
    while (!Stopping()) {
        pollfd P[2] = {{SignalFd(), POLLIN, 0}, {Listener, POLLIN, 0}};
        if (poll(P, 2, -1) < 0 && errno != EINTR) break;
        if (!(P[1].revents & POLLIN)) continue;
        const int Client = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (Client < 0) continue;
        Serve(Calls++, Client);
        close(Client);
    }
    close(Listener);
    return 0;
}

}  // namespace Pcpsim
