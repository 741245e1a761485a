// The ways onto the line that listen on the loopback interface: one
// connection at a time, each a call, until SIGINT or SIGTERM.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sim/pcpsim/options.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

// Listens on 127.0.0.1 at O.Port (0: any free port) and prints Scheme +
// "127.0.0.1:PORT" as the first line of standard output. Each connection,
// non-blocking, goes to Serve with the number of calls before it, and is
// closed once Serve returns. Gives 0 after a signal, 1 when it cannot listen.
int ServeConnections(const Options& O, const std::string& Scheme,
                     const std::function<void(uint64_t Call, int Fd)>& Serve);

// The peer's address, "ADDRESS:PORT" ("[V6]:PORT"), or "?" when it has none.
std::string PeerName(int Fd);

// One connection's call: what the peer sends goes to Feed, the far side's
// wakes run when due, and what waits in Out goes as the socket takes it;
// until the peer closes, a write fails for good or pcpsim is stopped.
template <class Outgoing, class Feeder>
void PumpConnection(int Fd, Call& Line, Outgoing& Out, Feeder&& Feed) {
    bool Open = true;
    while (Open && !Stopping()) {
        pollfd P[3] = {{SignalFd(), POLLIN, 0},
                       {Fd, static_cast<short>(POLLIN | (Out.Waiting() ? POLLOUT : 0)), 0},
                       Line.BoardPoll()};
        const int Ready = poll(P, 3, Line.MillisecondsToWake());
        if (Ready < 0 && errno != EINTR) break;
        if (Ready > 0) Line.BoardReady(P[2].revents);
        if (P[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char Buffer[1024];
            const ssize_t N = read(Fd, Buffer, sizeof Buffer);
            if (N > 0) Feed(std::string_view(Buffer, static_cast<size_t>(N)));
            else if (N == 0 || (errno != EINTR && errno != EAGAIN)) Open = false;
        }
        if (Open) Line.RunDue();
        if (Out.Waiting() && !Out.Flush(Fd)) Open = false;
    }
}

}  // namespace Pcpsim
