/*
 * Runs a loopback TCP peer that takes one connection and then floods it, repeats a telnet request
 * or stays silent. The constructor has the socket listening before it starts the thread, so the
 * port is known at once. Play accepts and hands the socket to Send, whose loops run until the stop
 * flag is set or the connection fails. The threads share only atomics: the descriptor, the flag
 * and the byte count.
 */
#include "harness/pcpsim/board_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness/pcpsim/millis.h"

namespace PcpsimTest {

HostileBoard::HostileBoard(Does What) : What_(What) {
    Listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small window, fixed: what the board leaves unread stays with the
    // sender, not in a receive buffer the system would let grow to megabytes.
    const int Window = SmallWindow;
    setsockopt(Listener_, SOL_SOCKET, SO_RCVBUF, &Window, sizeof Window);
    // The port stays 0, so bind picks a free one and getsockname reads it back for Entry.
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Listener_, reinterpret_cast<sockaddr*>(&A), sizeof A);
    listen(Listener_, 4);
    socklen_t L = sizeof A;
    getsockname(Listener_, reinterpret_cast<sockaddr*>(&A), &L);
    Port_ = ntohs(A.sin_port);
    Thread_ = std::thread([this] { Play(); });
}

HostileBoard::~HostileBoard() {
    Stop_ = true;
    if (Thread_.joinable()) Thread_.join();
    // Closed only after the join, so no thread is still sending on the descriptor.
    if (Fd_ >= 0) close(Fd_);
    close(Listener_);
}

std::string HostileBoard::Entry(const std::string& Protocol) const {
    return "NYNYC 5551212 127.0.0.1:" + std::to_string(Port_) + " " + Protocol + "\n";
}

bool HostileBoard::Connected(int Ms) {
    const long long End = Millis() + Ms;
    while (Fd_ < 0 && Millis() < End) usleep(5000);
    return Fd_ >= 0;
}

uint64_t HostileBoard::StopSending() {
    // Joining first makes the count final: Play joins its helpers before it ends.
    Stop_ = true;
    if (Thread_.joinable()) Thread_.join();
    return Sent_;
}

void HostileBoard::Play() {
    int Fd = -1;
    while (Fd < 0 && !Stop_) {
        pollfd P{Listener_, POLLIN, 0};
        if (poll(&P, 1, 20) > 0) Fd = accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    if (Fd < 0) return;
    Fd_ = Fd;
    if (What_ == Does::Listens) return;
    if (What_ == Does::FloodsHard)
        for (std::thread& T : Helpers_) T = std::thread([this, Fd] { Send(Fd); });
    Send(Fd);
    for (std::thread& T : Helpers_)
        if (T.joinable()) T.join();
}

void HostileBoard::Send(int Fd) {
    // Whole periods of the flood, one more than is sent at once, so a write
    // can start at any place in the period; the requests, whole.
    std::string Pattern;
    const bool Flood = What_ != Does::AsksOptions;
    const size_t Period = Flood ? 251 : 3;
    for (size_t I = 0; I < Period * 257; ++I) Pattern += Flood ? FloodByte(I) : "\xff\xfd\x18"[I % 3];
    // A start offset of at most 250 plus 251 * 256 = 64256 bytes ends at 64506, inside the 64507
    // bytes built.
    const size_t Once = Period * 256;
    uint64_t At = 0;
    while (!Stop_) {
        const ssize_t N = send(Fd, Pattern.data() + At % Period, Once, MSG_NOSIGNAL);
        if (N > 0) {
            // A short write resumes in step: after 300 bytes the next starts at 300 % 251 = 49.
            At += static_cast<uint64_t>(N);
            Sent_ += static_cast<uint64_t>(N);
            continue;
        }
        if (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;  // gone
        pollfd P{Fd, POLLOUT, 0};
        // The 20 ms limit lets the loop notice Stop_ even when the reader takes nothing.
        poll(&P, 1, 20);
    }
}

long ResidentKb(int Pid) {
    std::FILE* F = std::fopen(("/proc/" + std::to_string(Pid) + "/status").c_str(), "r");
    if (!F) return -1;
    char Line[256];
    long Kb = -1;
    while (std::fgets(Line, sizeof Line, F))
        if (std::strncmp(Line, "VmRSS:", 6) == 0) Kb = std::atol(Line + 6);
    std::fclose(F);
    return Kb;
}

}  // namespace PcpsimTest
