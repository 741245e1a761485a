// The network line against a small server in the test, on the loopback: the
// server decodes what the line sends and answers with bytes of its choosing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hosted/net/rfc2217.h"
#include "platform/host/line_device.h"

namespace {

using Host::LineDevice;
using Host::LineFormat;
using Host::LineInputs;
namespace T = Rfc2217;

// A bound on each wait so a broken line fails the test instead of hanging it.
constexpr int PatienceMs = 5000;

std::string Bytes(std::initializer_list<int> List) {
    std::string Out;
    for (int B : List) Out.push_back(char(B));
    return Out;
}

using Option = std::pair<uint8_t, uint8_t>;        // verb, option
using Command = std::pair<uint8_t, std::string>;  // command, value

class FakeServer {
public:
    FakeServer() {
        Listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(Listener_, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
        listen(Listener_, 1);
        socklen_t Size = sizeof Address;
        getsockname(Listener_, reinterpret_cast<sockaddr*>(&Address), &Size);
        Port_ = ntohs(Address.sin_port);
        Decoder_.OnData = [this](uint8_t B) { Data.push_back(char(B)); };
        Decoder_.OnOption = [this](uint8_t Verb, uint8_t Opt) { Options.emplace_back(Verb, Opt); };
        Decoder_.OnCommand = [this](uint8_t Cmd, std::string_view Value) { Commands.emplace_back(Cmd, Value); };
    }
    ~FakeServer() {
        Close();
        close(Listener_);
    }

    std::string Name(const char* Suffix = "") const {
        return "rfc2217://127.0.0.1:" + std::to_string(Port_) + Suffix;
    }

    bool Accept() {
        pollfd P{Listener_, POLLIN, 0};
        if (poll(&P, 1, PatienceMs) != 1) return false;
        Peer_ = accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return Peer_ >= 0;
    }

    // Reads what the line sends until Done says so (or patience runs out).
    void ReadUntil(const std::function<bool()>& Done) {
        for (int Round = 0; !Done() && Round < PatienceMs / 10; ++Round) {
            pollfd P{Peer_, POLLIN, 0};
            if (poll(&P, 1, 10) != 1) continue;
            char Buffer[65536];
            ssize_t N = recv(Peer_, Buffer, sizeof Buffer, 0);
            if (N <= 0) return;
            Raw.append(Buffer, size_t(N));
            Decoder_.Feed(std::string_view(Buffer, size_t(N)));
        }
    }
    void ReadCommands(size_t Count) {
        ReadUntil([&] { return Commands.size() >= Count; });
    }

    void Send(const std::string& Wire) { ASSERT_EQ(send(Peer_, Wire.data(), Wire.size(), MSG_NOSIGNAL), ssize_t(Wire.size())); }
    void Notify(uint8_t State) {
        std::string Frame;
        T::AppendCommand(Frame, T::ServerOffset + T::NotifyModemState, State);
        Send(Frame);
    }
    void Close() {
        if (Peer_ >= 0) close(Peer_);
        Peer_ = -1;
    }

    std::string Raw;
    std::string Data;
    std::vector<Option> Options;
    std::vector<Command> Commands;

private:
    int Listener_ = -1;
    int Peer_ = -1;
    uint16_t Port_ = 0;
    T::Decoder Decoder_;
};

// Receives until Done (or the line is gone); gives the last result.
bool ReceiveUntil(LineDevice& Line, std::string& Data, const std::function<bool()>& Done) {
    for (int Round = 0; !Done() && Round < PatienceMs / 10; ++Round) {
        pollfd P{Line.Fd(), POLLIN, 0};
        if (poll(&P, 1, 10) != 1) continue;
        if (!Line.Receive(Data)) return false;
    }
    return true;
}

// Waits for something to read, then receives once (all there is).
bool ReceiveOnce(LineDevice& Line, std::string& Data) {
    pollfd P{Line.Fd(), POLLIN, 0};
    if (poll(&P, 1, PatienceMs) != 1) return true;
    return Line.Receive(Data);
}

// A connected line with its greeting read off.
struct Connection {
    explicit Connection(const char* Suffix = "") {
        std::string Reason;
        Line = Host::OpenLine(Server.Name(Suffix), Reason);
        EXPECT_TRUE(Line) << Reason;
        EXPECT_TRUE(Server.Accept());
        Server.ReadCommands(1);
        Server.Raw.clear();
        Server.Options.clear();
        Server.Commands.clear();
    }
    FakeServer Server;
    std::unique_ptr<LineDevice> Line;
};

TEST(NetworkLine, GreetsWithTheComPortOptionAndTheModemStateMask) {
    FakeServer Server;
    std::string Reason;
    auto Line = Host::OpenLine(Server.Name(), Reason);
    ASSERT_TRUE(Line) << Reason;
    ASSERT_TRUE(Server.Accept());
    Server.ReadCommands(1);
    // WILL COM-PORT, DO and WILL BINARY, then the mask (0xFF doubled).
    EXPECT_EQ(Server.Raw, Bytes({0xff, 0xfb, 44, 0xff, 0xfd, 0, 0xff, 0xfb, 0, 0xff, 0xfa, 44, 11, 0xff, 0xff, 0xff,
                                 0xf0}));
    std::vector<Command> Mask = {{T::SetModemStateMask, "\xff"}};
    EXPECT_EQ(Server.Commands, Mask);
    bool Dtr = false, Rts = false;
    Line->InitialControl(Dtr, Rts);
    EXPECT_TRUE(Dtr && Rts);
}

// Each answer is read back up to a SET-CONTROL the test has the line send
// after it, so "no answer" is seen as surely as an answer.
TEST(NetworkLine, AnswersNegotiationsOnceAndAcknowledgementsNever) {
    struct Case {
        const char* Name;
        std::string FromServer;
        std::vector<Option> Answers;
    };
    auto Opt = [](uint8_t Verb, uint8_t O) {
        std::string S;
        T::AppendOption(S, Verb, O);
        return S;
    };
    const Case Cases[] = {
        {"COM port accepted: the answer to our offer", Opt(T::Do, 44), {}},
        {"binary both ways: answers to our requests", Opt(T::Do, 0) + Opt(T::Will, 0), {}},
        {"suppress go-ahead both ways", Opt(T::Will, 3) + Opt(T::Do, 3), {{T::Do, 3}, {T::Will, 3}}},
        {"asked again once agreed", Opt(T::Will, 3) + Opt(T::Do, 3) + Opt(T::Will, 3) + Opt(T::Do, 3),
         {{T::Do, 3}, {T::Will, 3}}},
        {"no echo from the server", Opt(T::Will, 1), {{T::Dont, 1}}},
        {"no echo from us", Opt(T::Do, 1), {{T::Wont, 1}}},
        {"refused once, not again", Opt(T::Do, 24) + Opt(T::Do, 24) + Opt(T::Will, 24) + Opt(T::Will, 24),
         {{T::Wont, 24}, {T::Dont, 24}}},
        {"told off what is off", Opt(T::Dont, 1) + Opt(T::Wont, 1), {}},
        {"suppress go-ahead withdrawn", Opt(T::Will, 3) + Opt(T::Wont, 3), {{T::Do, 3}, {T::Dont, 3}}},
        {"ser2net's greeting",
         Opt(T::Will, 3) + Opt(T::Do, 3) + Opt(T::Will, 1) + Opt(T::Dont, 1) + Opt(T::Do, 0) + Opt(T::Will, 0) +
             Opt(T::Do, 44),
         {{T::Do, 3}, {T::Will, 3}, {T::Dont, 1}}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Connection Link;
        ASSERT_TRUE(Link.Line);
        Link.Server.Send(C.FromServer);
        std::string Data;
        ReceiveOnce(*Link.Line, Data);
        Link.Line->SetControl(true, true);  // the marker: DTR on, RTS on
        Link.Server.ReadCommands(2);
        EXPECT_EQ(Link.Server.Options, C.Answers);
        EXPECT_TRUE(Data.empty());
    }
}

TEST(NetworkLine, ControlSendsTheLinesThatChanged) {
    Connection Link;
    ASSERT_TRUE(Link.Line);
    auto& Line = *Link.Line;
    Line.SetControl(true, true);    // what the server's port has is a guess: both
    Line.SetControl(false, true);   // DTR off
    Line.SetControl(false, false);  // RTS off
    Line.SetControl(false, false);  // nothing
    Line.SetControl(true, false);   // DTR on
    Line.KeepCallOnClose();         // nothing
    Line.HangUp();                  // both off, whatever they were
    const std::vector<Command> Expected = {
        {T::SetControl, Bytes({T::ControlDtrOn})},  {T::SetControl, Bytes({T::ControlRtsOn})},
        {T::SetControl, Bytes({T::ControlDtrOff})}, {T::SetControl, Bytes({T::ControlRtsOff})},
        {T::SetControl, Bytes({T::ControlDtrOn})},  {T::SetControl, Bytes({T::ControlDtrOff})},
        {T::SetControl, Bytes({T::ControlRtsOff})},
    };
    Link.Server.ReadCommands(Expected.size());
    EXPECT_EQ(Link.Server.Commands, Expected);
}

TEST(NetworkLine, FormatSendsWhatChangedInOrder) {
    Connection Link;
    ASSERT_TRUE(Link.Line);
    struct Step {
        LineFormat Format;
        std::vector<Command> Sent;
    };
    const Step Steps[] = {
        {{6063, 8, 'N', 1},
         {{T::SetBaudRate, Bytes({0, 0, 0x17, 0xaf})},
          {T::SetDataSize, Bytes({8})},
          {T::SetParity, Bytes({T::ParityNone})},
          {T::SetStopSize, Bytes({T::StopOne})}}},
        {{6063, 8, 'N', 1}, {}},
        {{6063, 7, 'E', 1}, {{T::SetDataSize, Bytes({7})}, {T::SetParity, Bytes({T::ParityEven})}}},
        {{2400, 7, 'E', 2}, {{T::SetBaudRate, Bytes({0, 0, 0x09, 0x60})}, {T::SetStopSize, Bytes({T::StopTwo})}}},
        {{2400, 5, 'O', 2}, {{T::SetDataSize, Bytes({5})}, {T::SetParity, Bytes({T::ParityOdd})}}},
        {{2400, 5, 'M', 2}, {{T::SetParity, Bytes({T::ParityMark})}}},
        {{2400, 5, 'S', 2}, {{T::SetParity, Bytes({T::ParitySpace})}}},
        // 0xFF inside a value travels doubled and comes out whole.
        {{0x1ffff, 5, 'S', 2}, {{T::SetBaudRate, Bytes({0, 1, 0xff, 0xff})}}},
    };
    bool Rts = true;
    for (const Step& S : Steps) {
        SCOPED_TRACE(testing::Message() << S.Format.Baud << " " << int(S.Format.DataBits) << S.Format.Parity
                                        << int(S.Format.StopBits));
        Link.Server.Commands.clear();
        Link.Line->SetFormat(S.Format);
        Rts = !Rts;
        Link.Line->SetControl(true, Rts);  // the marker after the frames
        Link.Server.ReadUntil([&] { return !Link.Server.Commands.empty() &&
                                           Link.Server.Commands.back().first == T::SetControl; });
        std::vector<Command> Got = Link.Server.Commands;
        while (!Got.empty() && Got.back().first == T::SetControl) Got.pop_back();
        EXPECT_EQ(Got, S.Sent);
    }
}

TEST(NetworkLine, DataTravelsWithEveryByteIntact) {
    Connection Link;
    ASSERT_TRUE(Link.Line);
    const std::string Out("AT\xff\x00\r\xff\xff+", 8);
    Link.Line->Transmit(Out);
    Link.Server.ReadUntil([&] { return Link.Server.Data.size() >= Out.size(); });
    EXPECT_EQ(Link.Server.Raw, Bytes({'A', 'T', 0xff, 0xff, 0, '\r', 0xff, 0xff, 0xff, 0xff, '+'}));
    EXPECT_EQ(Link.Server.Data, Out);

    // From the server: doubled 0xFF cut between two sends, a notification in
    // the middle of the data.
    Link.Server.Send(Bytes({'O', 0xff}));
    std::string In;
    ReceiveUntil(*Link.Line, In, [&] { return !In.empty(); });
    Link.Server.Send(Bytes({0xff, 0, 0xff, 0xfa, 44, 107, 0x90, 0xff, 0xf0, 'K', 0xff, 0xff}));
    EXPECT_TRUE(ReceiveUntil(*Link.Line, In, [&] { return In.size() >= 5; }));
    EXPECT_EQ(In, Bytes({'O', 0xff, 0, 'K', 0xff}));
    EXPECT_TRUE(Link.Line->Inputs().Dcd);
}

TEST(NetworkLine, InputsFollowTheServersModemState) {
    struct Step {
        int Notify;  // -1: the server closes
        LineInputs Plain, Local;
    };
    auto In = [](bool Cts, bool Dsr, bool Ri, bool Dcd) { return LineInputs{Cts, Dsr, Ri, Dcd}; };
    const Step Steps[] = {
        {0x00, In(false, false, false, false), In(true, true, false, true)},
        {0x90, In(true, false, false, true), In(true, true, false, true)},
        {0x99, In(true, false, false, true), In(true, true, false, true)},  // with deltas
        {0x60, In(false, true, true, false), In(true, true, true, true)},
        {0xb0, In(true, true, false, true), In(true, true, false, true)},
        {-1, In(true, true, false, false), In(true, true, false, false)},
    };
    for (bool Local : {false, true}) {
        SCOPED_TRACE(Local ? "local" : "wired");
        Connection Link(Local ? ",local" : "");
        ASSERT_TRUE(Link.Line);
        // Before the server says anything.
        EXPECT_EQ(Link.Line->Inputs(), Local ? In(true, true, false, true) : LineInputs{});
        for (const Step& S : Steps) {
            SCOPED_TRACE(S.Notify);
            std::string Data;
            if (S.Notify >= 0) {
                Link.Server.Notify(uint8_t(S.Notify));
                LineInputs Want = Local ? S.Local : S.Plain;
                EXPECT_TRUE(ReceiveUntil(*Link.Line, Data, [&] { return Link.Line->Inputs() == Want; }));
                EXPECT_EQ(Link.Line->Inputs(), Want);
            } else {
                Link.Server.Close();
                EXPECT_FALSE(ReceiveUntil(*Link.Line, Data, [] { return false; }));  // ends at the close
                EXPECT_EQ(Link.Line->Inputs(), Local ? S.Local : S.Plain);
                // Gone stays gone.
                EXPECT_FALSE(Link.Line->Receive(Data));
                Link.Line->Transmit("ATH\r");
                EXPECT_FALSE(Link.Line->WantsWrite());
            }
            EXPECT_TRUE(Data.empty());
        }
    }
}

// Waits until the line's socket holds Count bytes, all the server sent.
bool Holds(LineDevice& Line, int Count) {
    for (int Round = 0; Round < PatienceMs; ++Round) {
        int Waiting = 0;
        if (ioctl(Line.Fd(), FIONREAD, &Waiting) == 0 && Waiting >= Count) return true;
        usleep(1000);
    }
    return false;
}

// A server that streams commands carrying no data: one Receive reads a
// bounded amount and comes back, however much more waits, so the caller
// gets its turn between reads; what follows the stream still comes.
TEST(NetworkLine, OneReceiveReadsABoundedAmount) {
    Connection Link;
    ASSERT_TRUE(Link.Line);
    std::string Nops;
    for (int I = 0; I < 32 * 1024; ++I) Nops += Bytes({0xff, 0xf1});
    Link.Server.Send(Nops + "A");
    ASSERT_TRUE(Holds(*Link.Line, int(Nops.size()) + 1));
    std::string Data;
    EXPECT_TRUE(Link.Line->Receive(Data));
    EXPECT_TRUE(Data.empty());
    int Left = 0;
    ASSERT_EQ(ioctl(Link.Line->Fd(), FIONREAD, &Left), 0);
    EXPECT_GE(Left, int(Nops.size()) - 16 * 1024) << "one Receive read more than a bounded amount";
    int Calls = 1;
    while (Data.empty() && Calls < 1000) {
        ASSERT_TRUE(Link.Line->Receive(Data));
        ++Calls;
    }
    EXPECT_EQ(Data, "A");
}

// A subnegotiation that does not end within the bound is dropped as it
// comes: the modem state and data after it arrive, and standard error says
// once (for the line, not for each frame) that the server is broken.
TEST(NetworkLine, AnOverlongSubnegotiationIsDroppedAndToldOnce) {
    Connection Link;
    ASSERT_TRUE(Link.Line);
    const std::string Overlong = Bytes({0xff, 0xfa, 44, 100}) + std::string(32 * 1024, 'x') + Bytes({0xff, 0xf0});
    std::string Modem;
    T::AppendCommand(Modem, T::ServerOffset + T::NotifyModemState, 0xb0);
    testing::internal::CaptureStderr();
    std::string Data;
    for (int Frame = 0; Frame < 2; ++Frame) {
        Link.Server.Send(Overlong + Modem + "OK");
        EXPECT_TRUE(ReceiveUntil(*Link.Line, Data, [&] { return Data.size() >= size_t(2 * (Frame + 1)); }));
    }
    const std::string Said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Data, "OKOK");
    EXPECT_TRUE(Link.Line->Inputs().Dcd);
    EXPECT_EQ(Said, "ringmate: " + Link.Server.Name() +
                        ": the server sent a malformed subnegotiation (over 256 bytes); such frames are dropped\n");
}

TEST(NetworkLine, RefusedConnectionNamesTheLine) {
    // A port that was free a moment ago and has no listener now.
    int Probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(Probe, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    socklen_t Size = sizeof Address;
    getsockname(Probe, reinterpret_cast<sockaddr*>(&Address), &Size);
    close(Probe);
    std::string Label = "rfc2217://127.0.0.1:" + std::to_string(ntohs(Address.sin_port));
    for (const char* Suffix : {"", ",local"}) {
        SCOPED_TRACE(Suffix);
        std::string Reason;
        EXPECT_EQ(Host::OpenLine(Label + Suffix, Reason), nullptr);
        EXPECT_EQ(Reason, Label + ": Connection refused");
    }
}

}  // namespace
