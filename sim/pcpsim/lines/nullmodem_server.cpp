// The far side on DOSBox's null-modem line (serial1=nullmodem
// server:127.0.0.1 port:N usedtr:1 transparent:0): DOSBox connects here once
// the DOS program raises DTR, and pcpsim plays the whole far side, local
// modem included, as on a pseudo-terminal. DTR and RTS come in as line
// states, CTS and DSR go out as line states; DCD has no place in the
// protocol, and DOSBox holds it on.
#include <optional>
#include <string>

#include "sim/pcpsim/lines/nullmodem_codec.h"
#include "sim/pcpsim/lines/pair_outbox.h"
#include "sim/pcpsim/lines/tcp_server.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

namespace {

class Connection : public PeerLine {
public:
    Connection(const Options& O, uint64_t Index, int Fd)
        : Fd_(Fd), Line_(O, Index, {[this](const std::string& Bytes) {
                                        std::string Encoded;
                                        NullModem::AppendData(Encoded, Bytes);
                                        Out_.Put(Fd_, Encoded);
                                    },
                                    [this](const Sim::ModemInputs& In) { Notify(In); },
                                    // DOSBox holds DCD on: a real board's close takes the user
                                    // back to the node's prompt.
                                    false, [this] { return Out_.Size(); }, PeerName(Fd), "nullmodem"}) {
        Codec_.OnData = [this](uint8_t B) { Line_.Byte(B); };
        Codec_.OnLines = [this](bool Dtr, bool Rts) { Line_.ModemControl(Dtr, Rts); };
    }

    Call& Line() override { return Line_; }
    // The local modem's CTS and DSR go out at once, as its first act.
    // DOSBox's line falls with the connection: its CTS and DSR go, and the
    // local modem goes with this call.
    void Begin() override { Line_.Begin(); }
    void Feed(std::string_view Bytes) override { Codec_.Feed(Bytes); }
    bool Waiting() const override { return Out_.Waiting(); }
    bool Flush() override { return Out_.Flush(Fd_); }
    bool Failed() const override { return Out_.Failed(); }
    Sim::Time GivesUpAt() const override { return Out_.GivesUpAt(); }

private:
    // DCD and RI do not travel, so a change of carrier alone says nothing new.
    void Notify(const Sim::ModemInputs& In) {
        const uint8_t State = NullModem::StateOf(In);
        if (Sent_ == State) return;
        Sent_ = State;
        std::string Encoded;
        NullModem::AppendState(Encoded, State);
        Out_.Put(Fd_, Encoded);
    }

    int Fd_;
    PairOutbox Out_;
    Call Line_;
    NullModem::Decoder Codec_;
    std::optional<uint8_t> Sent_;
};

}  // namespace

std::unique_ptr<PeerLine> NullModemLine(const Options& O, uint64_t Index, int Fd) {
    return std::make_unique<Connection>(O, Index, Fd);
}

}  // namespace Pcpsim
