// The exchange of the real-time modes against boards of the test's own on
// 127.0.0.1: what each kind of board makes of a dial, and the bytes both ways.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "harness/hand_wire.h"
#include "harness/pcpsim/millis.h"
#include "sim/pcpsim/exchange/board_link.h"

namespace {

// The exchange asks nothing of the caller's line here; its clock stands.
using NoWire = TestLine::HandWire;

// What the exchange reported, in order.
struct Heard : Sim::ExchangeCall {
    std::vector<std::string> News;
    std::string Bytes;
    size_t Pieces = 0;  // how many times bytes came
    void Ringing(Sim::Wire&) override { News.push_back("ringing"); }
    void Answered(Sim::Wire&) override { News.push_back("answered"); }
    void Refused(Sim::Wire&) override { News.push_back("refused"); }
    void Unreached(Sim::Wire&) override { News.push_back("unreached"); }
    void Received(Sim::Wire&, const std::string& B) override {
        Bytes += B;
        ++Pieces;
    }
    void Closed(Sim::Wire&) override { News.push_back("closed with " + std::to_string(Bytes.size()) + " bytes"); }
};

// A listening socket on 127.0.0.1 and its port.
int Listen(int Backlog, uint16_t& Port) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
    listen(Fd, Backlog);
    socklen_t L = sizeof A;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &L);
    Port = ntohs(A.sin_port);
    return Fd;
}

Pcpsim::Phonebook BookFor(uint16_t Port, const char* Protocol, const char* Host = "127.0.0.1") {
    const std::string Line = std::string("NYNYC 5551212 ") + Host + ":" + std::to_string(Port) + " " + Protocol + "\n";
    return *Pcpsim::ParsePhonebook(Line).Book;
}

// Runs the exchange's side for Ms milliseconds, as the loop does: the pace's
// step when it is due, then what the poll finds.
void Pump(Pcpsim::BoardLink& Link, Sim::Wire& W, int Ms) {
    for (int I = 0; I < Ms / 10; ++I) {
        Link.Paced(W);
        pollfd P = Link.Poll();
        if (poll(&P, 1, 10) > 0) Link.Ready(W, P.revents);
    }
}

// Runs it until H has heard Count pieces of news, or at most Ms milliseconds
// (what comes from a thread of its own, such as a lookup's answer, may be
// slow on a loaded machine, but not that slow); whether it did.
bool PumpUntilNews(Pcpsim::BoardLink& Link, Sim::Wire& W, const Heard& H, size_t Count, int Ms = 5000) {
    for (const long long End = PcpsimTest::Millis() + Ms; H.News.size() < Count;) {
        if (PcpsimTest::Millis() >= End) return false;
        pollfd P = Link.Poll();
        if (poll(&P, 1, 10) > 0) Link.Ready(W, P.revents);
    }
    return true;
}

std::string ReadSome(int Fd, size_t Want) {
    std::string Got;
    char B[256];
    while (Got.size() < Want) {
        pollfd P{Fd, POLLIN, 0};
        if (poll(&P, 1, 5000) <= 0) break;
        const ssize_t N = read(Fd, B, sizeof B);
        if (N <= 0) break;
        Got.append(B, static_cast<size_t>(N));
    }
    return Got;
}

TEST(BoardLink, RawBoardEightBitCleanBothWaysAndItsCloseComesLast) {
    uint16_t Port = 0;
    const int L = Listen(4, Port);
    const Pcpsim::Phonebook Book = BookFor(Port, "raw");
    Pcpsim::BoardLink Link(Book, false);
    NoWire W;
    Heard H;
    EXPECT_TRUE(Link.Maps("nynyc", "555-1212"));
    EXPECT_FALSE(Link.Maps("NYNYC", "5551213"));
    Link.Dial(W, "NYNYC", "5551212", H);
    Pump(Link, W, 100);
    ASSERT_EQ(H.News, (std::vector<std::string>{"ringing", "answered"}));
    const int B = accept(L, nullptr, nullptr);
    ASSERT_GE(B, 0);
    for (int Byte : {0xff, 0x00, 0x0d, 0x78}) Link.Send(W, static_cast<uint8_t>(Byte));
    Pump(Link, W, 50);
    EXPECT_EQ(ReadSome(B, 4), std::string("\xff\x00\x0dx", 4));
    const std::string FromBoard("\xff\x00\xfb\x01 bye\r\n", 9);
    ASSERT_EQ(write(B, FromBoard.data(), FromBoard.size()), 9);
    close(B);
    Pump(Link, W, 200);
    EXPECT_EQ(H.Bytes, FromBoard);
    EXPECT_EQ(H.News.back(), "closed with 9 bytes");
    close(L);
}

TEST(BoardLink, TelnetBoardNegotiatedAndCleaned) {
    uint16_t Port = 0;
    const int L = Listen(4, Port);
    const Pcpsim::Phonebook Book = BookFor(Port, "telnet");
    Pcpsim::BoardLink Link(Book, false);
    NoWire W;
    Heard H;
    Link.Dial(W, "NYNYC", "5551212", H);
    Pump(Link, W, 100);
    const int B = accept(L, nullptr, nullptr);
    ASSERT_GE(B, 0);
    // pcpsim asks for binary and suppress-go-ahead both ways first.
    EXPECT_EQ(ReadSome(B, 12), std::string("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03", 12));
    // The board refuses binary to it, asks for a terminal type, and says hello.
    const std::string Hello("\xff\xfe\x00\xff\xfd\x18Hi\xff\xff\r\0", 12);
    ASSERT_EQ(write(B, Hello.data(), Hello.size()), 12);
    Pump(Link, W, 100);
    EXPECT_EQ(H.Bytes, std::string("Hi\xff\r", 4));
    // The refusal answers pcpsim's own request, so only the terminal type is refused.
    EXPECT_EQ(ReadSome(B, 3), std::string("\xff\xfc\x18", 3));
    for (int Byte : {0x4d, 0x0d, 0xff}) Link.Send(W, static_cast<uint8_t>(Byte));
    Pump(Link, W, 50);
    EXPECT_EQ(ReadSome(B, 5), std::string("M\r\0\xff\xff", 5));
    // The program hangs up: the board sees the connection close.
    Link.HangUp();
    EXPECT_EQ(ReadSome(B, 1), "");
    close(B);
    close(L);
}

// A board faster than the program's line waits for it: at 2400 bits a
// second 480 bytes take two seconds; none is lost on the way.
TEST(BoardLink, TheBoardComesNoFasterThanTheLine) {
    uint16_t Port = 0;
    const int L = Listen(4, Port);
    const Pcpsim::Phonebook Book = BookFor(Port, "raw");
    Pcpsim::BoardLink Link(Book, false);
    Link.SetLineSpeed(2400);
    NoWire W;
    Heard H;
    Link.Dial(W, "NYNYC", "5551212", H);
    Pump(Link, W, 50);
    const int B = accept(L, nullptr, nullptr);
    ASSERT_GE(B, 0);
    std::string Sent;
    for (int I = 0; I < 480; ++I) Sent += static_cast<char>('A' + I % 26);
    ASSERT_EQ(write(B, Sent.data(), Sent.size()), 480);
    Pump(Link, W, 500);
    // Half a second of the line is 120 bytes, and a little slack.
    EXPECT_LE(H.Bytes.size(), 160u);
    // The rest, within a generous limit: no byte lost or doubled.
    const Sim::Time Until = Pcpsim::Now() + 20 * Sim::Second;
    while (H.Bytes.size() < Sent.size() && Pcpsim::Now() < Until) {
        if (Link.Paced(W)) continue;
        pollfd P = Link.Poll();
        const int Wait = Link.MillisecondsToPace();
        if (poll(&P, 1, Wait < 0 ? 100 : Wait) > 0) Link.Ready(W, P.revents);
    }
    EXPECT_EQ(H.Bytes, Sent);
    // A step of the pace is a few bytes, not one: at 2400 bps a byte takes
    // 4.2 ms, and the board is read at most every 20 ms's worth.
    EXPECT_LE(H.Pieces, Sent.size() / 3);
    close(B);
    close(L);
}

// What the program sends in one pass reaches the board in one write, once
// the host flushes; nothing goes before, byte by byte.
TEST(BoardLink, OnePassOfBytesIsOneWrite) {
    uint16_t Port = 0;
    const int L = Listen(4, Port);
    const Pcpsim::Phonebook Book = BookFor(Port, "raw");
    Pcpsim::BoardLink Link(Book, false);
    NoWire W;
    Heard H;
    Link.Dial(W, "NYNYC", "5551212", H);
    Pump(Link, W, 100);
    ASSERT_EQ(H.News, (std::vector<std::string>{"ringing", "answered"}));
    const int B = accept(L, nullptr, nullptr);
    ASSERT_GE(B, 0);
    const std::string Line = "ATDT5551212\r";
    for (char C : Line) Link.Send(W, static_cast<uint8_t>(C));
    EXPECT_EQ(Link.Held(), Line.size());
    pollfd Nothing{B, POLLIN, 0};
    EXPECT_EQ(poll(&Nothing, 1, 50), 0);
    Link.Flush();
    EXPECT_EQ(Link.Held(), 0u);
    char Got[64];
    pollfd Some{B, POLLIN, 0};
    ASSERT_EQ(poll(&Some, 1, 5000), 1);
    EXPECT_EQ(std::string(Got, static_cast<size_t>(read(B, Got, sizeof Got))), Line);
    close(B);
    close(L);
}

TEST(BoardLink, RefusedUnresolvedAndNeverAnswered) {
    NoWire W;
    {
        uint16_t Port = 0;
        close(Listen(1, Port));  // a port nobody listens on: refused at once
        const Pcpsim::Phonebook Book = BookFor(Port, "telnet");
        Pcpsim::BoardLink Link(Book, false);
        Heard H;
        Link.Dial(W, "NYNYC", "5551212", H);
        Pump(Link, W, 200);
        EXPECT_EQ(H.News, (std::vector<std::string>{"ringing", "refused"}));
    }
    {
        // The name goes to a resolver of the test's own: no query leaves the machine.
        const Pcpsim::Phonebook Book = BookFor(23, "telnet", "board.invalid");
        int Asked = 0;
        Pcpsim::BoardLink Link(Book, false, [&](const std::string& Host, uint16_t, std::vector<Pcpsim::BoardAddress>&) {
            EXPECT_EQ(Host, "board.invalid");
            ++Asked;
            return false;
        });
        Heard H;
        Link.Dial(W, "NYNYC", "5551212", H);
        // The lookup runs off the poll loop; its answer comes through the poll.
        EXPECT_TRUE(PumpUntilNews(Link, W, H, 1));
        EXPECT_EQ(Asked, 1);
        EXPECT_EQ(H.News, (std::vector<std::string>{"unreached"}));
        EXPECT_EQ(Link.Poll().fd, -1);
    }
    {
        // A listener whose queue is full completes no handshake: the dial
        // rings on until the outdial modem gives it up.
        uint16_t Port = 0;
        const int L = Listen(0, Port);
        std::vector<int> Fillers;
        for (int I = 0; I < 4; ++I) {
            const int F = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in A{};
            A.sin_family = AF_INET;
            A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            A.sin_port = htons(Port);
            connect(F, reinterpret_cast<sockaddr*>(&A), sizeof A);
            Fillers.push_back(F);
        }
        usleep(100000);
        const Pcpsim::Phonebook Book = BookFor(Port, "raw");
        Pcpsim::BoardLink Link(Book, false);
        Heard H;
        Link.Dial(W, "NYNYC", "5551212", H);
        Pump(Link, W, 1500);
        EXPECT_EQ(H.News, (std::vector<std::string>{"ringing"}));
        Link.HangUp();
        EXPECT_EQ(Link.Poll().fd, -1);
        for (int F : Fillers) close(F);
        close(L);
    }
}

// A resolver that does not answer until the test lets it (or, at the
// latest, a few seconds on), then names the given port on 127.0.0.1. Its
// state outlives the link: a lookup given up goes on alone.
struct StalledResolver {
    struct State {
        std::mutex M;
        std::condition_variable Let;
        bool Released = false, Returned = false;
        int Asked = 0;
    };
    std::shared_ptr<State> S = std::make_shared<State>();
    uint16_t Port = 0;

    Pcpsim::Resolver Get() {
        return [S = S, Port = Port](const std::string&, uint16_t, std::vector<Pcpsim::BoardAddress>& Out) {
            std::unique_lock<std::mutex> Lock(S->M);
            ++S->Asked;
            S->Let.wait_for(Lock, std::chrono::seconds(3), [&] { return S->Released; });
            Pcpsim::BoardAddress B;
            auto* A = reinterpret_cast<sockaddr_in*>(&B.Address);
            A->sin_family = AF_INET;
            A->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            A->sin_port = htons(Port);
            B.Length = sizeof(sockaddr_in);
            Out.push_back(B);
            S->Returned = true;
            S->Let.notify_all();
            return true;
        };
    }
    void Release() {
        std::lock_guard<std::mutex> Lock(S->M);
        S->Released = true;
        S->Let.notify_all();
    }
    // Waits until the lookup has returned (false after the patience).
    bool Returned() {
        std::unique_lock<std::mutex> Lock(S->M);
        return S->Let.wait_for(Lock, std::chrono::seconds(10), [&] { return S->Returned; });
    }
};

// A name whose lookup does not answer holds up nothing: the dial returns at
// once, the loop goes on (other calls, signals), and the call rings once the
// answer comes; a call given up before it hears nothing of it.
TEST(BoardLink, ALookupThatDoesNotAnswerHoldsUpNothing) {
    NoWire W;
    for (const bool GivenUp : {false, true}) {
        SCOPED_TRACE(GivenUp ? "given up during the lookup" : "answered in the end");
        uint16_t Port = 0;
        const int L = Listen(4, Port);
        const Pcpsim::Phonebook Book = BookFor(23, "raw", "board.invalid");
        StalledResolver R;
        R.Port = Port;
        Pcpsim::BoardLink Link(Book, false, R.Get());
        Heard H;
        const Sim::Time Before = Pcpsim::Now();
        Link.Dial(W, "NYNYC", "5551212", H);
        EXPECT_LT(Pcpsim::Now() - Before, Sim::Second) << "the dial waited for the lookup";
        Pump(Link, W, 200);
        EXPECT_EQ(H.News, std::vector<std::string>{});
        if (GivenUp) {
            Link.HangUp();
            EXPECT_EQ(Link.Poll().fd, -1);
        }
        R.Release();
        ASSERT_TRUE(R.Returned());
        // A call given up hears nothing in the time the other hears it all.
        if (GivenUp) Pump(Link, W, 200);
        else EXPECT_TRUE(PumpUntilNews(Link, W, H, 2));
        if (GivenUp) EXPECT_EQ(H.News, std::vector<std::string>{});
        else EXPECT_EQ(H.News, (std::vector<std::string>{"ringing", "answered"}));
        EXPECT_EQ(R.S->Asked, 1);
        close(L);
    }
}

// A resolver that never answers keeps a thread each: past eight lookups
// under way at once, in all calls, a dial fails at once, while the eight
// wait on. Once they have answered there is room again.
TEST(BoardLink, PastEightStalledLookupsADialFailsAtOnce) {
    NoWire W;
    uint16_t Port = 0;
    const int L = Listen(16, Port);
    const Pcpsim::Phonebook Book = BookFor(23, "raw", "board.invalid");
    StalledResolver R;
    R.Port = Port;
    const auto Asked = [&R] {
        std::lock_guard<std::mutex> Lock(R.S->M);
        return R.S->Asked;
    };
    constexpr int Limit = 8;
    std::vector<std::unique_ptr<Pcpsim::BoardLink>> Links;
    std::vector<Heard> H(Limit + 2);
    for (int I = 0; I <= Limit; ++I) {
        Links.push_back(std::make_unique<Pcpsim::BoardLink>(Book, false, R.Get()));
        const Sim::Time Before = Pcpsim::Now();
        Links.back()->Dial(W, "NYNYC", "5551212", H[I]);
        EXPECT_LT(Pcpsim::Now() - Before, Sim::Second) << "dial " << I << " waited for its lookup";
    }
    // The one past the limit is told at once, and looks nothing up.
    EXPECT_EQ(H[Limit].News, std::vector<std::string>{"unreached"});
    EXPECT_EQ(Links[Limit]->Poll().fd, -1);
    for (const Sim::Time Until = Pcpsim::Now() + 5 * Sim::Second; Asked() < Limit && Pcpsim::Now() < Until;)
        usleep(1000);
    for (int I = 0; I < Limit; ++I) {
        Pump(*Links[I], W, 20);
        EXPECT_EQ(H[I].News, std::vector<std::string>{}) << "dial " << I;
    }
    EXPECT_EQ(Asked(), Limit);
    // The answers come: the eight ring through.
    R.Release();
    const auto Through = [&H](int I) { return H[I].News == std::vector<std::string>{"ringing", "answered"}; };
    for (const Sim::Time Until = Pcpsim::Now() + 10 * Sim::Second; Pcpsim::Now() < Until;) {
        bool All = true;
        for (int I = 0; I < Limit; ++I) {
            if (Through(I)) continue;
            All = false;
            Pump(*Links[I], W, 10);
        }
        if (All) break;
    }
    for (int I = 0; I < Limit; ++I) EXPECT_TRUE(Through(I)) << "dial " << I << ": " << testing::PrintToString(H[I].News);
    // With them done, a dial looks its name up again.
    Links[Limit]->Dial(W, "NYNYC", "5551212", H[Limit + 1]);
    EXPECT_TRUE(PumpUntilNews(*Links[Limit], W, H[Limit + 1], 2));
    EXPECT_EQ(H[Limit + 1].News, (std::vector<std::string>{"ringing", "answered"}));
    EXPECT_EQ(Asked(), Limit + 1);
    Links.clear();
    close(L);
}

}  // namespace
