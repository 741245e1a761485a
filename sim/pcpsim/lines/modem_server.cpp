// The network behind DOSBox's soft modem. DOSBox's modem has the command
// side: it answers the script's AT lines, and its dial to 127.0.0.1:PORT
// opens a connection here. So each connection is a call already through to
// the network node, plain 8-bit bytes both ways, and the far side's end of
// the call (its carrier going) is a close, which DOSBox's modem reports as
// NO CARRIER.
#include <string>

#include "sim/pcpsim/lines/tcp_server.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

namespace {

class Connection : public PeerLine {
public:
    Connection(const Options& O, uint64_t Index, int Fd)
        : Fd_(Fd), Line_(O, Index, {[this](const std::string& Bytes) { Out_.Put(Fd_, Bytes); },
                                    [this](const Sim::ModemInputs& In) { Carrier(In.Dcd); }, true,
                                    [this] { return Out_.Size(); }, PeerName(Fd), "modem"}) {}

    Call& Line() override { return Line_; }
    void Begin() override { Line_.Begin(); }
    // Bytes after the end of the call belong to no call.
    void Feed(std::string_view Bytes) override {
        for (size_t I = 0; I < Bytes.size() && !Ended_; ++I) Line_.Byte(static_cast<uint8_t>(Bytes[I]));
    }
    bool Waiting() const override { return Out_.Waiting(); }
    bool Flush() override { return Out_.Flush(Fd_); }
    bool Ended() const override { return Ended_; }

private:
    void Carrier(bool On) {
        if (Carrier_ && !On) Ended_ = true;
        Carrier_ = On;
    }

    int Fd_;
    Outbox Out_;
    Call Line_;
    bool Carrier_ = false;
    bool Ended_ = false;
};

}  // namespace

std::unique_ptr<PeerLine> ModemLine(const Options& O, uint64_t Index, int Fd) {
    return std::make_unique<Connection>(O, Index, Fd);
}

}  // namespace Pcpsim
