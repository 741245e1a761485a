// The ways onto the line that listen on the loopback interface: one
// connection at a time, each a call, until SIGINT or SIGTERM.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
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

// Whether Host is a numeric loopback address (127.0.0.0/8, ::1).
bool IsLoopback(const std::string& Host);

// The peer's address, "ADDRESS:PORT" ("[V6]:PORT"), or "?" when it has none.
std::string PeerName(int Fd);

// Reads what the peer sent, no more than the call has room for; false once
// the peer has closed. A peer that closes while there is no room has gone
// with the call: nobody is left to take what it still had in flight.
template <class Feeder>
bool TakeFromPeer(int Fd, short Events, size_t Room, Feeder&& Feed) {
    if (!(Events & (POLLIN | POLLHUP | POLLERR | POLLRDHUP))) return true;
    if (Room == 0) return !(Events & (POLLHUP | POLLERR | POLLRDHUP));
    char Buffer[1024];
    const ssize_t N = read(Fd, Buffer, std::min(sizeof Buffer, Room));
    if (N > 0) Feed(std::string_view(Buffer, static_cast<size_t>(N)));
    return N > 0 || (N < 0 && (errno == EINTR || errno == EAGAIN));
}

// What to wait for on the peer's connection: its bytes while there is room
// for them (else only its going away), and room to write while Out waits.
inline short PeerEvents(size_t Room, bool Waiting) {
    return static_cast<short>((Room > 0 ? POLLIN : POLLRDHUP) | (Waiting ? POLLOUT : 0));
}

// One connection's call: what the peer sends goes to Feed, the far side's
// wakes run when due, and what waits in Out goes as the socket takes it;
// until the peer closes, a write fails for good or pcpsim is stopped.
template <class Outgoing, class Feeder>
void PumpConnection(int Fd, Call& Line, Outgoing& Out, Feeder&& Feed) {
    bool Open = true;
    while (Open && !Stopping()) {
        const size_t Room = Line.ProgramRoom();
        pollfd P[3] = {{SignalFd(), POLLIN, 0}, {Fd, PeerEvents(Room, Out.Waiting()), 0}, Line.BoardPoll()};
        const int Ready = poll(P, 3, Line.MillisecondsToWake());
        if (Ready < 0 && errno != EINTR) break;
        if (Ready > 0) Line.BoardReady(P[2].revents);
        if (Ready > 0) Open = TakeFromPeer(Fd, P[1].revents, Room, Feed);
        if (Open) Line.RunDue();
        if (Out.Waiting() && !Out.Flush(Fd)) Open = false;
    }
}

}  // namespace Pcpsim
