/*
 * Opens, writes to and drains one loopback TCP connection for a test. The descriptor ConnectTo
 * returns is all that links the calls: the caller passes it to Put and ReadToClose and has to
 * close it, since neither does. Failures come back as values (-1, false, or Closed left false), so
 * the test decides what they mean.
 */
#include "harness/pcpsim/tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "harness/pcpsim/millis.h"

namespace PcpsimTest {

int ConnectTo(const std::string& Address, int Window) {
    const std::string Host = "127.0.0.1:";
    if (Address.rfind(Host, 0) != 0) return -1;
    sockaddr_in At{};
    At.sin_family = AF_INET;
    At.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    At.sin_port = htons(static_cast<uint16_t>(std::atoi(Address.c_str() + Host.size())));
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return -1;
    // Each write its own segment as far as the system allows, as DOSBox
    // sends its line states at once.
    const int One = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    if (Window > 0 && setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &Window, sizeof Window) != 0) {
        close(Fd);
        return -1;
    }
    if (connect(Fd, reinterpret_cast<sockaddr*>(&At), sizeof At) != 0) {
        close(Fd);
        return -1;
    }
    return Fd;
}

// A short write counts as failure and the remainder is not sent.
bool Put(int Fd, std::string_view Bytes) {
    return write(Fd, Bytes.data(), Bytes.size()) == static_cast<ssize_t>(Bytes.size());
}

Rest ReadToClose(int Fd, int Ms) {
    Rest R;
    // One deadline covers the whole read: each poll gets only the time left, so a peer that
    // trickles bytes cannot stretch it.
    const long long End = Millis() + Ms;
    for (;;) {
        const long long Left = End - Millis();
        if (Left <= 0) return R;
        pollfd P{Fd, POLLIN, 0};
        if (poll(&P, 1, static_cast<int>(Left)) <= 0) return R;
        char Buffer[512];
        const ssize_t N = read(Fd, Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) {
            // Only end of file counts as closed; a read error, such as a reset, returns the bytes
            // so far with Closed false.
            R.Closed = N == 0;
            return R;
        }
        R.Bytes.append(Buffer, static_cast<size_t>(N));
    }
}

}  // namespace PcpsimTest
