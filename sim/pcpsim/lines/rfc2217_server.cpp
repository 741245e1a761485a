// The far side behind an RFC 2217 server: each connection a call, the modem
// lines carried both ways.
#include <string>

#include "hosted/net/rfc2217.h"
#include "sim/pcpsim/lines/tcp_server.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

namespace {

using namespace Rfc2217;

// What the client set, given back when it asks.
struct PortSettings {
    uint32_t Baud = 2400;
    uint8_t DataSize = 8, Parity = ParityNone, StopSize = StopOne;
};

// "2400 8N1": the frame as a serial terminal program shows it.
std::string FrameOf(const PortSettings& S) {
    static const char Parities[] = "?NOEMS";
    const char Parity = S.Parity < sizeof Parities - 1 ? Parities[S.Parity] : '?';
    const char* Stop = S.StopSize == StopTwo ? "2" : S.StopSize == StopOneAndHalf ? "1.5" : "1";
    return std::to_string(S.Baud) + " " + std::to_string(S.DataSize) + Parity + Stop;
}

uint8_t StateOf(const Sim::ModemInputs& In) {
    return static_cast<uint8_t>((In.Cts ? StateCts : 0) | (In.Dsr ? StateDsr : 0) | (In.Ri ? StateRi : 0) |
                                (In.Dcd ? StateDcd : 0));
}

class Connection : public PeerLine {
public:
    Connection(const Options& O, uint64_t Index, int Fd)
        : Fd_(Fd), Line_(O, Index, {[this](const std::string& Bytes) {
                                        std::string Framed;
                                        AppendData(Framed, Bytes);
                                        Out_.Put(Fd_, Framed);
                                    },
                                    [this](const Sim::ModemInputs& In) { Notify(In); }, true,
                                    [this] { return Out_.Size(); },
                                    PeerName(Fd), "rfc2217"}) {
        Codec_.OnData = [this](uint8_t B) { Line_.Byte(B); };
        Codec_.OnOption = [this](uint8_t Verb, uint8_t Option) { Negotiate(Verb, Option); };
        Codec_.OnCommand = [this](uint8_t Command, std::string_view Value) { Port(Command, Value); };
    }

    Call& Line() override { return Line_; }
    // A client that leaves keeps its lines as they were (as ser2net's port
    // does): a call left up shows as a close with DTR still up.
    void Begin() override {
        std::string Hello;
        AppendOption(Hello, Do, OptionComPort);
        AppendOption(Hello, Will, OptionBinary);
        AppendOption(Hello, Do, OptionBinary);
        AppendOption(Hello, Will, OptionSuppressGoAhead);
        Out_.Put(Fd_, Hello);
        Line_.SetLineSpeed(static_cast<long>(Settings_.Baud));
        Line_.Begin();
    }
    void Feed(std::string_view Bytes) override { Codec_.Feed(Bytes); }
    bool Waiting() const override { return Out_.Waiting(); }
    bool Flush() override { return Out_.Flush(Fd_); }

private:
    void Send(const std::string& Bytes) { Out_.Put(Fd_, Bytes); }

    void Notify(const Sim::ModemInputs& In) {
        const uint8_t Now = StateOf(In);
        const uint8_t Changed = Now ^ State_;
        const uint8_t Deltas = static_cast<uint8_t>((Changed & StateCts ? StateDeltaCts : 0) |
                                                    (Changed & StateDsr ? StateDeltaDsr : 0) |
                                                    (Changed & StateDcd ? StateDeltaDcd : 0));
        State_ = Now;
        std::string Frame;
        AppendCommand(Frame, ServerOffset + NotifyModemState, static_cast<uint8_t>(Now | Deltas));
        Send(Frame);
    }

    // Options this server takes: COM-PORT and BINARY from the client, BINARY
    // and SGA from itself. Anything else is refused.
    void Negotiate(uint8_t Verb, uint8_t Option) {
        std::string Reply;
        if (Verb == Will) {
            if (Option == OptionComPort) {
                if (!ComPortAnswered_) AppendOption(Reply, Do, Option);
                ComPortAnswered_ = true;
            } else if (Option != OptionBinary) {
                AppendOption(Reply, Dont, Option);
            }
        } else if (Verb == Do) {
            if (Option != OptionBinary && Option != OptionSuppressGoAhead) AppendOption(Reply, Wont, Option);
        }
        // WONT and DONT need no answer: nothing here insists on an option.
        if (!Reply.empty()) Send(Reply);
    }

    void Port(uint8_t Command, std::string_view Value) {
        std::string Reply;
        const uint8_t Answer = ServerOffset + Command;
        const uint8_t First = Value.empty() ? 0 : static_cast<uint8_t>(Value[0]);
        // A setting answered with the value now in force; 0 only asks.
        auto Setting = [&](uint8_t& Field) {
            if (First != 0) Field = First;
            AppendCommand(Reply, Answer, Field);
        };
        switch (Command) {
        case SetBaudRate:
            if (const uint32_t Baud = BaudRateOf(Value)) {
                Settings_.Baud = Baud;
                Line_.SetLineSpeed(static_cast<long>(Baud));
            }
            AppendBaudRate(Reply, Answer, Settings_.Baud);
            break;
        case SetDataSize: Setting(Settings_.DataSize); break;
        case SetParity: Setting(Settings_.Parity); break;
        case SetStopSize: Setting(Settings_.StopSize); break;
        case SetControl: AppendCommand(Reply, Answer, Control(First)); break;
        case SetModemStateMask:
            AppendCommand(Reply, Answer, First);
            AppendCommand(Reply, ServerOffset + NotifyModemState, State_);
            break;
        case SetLineStateMask:
        case PurgeData: AppendCommand(Reply, Answer, First); break;
        default: return;  // nothing this server knows to answer
        }
        Send(Reply);
        // The frame the client asked for, each time it is different.
        const std::string Frame = FrameOf(Settings_);
        if (Command >= SetBaudRate && Command <= SetStopSize && Frame != LoggedFrame_) {
            LoggedFrame_ = Frame;
            Log("line.format " + Frame);
        }
    }

    // SET-CONTROL: the modem lines the client drives, and the questions about
    // them (7 DTR, 10 RTS, 0 flow control).
    uint8_t Control(uint8_t Value) {
        switch (Value) {
        case ControlDtrOn:
        case ControlDtrOff: Line_.ModemControl(Value == ControlDtrOn, Line_.Rts()); return Value;
        case ControlRtsOn:
        case ControlRtsOff: Line_.ModemControl(Line_.Dtr(), Value == ControlRtsOn); return Value;
        case 0: return 1;  // no flow control
        case 7: return Line_.Dtr() ? ControlDtrOn : ControlDtrOff;
        case 10: return Line_.Rts() ? ControlRtsOn : ControlRtsOff;
        default: return Value;
        }
    }

    int Fd_;
    Outbox Out_;
    Call Line_;
    Decoder Codec_;
    PortSettings Settings_;
    uint8_t State_ = 0;
    bool ComPortAnswered_ = false;
    std::string LoggedFrame_;
};

}  // namespace

std::unique_ptr<PeerLine> Rfc2217Line(const Options& O, uint64_t Index, int Fd) {
    return std::make_unique<Connection>(O, Index, Fd);
}

}  // namespace Pcpsim
