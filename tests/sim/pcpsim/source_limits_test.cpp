// One address floods pcpsim with connections that trickle a byte now and
// then and never log in: it holds no more calls than its per-source bound,
// each for no longer than the login deadline, and a member who behaves
// still gets in, from another address or from the same one within its
// bound. Named Floods: seconds of real time, the slow tier.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/pcpsim/exchange/login_limits.h"
#include "sim/pcpsim/exchange/passwords.h"
#include "harness/pcpsim/child.h"
#include "harness/pcpsim/millis.h"
#include "harness/pcpsim/tcp_peer.h"

namespace {

using namespace PcpsimTest;

// Connects to "127.0.0.1:PORT" from the loopback address From.
int ConnectFrom(const std::string& From, const std::string& Address) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return -1;
    sockaddr_in Here{};
    Here.sin_family = AF_INET;
    sockaddr_in There{};
    There.sin_family = AF_INET;
    There.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    There.sin_port = htons(static_cast<uint16_t>(std::atoi(Address.c_str() + Address.find(':') + 1)));
    const int One = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    if (inet_pton(AF_INET, From.c_str(), &Here.sin_addr) != 1 ||
        bind(Fd, reinterpret_cast<sockaddr*>(&Here), sizeof Here) != 0 ||
        connect(Fd, reinterpret_cast<sockaddr*>(&There), sizeof There) != 0) {
        close(Fd);
        return -1;
    }
    return Fd;
}

// A byte of the trickle; a connection pcpsim closed may be gone already.
void Trickle(int Fd) { send(Fd, "x", 1, MSG_NOSIGNAL); }

constexpr int LoginSeconds = 10;  // the least a file may set

struct Flood {
    const char* Name;
    std::string From;    // the flood's address
    int Connections;     // at once, each a byte now and then
    std::string Member;  // the behaving caller's address
};

class SourceLimits : public testing::TestWithParam<Flood> {};

TEST_P(SourceLimits, AFloodOfSlowSendersKeepsNoMemberOut) {
    const Flood& F = GetParam();
    const std::string Net = testing::TempDir() + "source_limits." + std::to_string(getpid()) + ".txt";
    std::ofstream(Net) << "city NYNYC outdials 4\naccount alice " << *Pcpsim::HashPassword("sesame")
                       << " calls 10\nlogin-time " << LoginSeconds << "\n";
    Child Sim({"--network", Net, "--speed", "20", "modem"});
    const std::string Address = Sim.StdoutLine();
    const int Taken = std::min(F.Connections, Pcpsim::DefaultPerSource);
    // The flood: a byte from each at once, and again 8 s later.
    const long long Began = Millis();
    std::vector<int> Flood;
    for (int I = 0; I < F.Connections; ++I) {
        const int Fd = ConnectFrom(F.From, Address);
        ASSERT_GE(Fd, 0) << I;
        Trickle(Fd);
        Flood.push_back(Fd);
    }
    ASSERT_TRUE(Sim.LogHasTimes(" line.open\n", Taken)) << Sim.LogText();
    ASSERT_TRUE(Sim.LogHasTimes("not logged in yet (per-source 4)\n", F.Connections - Taken)) << Sim.LogText();
    // The member logs in every time, while the flood holds what it holds.
    for (int Round = 0; Round < 3; ++Round) {
        SCOPED_TRACE(Round);
        const int Fd = ConnectFrom(F.Member, Address);
        ASSERT_GE(Fd, 0);
        EXPECT_TRUE(Put(Fd, "C D/NYNYC/2400,alice,sesame\r"));
        EXPECT_NE(ReadUntil(Fd, "CONNECTED\r\n").find("D/NYNYC/2400 CONNECTED\r\n"), std::string::npos)
            << Sim.LogText();
        close(Fd);
        ASSERT_TRUE(Sim.LogHasTimes(" line.close\n", Round + 1));
    }
    while (Millis() - Began < 8000) usleep(50 * 1000);
    for (const int Fd : Flood) Trickle(Fd);
    // Each taken call ends at its deadline, which the bytes did not put
    // off; each other connection was told at once why it was closed.
    int TimedOut = 0, Crowded = 0;
    for (const int Fd : Flood) {
        const Rest R = ReadToClose(Fd, (LoginSeconds + 10) * 1000);
        EXPECT_TRUE(R.Closed);
        if (R.Bytes == Pcpsim::LoginTimedOut) ++TimedOut;
        else if (R.Bytes == Pcpsim::TooManyFromAddress) ++Crowded;
        else ADD_FAILURE() << R.Bytes;
        close(Fd);
    }
    EXPECT_LT(Millis() - Began, (LoginSeconds + 5) * 1000);
    EXPECT_EQ(TimedOut, Taken);
    EXPECT_EQ(Crowded, F.Connections - Taken);
    EXPECT_TRUE(Sim.LogHasTimes("login.timeout: no login in 10 s (login-time)\n", Taken)) << Sim.LogText();
    EXPECT_EQ(Sim.Stop(), 0);
    std::remove(Net.c_str());
}

INSTANTIATE_TEST_SUITE_P(Floods, SourceLimits,
                         testing::Values(Flood{"from another address", "127.0.0.2", 64, "127.0.0.1"},
                                         Flood{"from the same address, within its bound", "127.0.0.3", 3,
                                               "127.0.0.3"}),
                         [](const testing::TestParamInfo<Flood>& I) {
                             return I.index == 0 ? std::string("OtherAddress") : std::string("SameAddress");
                         });

}  // namespace
