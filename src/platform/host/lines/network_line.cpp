// A network serial port as the line: a telnet connection with the COM port
// option, as ser2net and pcpsim serve it.
//
// Nothing here waits for the server's answer to a command: some servers never
// acknowledge SET-CONTROL (ser2net on a device without modem lines), and a
// line that stalled on that would stall the program.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "hosted/net/rfc2217.h"
#include "platform/host/lines/lines.h"
#include "platform/host/lines/tx_queue.h"

namespace Host::Lines {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto ConnectPatience = std::chrono::seconds(5);
constexpr auto HangUpPatience = std::chrono::milliseconds(200);
// Every modem input and every change of one.
constexpr uint8_t ModemStateMask = 0xFF;
// An option that keeps being asked for gets no more answers than this.
constexpr uint8_t MaxAnswers = 4;
// What one Receive reads at most: a data byte takes one byte of it or
// more, so no more data comes of it than a Receive may give.
constexpr size_t ReadSize = LineDevice::ReceiveMost;

int RemainingMs(Clock::time_point Deadline) {
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    return Left > 0 ? int(Left) : 0;
}

uint8_t ParityCode(char Parity) {
    switch (Parity) {
        case 'O': return Rfc2217::ParityOdd;
        case 'E': return Rfc2217::ParityEven;
        case 'M': return Rfc2217::ParityMark;
        case 'S': return Rfc2217::ParitySpace;
        default: return Rfc2217::ParityNone;
    }
}

class NetworkLine final : public LineDevice {
public:
    NetworkLine(int Fd, bool Local, std::string Label) : Fd_(Fd), Local_(Local), Label_(std::move(Label)) {
        Decoder_.OnData = [this](uint8_t Byte) {
            if (Into_) Into_->push_back(char(Byte));
        };
        Decoder_.OnOption = [this](uint8_t Verb, uint8_t Option) { Negotiate(Verb, Option); };
        Decoder_.OnCommand = [this](uint8_t Command, std::string_view Value) {
            if (Command == Rfc2217::ServerOffset + Rfc2217::NotifyModemState && !Value.empty())
                ModemState_ = uint8_t(Value[0]);
        };
        // Said once: a server that sends one broken frame sends many.
        Decoder_.OnMalformed = [this] {
            if (Warned_) return;
            Warned_ = true;
            std::fprintf(stderr,
                         "ringmate: %s: the server sent a malformed subnegotiation (over %zu bytes); "
                         "such frames are dropped\n",
                         Label_.c_str(), Rfc2217::Decoder::MaxSubnegotiation);
        };

        std::string Hello;
        Rfc2217::AppendOption(Hello, Rfc2217::Will, Rfc2217::OptionComPort);
        Rfc2217::AppendOption(Hello, Rfc2217::Do, Rfc2217::OptionBinary);
        Rfc2217::AppendOption(Hello, Rfc2217::Will, Rfc2217::OptionBinary);
        Rfc2217::AppendCommand(Hello, Rfc2217::SetModemStateMask, ModemStateMask);
        Asked(LocalAsked_, Rfc2217::OptionComPort);
        Asked(LocalAsked_, Rfc2217::OptionBinary);
        Asked(RemoteAsked_, Rfc2217::OptionBinary);
        Send(Hello);
        Flush();
    }

    ~NetworkLine() override {
        Flush();
        close(Fd_);
    }

    int Fd() const override { return Fd_; }

    // One read a call, however much more waits: a server that streams
    // commands carrying no data (IAC NOP forever) must not keep the line
    // side reading while the rest of the program waits for its turn.
    bool Receive(std::string& Data) override {
        if (Gone_) return false;
        Into_ = &Data;
        char Buffer[ReadSize];
        ssize_t Count;
        do Count = recv(Fd_, Buffer, sizeof Buffer, 0);
        while (Count < 0 && errno == EINTR);
        Filled_ = Count == static_cast<ssize_t>(sizeof Buffer);
        if (Count > 0) {
            Decoder_.Feed(std::string_view(Buffer, size_t(Count)));
        } else if (Count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // Closed or reset: the call is over.
            Gone_ = true;
            Out_.Clear();
        }
        Into_ = nullptr;
        Flush();  // the answers to what came
        return !Gone_;
    }

    void Transmit(std::string_view Data) override {
        if (Gone_) return;
        // Only whole bytes go in: half of a doubled 0xFF would be a command.
        size_t Room = Out_.Size() < TxQueue::Limit ? TxQueue::Limit - Out_.Size() : 0;
        std::string Wire;
        Wire.reserve(Data.size() + 8);
        for (char Byte : Data) {
            size_t Width = uint8_t(Byte) == Rfc2217::Iac ? 2 : 1;
            if (Wire.size() + Width > Room) break;
            Rfc2217::AppendData(Wire, std::string_view(&Byte, 1));
        }
        Send(Wire);
        Flush();
    }

    bool ReadFilled() const override { return Filled_; }

    bool WantsWrite() const override { return !Gone_ && !Out_.Empty(); }

    void Flush() override {
        if (Gone_) return;
        Out_.Drain(
            [this](const char* Bytes, size_t Count) { return long(send(Fd_, Bytes, Count, MSG_NOSIGNAL)); });
    }

    // The server's port takes the frame in the recommended order, and only
    // what changed goes out.
    void SetFormat(const LineFormat& Format) override {
        std::string Frames;
        if (Format.Baud != 0 && (!Sent_ || Sent_->Baud != Format.Baud))
            Rfc2217::AppendBaudRate(Frames, Rfc2217::SetBaudRate, Format.Baud);
        if (!Sent_ || Sent_->DataBits != Format.DataBits)
            Rfc2217::AppendCommand(Frames, Rfc2217::SetDataSize, Format.DataBits);
        if (!Sent_ || Sent_->Parity != Format.Parity)
            Rfc2217::AppendCommand(Frames, Rfc2217::SetParity, ParityCode(Format.Parity));
        // Two stop bits with five data bits are 1.5 on the wire; the server's
        // UART does that by itself, as the PC's does.
        if (!Sent_ || Sent_->StopBits != Format.StopBits)
            Rfc2217::AppendCommand(Frames, Rfc2217::SetStopSize,
                                   Format.StopBits >= 2 ? Rfc2217::StopTwo : Rfc2217::StopOne);
        Sent_ = Format;
        if (Frames.empty()) return;
        Send(Frames);
        Flush();
    }

    // The first call states both lines, since what the server's port has is
    // only a guess; after that only the line that changed.
    void SetControl(bool Dtr, bool Rts) override {
        std::string Frames;
        if (!ControlSent_ || Dtr != Dtr_)
            Rfc2217::AppendCommand(Frames, Rfc2217::SetControl, Dtr ? Rfc2217::ControlDtrOn : Rfc2217::ControlDtrOff);
        if (!ControlSent_ || Rts != Rts_)
            Rfc2217::AppendCommand(Frames, Rfc2217::SetControl, Rts ? Rfc2217::ControlRtsOn : Rfc2217::ControlRtsOff);
        ControlSent_ = true;
        Dtr_ = Dtr;
        Rts_ = Rts;
        if (Frames.empty()) return;
        Send(Frames);
        Flush();
    }

    LineInputs Inputs() override {
        LineInputs Now;
        Now.Cts = (ModemState_ & Rfc2217::StateCts) != 0;
        Now.Dsr = (ModemState_ & Rfc2217::StateDsr) != 0;
        Now.Ri = (ModemState_ & Rfc2217::StateRi) != 0;
        Now.Dcd = (ModemState_ & Rfc2217::StateDcd) != 0;
        if (Local_) Now.Cts = Now.Dsr = Now.Dcd = true;
        if (Gone_) Now.Dcd = false;
        return Now;
    }

    // Unknown until the server says; its port usually has them up, since
    // opening a serial device raises them.
    void InitialControl(bool& Dtr, bool& Rts) const override { Dtr = Rts = true; }

    // Nothing to send: closing the connection leaves the server's port as it
    // is (ser2net's hangup-when-done is false unless configured).
    void KeepCallOnClose() override {}

    void HangUp() override {
        if (Gone_) return;
        std::string Frames;
        Rfc2217::AppendCommand(Frames, Rfc2217::SetControl, Rfc2217::ControlDtrOff);
        Rfc2217::AppendCommand(Frames, Rfc2217::SetControl, Rfc2217::ControlRtsOff);
        ControlSent_ = true;
        Dtr_ = Rts_ = false;
        Send(Frames);
        // The close usually follows at once; give the socket a moment to take
        // the frames so the hang-up is not lost with the connection.
        auto Deadline = Clock::now() + HangUpPatience;
        Flush();
        while (WantsWrite()) {
            int Left = RemainingMs(Deadline);
            if (Left == 0) break;
            pollfd P{Fd_, POLLOUT, 0};
            if (poll(&P, 1, Left) < 0 && errno != EINTR) break;
            Flush();
        }
    }

private:
    using OptionFlags = std::array<bool, 256>;

    static void Asked(OptionFlags& Flags, uint8_t Option) { Flags[Option] = true; }

    static bool WeOffer(uint8_t Option) {
        return Option == Rfc2217::OptionComPort || Option == Rfc2217::OptionBinary ||
               Option == Rfc2217::OptionSuppressGoAhead;
    }
    static bool WeAccept(uint8_t Option) {
        return Option == Rfc2217::OptionBinary || Option == Rfc2217::OptionSuppressGoAhead;
    }

    // Answers only a change of state, never an acknowledgement, so two ends
    // cannot keep answering each other.
    void Negotiate(uint8_t Verb, uint8_t Option) {
        bool Ours = Verb == Rfc2217::Do || Verb == Rfc2217::Dont;
        bool Yes = Verb == Rfc2217::Do || Verb == Rfc2217::Will;
        bool& On = Ours ? LocalOn_[Option] : RemoteOn_[Option];
        bool& Pending = Ours ? LocalAsked_[Option] : RemoteAsked_[Option];
        bool Wanted = Ours ? WeOffer(Option) : WeAccept(Option);
        if (Pending) {
            // The answer to our own request.
            Pending = false;
            On = Yes;
            return;
        }
        if (Yes == On) return;
        if (Yes && !Wanted) {
            // Refused once is refused: a repeated request gets no answer.
            bool& Refused = Ours ? LocalRefused_[Option] : RemoteRefused_[Option];
            if (!Refused) Answer(Ours ? Rfc2217::Wont : Rfc2217::Dont, Option);
            Refused = true;
            return;
        }
        On = Yes;
        if (Ours)
            Answer(Yes ? Rfc2217::Will : Rfc2217::Wont, Option);
        else
            Answer(Yes ? Rfc2217::Do : Rfc2217::Dont, Option);
    }

    void Answer(uint8_t Verb, uint8_t Option) {
        if (Answers_[Option] >= MaxAnswers) return;
        ++Answers_[Option];
        std::string Frame;
        Rfc2217::AppendOption(Frame, Verb, Option);
        Send(Frame);
    }

    void Send(std::string_view Bytes) { Out_.Append(Bytes, true); }

    int Fd_;
    bool Local_;
    std::string Label_;
    bool Gone_ = false;
    bool Filled_ = false;
    bool Warned_ = false;
    Rfc2217::Decoder Decoder_;
    std::string* Into_ = nullptr;  // where received data goes during Receive
    uint8_t ModemState_ = 0;       // all off until the server tells
    std::optional<LineFormat> Sent_;
    bool ControlSent_ = false;
    bool Dtr_ = true, Rts_ = true;
    OptionFlags LocalOn_{}, RemoteOn_{}, LocalAsked_{}, RemoteAsked_{}, LocalRefused_{}, RemoteRefused_{};
    std::array<uint8_t, 256> Answers_{};
    TxQueue Out_;
};

// Gives a connected non-blocking socket, or -1 with the errno of the last try.
int Connect(const addrinfo* Address, Clock::time_point Deadline, int& Error) {
    int Fd = socket(Address->ai_family, Address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, Address->ai_protocol);
    if (Fd < 0) {
        Error = errno;
        return -1;
    }
    if (connect(Fd, Address->ai_addr, Address->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            Error = errno;
            close(Fd);
            return -1;
        }
        for (;;) {
            pollfd P{Fd, POLLOUT, 0};
            int Ready = poll(&P, 1, RemainingMs(Deadline));
            if (Ready < 0 && errno == EINTR) continue;
            if (Ready <= 0) {
                Error = Ready == 0 ? ETIMEDOUT : errno;
                close(Fd);
                return -1;
            }
            break;
        }
        int Result = 0;
        socklen_t Size = sizeof Result;
        if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Result, &Size) != 0) Result = errno;
        if (Result != 0) {
            Error = Result;
            close(Fd);
            return -1;
        }
    }
    int On = 1;
    // Keystrokes and modem commands go out as they come, not in batches.
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    setsockopt(Fd, SOL_SOCKET, SO_KEEPALIVE, &On, sizeof On);
    return Fd;
}

}  // namespace

std::unique_ptr<LineDevice> OpenNetworkLine(const std::string& HostName, const std::string& Port,
                                            const std::string& Label, bool Local, std::string& Reason) {
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* Found = nullptr;
    int Lookup = getaddrinfo(HostName.c_str(), Port.c_str(), &Hints, &Found);
    if (Lookup != 0) {
        Reason = Label + ": " + (Lookup == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(Lookup));
        return nullptr;
    }
    auto Deadline = Clock::now() + ConnectPatience;
    int Error = ECONNREFUSED;
    int Fd = -1;
    for (const addrinfo* Address = Found; Address && Fd < 0; Address = Address->ai_next)
        Fd = Connect(Address, Deadline, Error);
    freeaddrinfo(Found);
    if (Fd < 0) {
        Reason = Label + ": " + std::strerror(Error);
        return nullptr;
    }
    return std::make_unique<NetworkLine>(Fd, Local, Label);
}

}  // namespace Host::Lines
