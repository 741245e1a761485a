// The ways onto the line that listen on TCP: every listener of the program
// (each of its own kind: modem, rfc2217, nullmodem) in the one loop, each
// connection a call, as many at once as --max-calls allows, until SIGINT or
// SIGTERM.
#pragma once

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sim/pcpsim/options.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

// One kind of line on a connection: how the peer's bytes become the
// program's bytes and modem lines, and how the far side's go back. The
// loop's one pump (see Listen) drives every kind alike.
class PeerLine {
public:
    virtual ~PeerLine() = default;
    virtual Call& Line() = 0;
    // The line's first words (a negotiation, the modem's lines) and the
    // far side's start.
    virtual void Begin() = 0;
    // What the peer sent, in whatever pieces the socket gave it.
    virtual void Feed(std::string_view Bytes) = 0;
    // What waits to go to the peer; Flush writes what the socket takes,
    // false once a write failed for good.
    virtual bool Waiting() const = 0;
    virtual bool Flush() = 0;
    virtual bool Failed() const { return false; }
    // The far side ended the call, and the connection goes with it: the last
    // bytes out, then a close that waits a moment for the peer's.
    virtual bool Ended() const { return false; }
    // When the outbox gives up on a write it must finish (-1: no such wait).
    virtual Sim::Time GivesUpAt() const { return -1; }
};

// A new call's line of a kind, on a connection that does not block.
std::unique_ptr<PeerLine> ModemLine(const Options& O, uint64_t Index, int Fd);
std::unique_ptr<PeerLine> Rfc2217Line(const Options& O, uint64_t Index, int Fd);
std::unique_ptr<PeerLine> NullModemLine(const Options& O, uint64_t Index, int Fd);

// Opens a listener of L's kind on the loop (port 0: any free one) and gives
// the line to print for it, or "" after telling why on standard error. O is
// the far side every call of it plays (its mode is L's).
std::string Listen(const Options& O, const Options::Listener& L, bool Named);
// Ends every call in progress and closes the listeners, once the loop is done.
void CloseListeners();

// Calls given out so far, on every line: the next call's index.
uint64_t TakeCallIndex();

// Whether Host is a numeric loopback address (127.0.0.0/8, ::1).
bool IsLoopback(const std::string& Host);

// The peer's address, "ADDRESS:PORT" ("[V6]:PORT"), or "?" when it has none.
std::string PeerName(int Fd);

// Reads what the peer sent, no more than the call has room for; false once
// the peer has closed. A peer that closes while there is no room has gone
// with the call: nobody is left to take what it still had in flight.
template <class Feeder>
bool TakeFromPeer(int Fd, uint32_t Events, size_t Room, Feeder&& Feed) {
    if (!(Events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))) return true;
    if (Room == 0) return !(Events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP));
    char Buffer[1024];
    const ssize_t N = read(Fd, Buffer, std::min(sizeof Buffer, Room));
    if (N > 0) Feed(std::string_view(Buffer, static_cast<size_t>(N)));
    return N > 0 || (N < 0 && (errno == EINTR || errno == EAGAIN));
}

}  // namespace Pcpsim
