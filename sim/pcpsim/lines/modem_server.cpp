// The network behind DOSBox's soft modem. DOSBox's modem has the command
// side: it answers the script's AT lines, and its dial to 127.0.0.1:PORT
// opens a connection here. So each connection is a call already through to
// the network node, plain 8-bit bytes both ways, and the far side's end of
// the call (its carrier going) is a close, which DOSBox's modem reports as
// NO CARRIER.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "sim/pcpsim/lines/tcp_server.h"
#include "sim/pcpsim/modes.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

namespace {

// How long a call the far side ended may take to get its last bytes out and
// see DOSBox close its end; after that pcpsim closes anyway.
constexpr int ClosingMs = 5000;

class Connection {
public:
    Connection(const Options& O, uint64_t Index, int Fd)
        : Fd_(Fd), Line_(O, Index, {[this](const std::string& Bytes) { Out_.Put(Fd_, Bytes); },
                                    [this](const Sim::ModemInputs& In) { Carrier(In.Dcd); }, true,
                                    [this] { return Out_.Size(); },
                                    PeerName(Fd)}) {}

    void Serve() {
        Log("line.open");
        Line_.Begin();
        bool Open = true;
        while (Open && !Ended_ && !Stopping()) {
            const size_t Room = Line_.ProgramRoom();
            pollfd P[3] = {{SignalFd(), POLLIN, 0}, {Fd_, PeerEvents(Room, Out_.Waiting()), 0}, Line_.BoardPoll()};
            const int Ready = poll(P, 3, Line_.MillisecondsToWake());
            if (Ready < 0 && errno != EINTR) break;
            if (Ready > 0 && !Ended_) Line_.BoardReady(P[2].revents);
            if (Ready > 0) Open = TakeFromPeer(Fd_, P[1].revents, Room, [this](std::string_view Bytes) { Take(Bytes); });
            if (Open && !Ended_) Line_.RunDue();
            if (Out_.Waiting() && !Out_.Flush(Fd_)) Open = false;
        }
        if (Open && Ended_) Close();
        Line_.Finish();
        Log("line.close");
    }

private:
    void Carrier(bool On) {
        if (Carrier_ && !On) Ended_ = true;
        Carrier_ = On;
    }

    // Bytes after the end of the call belong to no call.
    void Take(std::string_view Bytes) {
        for (size_t I = 0; I < Bytes.size() && !Ended_; ++I) Line_.Byte(static_cast<uint8_t>(Bytes[I]));
    }

    // The far side's goodbye goes out whole before the close, and the close
    // waits for DOSBox's: a close with its bytes still unread would reset
    // the connection, and the reset may throw away what was sent.
    void Close() {
        const Sim::Time Until = Now() + ClosingMs * Sim::Millisecond;
        bool Shut = false;
        while (!Stopping()) {
            const Sim::Time Left = Until - Now();
            if (Left <= 0) return;
            if (!Shut && !Out_.Waiting()) {
                shutdown(Fd_, SHUT_WR);
                Shut = true;
            }
            pollfd P[2] = {{SignalFd(), POLLIN, 0},
                           {Fd_, static_cast<short>(POLLIN | (Out_.Waiting() ? POLLOUT : 0)), 0}};
            if (poll(P, 2, static_cast<int>((Left + Sim::Millisecond - 1) / Sim::Millisecond)) < 0 &&
                errno != EINTR)
                return;
            // Read and dropped: the call has ended.
            if (!TakeFromPeer(Fd_, P[1].revents, SIZE_MAX, [](std::string_view) {})) return;
            if (Out_.Waiting() && !Out_.Flush(Fd_)) return;
        }
    }

    int Fd_;
    Outbox Out_;
    Call Line_;
    bool Carrier_ = false;
    bool Ended_ = false;
};

}  // namespace

int ServeModem(const Options& O) {
    return ServeConnections(O, "", [&O](uint64_t Call, int Fd) {
        Connection C(O, Call, Fd);
        C.Serve();
    });
}

}  // namespace Pcpsim
