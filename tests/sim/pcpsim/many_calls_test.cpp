// Many calls at once in the real-time modes: each its own far side, the
// network's outdials shared between them, one more than --max-calls turned
// away at once, a caller whose line is stuck full holding up nobody else, and
// where pcpsim may listen.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/far_side.h"
#include "sim/pcpsim/exchange/passwords.h"
#include "sim/pcpsim/options.h"
#include "harness/pcpsim/board_peer.h"
#include "harness/pcpsim/child.h"
#include "harness/pcpsim/millis.h"
#include "harness/pcpsim/tcp_peer.h"

namespace {

using namespace PcpsimTest;

std::string WriteNetwork(const std::string& Name, const std::string& Text) {
    const std::string Path = testing::TempDir() + Name;
    std::ofstream(Path) << Text;
    return Path;
}

bool HasIpv6Loopback() {
    const int Fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return false;
    sockaddr_in6 At{};
    At.sin6_family = AF_INET6;
    At.sin6_addr = in6addr_loopback;
    const bool Bound = bind(Fd, reinterpret_cast<sockaddr*>(&At), sizeof At) == 0;
    close(Fd);
    return Bound;
}

const std::string Connected = "\r\nD/NYNYC/2400 CONNECTED\r\n";
const std::string Busy = "\r\nD/NYNYC/2400 BUSY\r\n";

TEST(ManyCalls, OptionsAndWhereTheyApply) {
    struct Case {
        std::vector<std::string> Args;
        std::string Error;  // "" for good
    };
    const Case Cases[] = {
        {{"--max-calls", "500", "rfc2217"}, ""},
        {{"--max-calls", "0", "rfc2217"}, "--max-calls wants a count, 1 to 100000"},
        {{"--max-calls", "3", "run", "X.SCR"}, "--max-calls is for the real-time modes (pty, rfc2217, modem and nullmodem)"},
        {{"pty", "--lines", "4", "--link", "/tmp/x"}, ""},
        {{"pty", "--lines", "0"}, "--lines wants a count, 1 to 256"},
        {{"--max-calls", "2", "pty", "--lines", "3"}, "--lines 3 is more than --max-calls allows"},
        {{"rfc2217", "--lines", "2"}, "--lines is for pty mode only"},
        {{"modem", "--listen", "127.0.0.1:7000"}, ""},
        {{"modem", "--listen", "[::1]:7000"}, ""},
        {{"modem", "--listen", "::1"}, ""},
        {{"modem", "--listen", "localhost"}, "--listen wants ADDR[:PORT], a numeric address ([V6]:PORT for IPv6)"},
        {{"modem", "--listen", "127.0.0.1:"}, "--listen wants ADDR[:PORT], a numeric address ([V6]:PORT for IPv6)"},
        {{"modem", "--listen", "127.0.0.1:70000"}, "--listen wants ADDR[:PORT], a numeric address ([V6]:PORT for IPv6)"},
        {{"modem", "--port", "1", "--listen", "127.0.0.1:2"}, "--listen gives the port already: --port is one too many"},
        {{"modem", "--listen", "127.0.0.1:2", "--port", "1"}, "--listen gives the port already: --port is one too many"},
        // A port given twice the same way is no clash between the two.
        {{"modem", "--listen", "127.0.0.1", "--port", "1", "--port", "2"}, ""},
        {{"modem", "--listen", "127.0.0.1:5", "--listen", "127.0.0.1:6"}, ""},
        {{"pty", "--listen", "127.0.0.1"}, "--listen is for rfc2217, modem and nullmodem modes only"},
        {{"--records", "r.jsonl", "modem"}, "--records goes with --network: the records are the network's"},
        {{"--network", "n.txt", "--phonebook", "p.txt", "modem"},
         "--network and --phonebook exclude each other: the network file has the boards"},
        {{"--network", "n.txt", "run", "X.SCR"}, "--network is for the real-time modes (pty, rfc2217, modem and nullmodem) and check"},
        {{"check-network", "a", "b"}, "check-network wants one file and nothing else"},
        {{"passwd"}, "passwd wants one user name and nothing else"},
    };
    for (const Case& C : Cases) {
        std::string Shown;
        for (const std::string& A : C.Args) Shown += A + " ";
        SCOPED_TRACE(Shown);
        const Pcpsim::Parsed P = Pcpsim::Parse(C.Args);
        EXPECT_EQ(P.Error, C.Error);
        EXPECT_EQ(P.Given.has_value(), C.Error.empty());
    }
    const Pcpsim::Parsed Listen = Pcpsim::Parse({"modem", "--listen", "[::1]:7000"});
    ASSERT_TRUE(Listen.Given);
    EXPECT_EQ(Listen.Given->ListenHost, "::1");
    EXPECT_EQ(Listen.Given->Port, 7000);
    EXPECT_EQ(Pcpsim::Parse({"modem"}).Given->MaxCalls, 64);
}

// Sends Line and reads until Wanted (or the patience runs out).
std::string Ask(int Fd, const std::string& Line, const std::string& Wanted) {
    EXPECT_TRUE(Put(Fd, Line));
    return ReadUntil(Fd, Wanted);
}

TEST(ManyCalls, CallersAtOnceShareTheCitysOutdials) {
    const std::string Net = WriteNetwork("many_outdials.txt", "city NYNYC outdials 2\n");
    Child Sim({"--network", Net, "--speed", "20", "modem"});
    const std::string Address = Sim.StdoutLine();
    const int A = ConnectTo(Address), B = ConnectTo(Address), C = ConnectTo(Address);
    ASSERT_GE(A, 0);
    ASSERT_GE(B, 0);
    ASSERT_GE(C, 0);
    EXPECT_EQ(Ask(A, "C D/NYNYC/2400,U,P\r", "CONNECTED\r\n"), Connected);
    EXPECT_EQ(Ask(B, "C D/NYNYC/2400,U,P\r", "CONNECTED\r\n"), Connected);
    EXPECT_EQ(Ask(C, "C D/NYNYC/2400,U,P\r", "BUSY\r\n"), Busy);
    EXPECT_EQ(Ask(C, "C D/NYNYC/2400,U,P\r", "BUSY\r\n"), Busy);
    // A's connection goes: its outdial is C's on C's next connect command.
    close(A);
    ASSERT_TRUE(Sim.LogHas(" line.close\n"));
    EXPECT_EQ(Ask(C, "C D/NYNYC/2400,U,P\r", "CONNECTED\r\n"), Connected);
    close(B);
    close(C);
    EXPECT_TRUE(Sim.LogHasTimes(" line.close\n", 3));
    EXPECT_EQ(Sim.Stop(), 0);
    std::remove(Net.c_str());
}

TEST(ManyCalls, OneMoreThanMaxCallsIsTurnedAwayAtOnce) {
    Child Sim({"--max-calls", "2", "--speed", "20", "modem"});
    const std::string Address = Sim.StdoutLine();
    const int A = ConnectTo(Address), B = ConnectTo(Address);
    ASSERT_TRUE(Sim.LogHasTimes(" line.open\n", 2));
    const int C = ConnectTo(Address);
    ASSERT_GE(C, 0);
    EXPECT_TRUE(ReadToClose(C, 3000).Closed);
    EXPECT_TRUE(Sim.LogHas("call.refused 127.0.0.1:"));
    EXPECT_TRUE(Sim.LogHas("2 calls already (--max-calls)"));
    // The two calls go on; once one ends there is room again.
    EXPECT_EQ(Ask(A, "C D/NYNYC/2400,U,P\r", "CONNECTED\r\n"), Connected);
    close(B);
    ASSERT_TRUE(Sim.LogHas(" line.close\n"));
    const int D = ConnectTo(Address);
    EXPECT_EQ(Ask(D, "C D/NYNYC/2400,U,P\r", "CONNECTED\r\n"), Connected);
    close(A);
    close(C);
    close(D);
    EXPECT_EQ(Sim.Stop(), 0);
}

// Bytes waiting unread on the test's end of a connection.
int Unread(int Fd) {
    int N = -1;
    return ioctl(Fd, FIONREAD, &N) == 0 ? N : -1;
}

// What the board's connection has taken once it takes no more (it has not
// moved for Still milliseconds), or 0 if it goes on within the patience.
uint64_t SentOnceStuck(const HostileBoard& Board, int Still = 500) {
    uint64_t Last = Board.Sent();
    long long Moved = Millis();
    for (const long long End = Moved + Patience; Millis() < End; usleep(10000)) {
        const uint64_t Now = Board.Sent();
        if (Now != Last) Last = Now, Moved = Millis();
        else if (Last > 0 && Millis() - Moved >= Still) return Last;
    }
    return 0;
}

TEST(ManyCalls, ACallerThatStopsReadingHoldsUpNobodyElse) {
    // A's board never stops sending, and A reads none of it; B's call goes
    // on at its own pace meanwhile.
    HostileBoard Board(HostileBoard::Does::Floods);
    const std::string Book = WriteNetwork("many_stuck_book.txt", Board.Entry("raw"));
    Child Sim({"--speed", "50", "--phonebook", Book, "modem"});
    const std::string Address = Sim.StdoutLine();
    const int A = ConnectTo(Address, SmallWindow), B = ConnectTo(Address);
    ASSERT_GE(A, 0);
    ASSERT_GE(B, 0);
    EXPECT_EQ(Ask(A, "C D/NYNYC/2400,U,P\r", "CONNECTED\r\n"), Connected);
    EXPECT_NE(Ask(A, "ATZ\r\x05\r", "*").find('*'), std::string::npos);
    const std::string Answer(Sim::Texts::OutdialAnswer);
    ASSERT_NE(Ask(A, "D5551212\r", Answer).find(Answer), std::string::npos) << Sim.LogText();
    ASSERT_TRUE(Board.Connected(Patience));
    // And A reads no more. Its line is stuck once pcpsim takes nothing more
    // from the board: every buffer on the way to A is full, pcpsim's own
    // fill for A included, and its writes to A find no room.
    const uint64_t Stuck = SentOnceStuck(Board);
    ASSERT_GT(Stuck, 0u) << "the board's flood went on: A's line never filled";
    const int Waiting = Unread(A);
    ASSERT_GT(Waiting, 0);
    for (int Round = 0; Round < 5; ++Round) {
        EXPECT_EQ(Ask(B, "C D/NYNYC/2400,U,P\r", "CONNECTED\r\n"), Connected) << Round;
        EXPECT_NE(Ask(B, "@\r", "@").find('@'), std::string::npos);
        EXPECT_EQ(Ask(B, "D\r", "DISCONNECTED\r\n"), "\r\nDISCONNECTED\r\n");
        if (HasFailure()) break;  // one round held up tells it; the rest would only wait
    }
    // A's line was stuck all the while, its call still up: nothing more
    // reached A, and the board's connection took at most what the system
    // settles its buffers by (some hundred kilobytes, once), where a flood
    // taken on goes at hundreds of megabytes a second.
    EXPECT_EQ(Unread(A), Waiting);
    EXPECT_LT(Board.Sent() - Stuck, 1u << 20) << "pcpsim went on taking the board's flood for A";
    EXPECT_EQ(Sim.LogCount("board.hangup"), 0) << Sim.LogText();
    EXPECT_EQ(Sim.LogCount(" line.close\n"), 0) << Sim.LogText();
    close(A);
    close(B);
    EXPECT_TRUE(Sim.LogHasTimes(" line.close\n", 2));
    EXPECT_EQ(Sim.Stop(), 0);
    std::remove(Book.c_str());
}

TEST(ManyCalls, RefusedLoginsThriceAndTheNetworkHangsUp) {
    const std::string Net = WriteNetwork(
        "many_accounts.txt", "city NYNYC outdials 1\naccount alice " + *Pcpsim::HashPassword("sesame") + "\n");
    const std::string Records = testing::TempDir() + "many_accounts.jsonl";
    std::remove(Records.c_str());
    Child Sim({"--network", Net, "--records", Records, "--speed", "20", "modem"});
    const std::string Address = Sim.StdoutLine();
    const int A = ConnectTo(Address), B = ConnectTo(Address);
    ASSERT_GE(A, 0);
    ASSERT_GE(B, 0);
    const std::string Denied = "\r\nD/NYNYC/2400 ACCESS DENIED\r\n";
    EXPECT_EQ(Ask(A, "C D/NYNYC/2400,alice,guess\r", "DENIED\r\n"), Denied);
    EXPECT_EQ(Ask(A, "C D/NYNYC/2400,bob,sesame\r", "DENIED\r\n"), Denied);
    // Another caller with the right login is through meanwhile.
    EXPECT_EQ(Ask(B, "C D/NYNYC/2400,alice,sesame\r", "CONNECTED\r\n"), Connected);
    EXPECT_EQ(Ask(A, "C D/NYNYC/2400,alice,Sesame\r", "DENIED\r\n"), Denied);
    // The third: the network clears the call, and DOSBox's modem would say
    // NO CARRIER as the connection closes.
    const Rest End = ReadToClose(A);
    EXPECT_EQ(End.Bytes, "\r\nDISCONNECTED\r\n");
    EXPECT_TRUE(End.Closed);
    close(A);
    close(B);
    EXPECT_TRUE(Sim.LogHasTimes(" line.close\n", 2));
    EXPECT_EQ(Sim.LogCount(" node.refused\n"), 3);
    EXPECT_EQ(Sim.Stop(), 0);
    std::ifstream In(Records);
    std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_NE(Text.find("\"ended\":\"refused\",\"by\":\"network\""), std::string::npos) << Text;
    EXPECT_NE(Text.find("\"account\":\"alice\""), std::string::npos) << Text;
    for (const char* Secret : {"sesame", "Sesame", "guess"}) EXPECT_EQ(Text.find(Secret), std::string::npos) << Secret;
    std::remove(Records.c_str());
    std::remove(Net.c_str());
}

TEST(ManyCalls, ListeningBeyondLoopbackWantsAccounts) {
    const Finished Open = RunToEnd({"--listen", "0.0.0.0", "modem"});
    EXPECT_EQ(Open.Status, 2);
    EXPECT_EQ(Open.Err,
              "pcpsim: --listen 0.0.0.0 is not a loopback address: pcpsim listens beyond this machine only with "
              "accounts in a network file (--network)\n");
    const std::string Net = WriteNetwork("many_listen.txt", "city NYNYC outdials 1\n");
    const Finished NoAccounts = RunToEnd({"--network", Net, "--listen", "0.0.0.0", "rfc2217"});
    EXPECT_EQ(NoAccounts.Status, 2);
    // Another loopback address, and IPv6's.
    {
        Child Sim({"--listen", "127.0.0.2", "modem"});
        const std::string Address = Sim.StdoutLine();
        EXPECT_EQ(Address.rfind("127.0.0.2:", 0), 0u) << Address;
        EXPECT_EQ(Sim.Stop(), 0);
    }
    // IPv6's loopback only where this machine has one. The address is
    // awaited before the stop: a SIGTERM sent before pcpsim has taken its
    // signals (a slow start) would end it by the signal, not by its exit 0.
    if (HasIpv6Loopback()) {
        Child Sim({"--listen", "::1", "rfc2217"});
        const std::string Address = Sim.StdoutLine();
        EXPECT_EQ(Address.rfind("rfc2217://[::1]:", 0), 0u) << Address;
        EXPECT_EQ(Sim.Stop(), 0);
    }
    std::remove(Net.c_str());
}

}  // namespace
