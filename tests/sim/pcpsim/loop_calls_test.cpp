// Many calls at once through pcpsim's one loop, the passwords hashed off
// it: never more calls through than the city has outdials, every outdial
// given back on every way a call can end, and the network file read again
// while calls hold what they hold. Named Floods, so the sanitizer builds run
// them too: the pool's threads and the loop meet here.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hosted/net/rfc2217.h"
#include "sim/pcpsim/exchange/passwords.h"
#include "harness/pcpsim/child.h"
#include "harness/pcpsim/tcp_peer.h"

namespace {

using namespace PcpsimTest;

const std::string Through = "D/NYNYC/2400 CONNECTED\r\n";
const std::string Busy = "D/NYNYC/2400 BUSY\r\n";
const std::string Login = "C D/NYNYC/2400,alice,sesame\r";

void WriteFile(const std::string& Path, const std::string& Text) {
    const std::string Fresh = Path + ".new";
    std::ofstream(Fresh) << Text;
    std::rename(Fresh.c_str(), Path.c_str());
}

std::string Network(int Outdials, const std::string& More = "") {
    static const std::string Hash = *Pcpsim::HashPassword("sesame");
    // Every caller is this test's, from one address, a dozen at once.
    return "city NYNYC outdials " + std::to_string(Outdials) + "\naccount alice " + Hash +
           " calls 100\nper-source 100\n" + More;
}

// A board's address that takes connections and says nothing: enough for a
// dial to be through, and to hold the board's line.
class QuietBoard {
public:
    QuietBoard() {
        Fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in At{};
        At.sin_family = AF_INET;
        At.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Size = sizeof At;
        if (bind(Fd_, reinterpret_cast<sockaddr*>(&At), sizeof At) == 0 && listen(Fd_, 16) == 0 &&
            getsockname(Fd_, reinterpret_cast<sockaddr*>(&At), &Size) == 0)
            Port_ = ntohs(At.sin_port);
    }
    ~QuietBoard() { close(Fd_); }
    std::string Line() const { return "board NYNYC 5551212 127.0.0.1:" + std::to_string(Port_) + " raw lines 1\n"; }

private:
    int Fd_ = -1;
    int Port_ = 0;
};

std::string Ask(int Fd, const std::string& Line, const std::string& Wanted) {
    EXPECT_TRUE(Put(Fd, Line));
    return ReadUntil(Fd, Wanted);
}

std::string AddressOf(const std::string& Printed) { return Printed.substr(Printed.find('=') + 1); }

// What came back for one connect command: through, busy, or neither.
std::string Verdict(int Fd) {
    const std::string Got = ReadUntil(Fd, "\r\n");
    const std::string More = Got.find("2400 ") == std::string::npos ? ReadUntil(Fd, "\r\n") : "";
    const std::string All = Got + More;
    if (All.find(Through) != std::string::npos) return "through";
    if (All.find(Busy) != std::string::npos) return "busy";
    return All;
}

class Service {
public:
    explicit Service(int Outdials, const std::string& More = "")
        : Path_(testing::TempDir() + "loop_calls." + std::to_string(getpid()) + ".txt"), Sim_([&] {
              WriteFile(Path_, Network(Outdials, More));
              return std::vector<std::string>{"--network", Path_, "--speed", "20", "--listen", "modem=127.0.0.1:0",
                                              "--listen", "rfc2217=127.0.0.1:0"};
          }()) {
        Modem_ = AddressOf(Sim_.StdoutLine());
        Rfc_ = AddressOf(Sim_.StdoutLine());
    }
    ~Service() {
        std::remove(Path_.c_str());
        for (const int Fd : Open_) close(Fd);
    }

    // A caller through to the node: every other one over RFC 2217, whose
    // local modem dials first.
    int Caller(int I) {
        const bool Rfc = I % 2 == 1;
        const int Fd = ConnectTo(Rfc ? Rfc_ : Modem_);
        if (Fd < 0) return Fd;
        Open_.push_back(Fd);
        if (Rfc) {
            EXPECT_TRUE(Put(Fd, "ATDT1\r"));
            EXPECT_NE(ReadUntil(Fd, "CONNECT 2400\r\n").find("CONNECT 2400\r\n"), std::string::npos);
        }
        return Fd;
    }
    void Hang(int Fd) {
        close(Fd);
        std::erase(Open_, Fd);
    }
    // The network's state as SIGUSR1 tells it now: the next state line
    // the log shows.
    bool StateIs(const std::string& State) {
        const std::string Line = "state " + State + "\n";
        const int Before = Sim_.LogCount(Line);
        kill(Sim_.Pid(), SIGUSR1);
        return Sim_.LogHasTimes(Line, Before + 1);
    }
    void Reload(int Outdials, int Times) {
        WriteFile(Path_, Network(Outdials));
        kill(Sim_.Pid(), SIGHUP);
        ASSERT_TRUE(Sim_.LogHasTimes("sighup: network file read again", Times)) << Sim_.LogText();
    }
    Child& Sim() { return Sim_; }

private:
    std::string Path_;
    Child Sim_;
    std::string Modem_, Rfc_;
    std::vector<int> Open_;
};

enum class Load { AllAtOnce, BoardLines, EveryWayOut, ReloadsMidCall };

class LoopCalls : public testing::TestWithParam<Load> {};

// Twelve callers ask for three outdials at the same moment.
void AllAtOnce() {
    Service P(3);
    std::vector<int> Fds;
    for (int I = 0; I < 12; ++I) Fds.push_back(P.Caller(I));
    for (const int Fd : Fds) ASSERT_TRUE(Put(Fd, Login));
    int In = 0, Out = 0;
    for (const int Fd : Fds) {
        const std::string V = Verdict(Fd);
        In += V == "through";
        Out += V == "busy";
    }
    EXPECT_EQ(In, 3);
    EXPECT_EQ(Out, 9);
    EXPECT_TRUE(P.StateIs("calls 12; NYNYC 3/3"));
    for (const int Fd : Fds) P.Hang(Fd);
    EXPECT_TRUE(P.Sim().LogHasTimes(" line.close\n", 12));
    EXPECT_TRUE(P.StateIs("calls 0; NYNYC 0/3"));
    EXPECT_EQ(P.Sim().Stop(), 0);
}

// Four callers through to the city dial the one board of one line at once.
void BoardLines() {
    QuietBoard Board;
    Service P(4, Board.Line());
    std::vector<int> Fds;
    for (int I = 0; I < 4; ++I) {
        Fds.push_back(P.Caller(I));
        ASSERT_TRUE(Put(Fds.back(), Login));
        ASSERT_EQ(Verdict(Fds.back()), "through");
        ASSERT_NE(Ask(Fds.back(), "ATZ\r\x05\r", "\r\n*").find('*'), std::string::npos);
    }
    for (const int Fd : Fds) ASSERT_TRUE(Put(Fd, "D5551212\r"));
    int Answered = 0, Engaged = 0;
    for (const int Fd : Fds) {
        std::string All;
        for (int Lines = 0; Lines < 10 && All.find("ANSWER TONE") == std::string::npos &&
                            All.find("BUSY") == std::string::npos;
             ++Lines)
            All += ReadUntil(Fd, "\r\n");
        Answered += All.find("ANSWER TONE") != std::string::npos;
        Engaged += All.find("BUSY") != std::string::npos;
    }
    EXPECT_EQ(Answered, 1);
    EXPECT_EQ(Engaged, 3);
    EXPECT_TRUE(P.StateIs("calls 4; NYNYC 4/4; board NYNYC 5551212 1/1"));
    for (const int Fd : Fds) P.Hang(Fd);
    EXPECT_TRUE(P.Sim().LogHasTimes(" line.close\n", 4));
    EXPECT_TRUE(P.StateIs("calls 0; NYNYC 0/4; board NYNYC 5551212 0/1"));
    EXPECT_EQ(P.Sim().Stop(), 0);
}

// Each way out, with the one outdial held (or its login still being
// checked): afterwards the next caller finds it free.
void EveryWayOut() {
    Service P(1);
    struct Way {
        const char* Name;
        int Kind;  // 0 modem, 1 rfc2217
        void (*End)(Service& S, int Fd);
    };
    const Way Ways[] = {
        {"the connection closes", 0, [](Service& S, int Fd) { S.Hang(Fd); }},
        {"HANG at the node", 0,
         [](Service& S, int Fd) {
             EXPECT_TRUE(Put(Fd, "@\rHANG\r"));
             EXPECT_TRUE(ReadToClose(Fd).Closed);
             S.Hang(Fd);
         }},
        {"a disconnect, then the close", 1,
         [](Service& S, int Fd) {
             EXPECT_TRUE(Put(Fd, "@\rD\r"));
             EXPECT_NE(ReadUntil(Fd, "DISCONNECTED\r\n").find("DISCONNECTED"), std::string::npos);
             S.Hang(Fd);
         }},
        {"DTR falls over RFC 2217", 1,
         [](Service& S, int Fd) {
             std::string Off;
             Rfc2217::AppendCommand(Off, Rfc2217::SetControl, Rfc2217::ControlDtrOff);
             EXPECT_TRUE(Put(Fd, Off));
             // The carrier goes with DTR (the HANG before had it go once).
             EXPECT_TRUE(S.Sim().LogHasTimes("carrier.down", 2));
             EXPECT_TRUE(S.StateIs("calls 1; NYNYC 0/1"));
             S.Hang(Fd);
         }},
        {"SIGHUP's reload, then the close", 0,
         [](Service& S, int Fd) {
             S.Reload(1, 1);
             S.Hang(Fd);
         }},
    };
    int Closed = 0;
    for (const Way& W : Ways) {
        SCOPED_TRACE(W.Name);
        const int Fd = P.Caller(W.Kind);
        ASSERT_TRUE(Put(Fd, Login));
        EXPECT_EQ(Verdict(Fd), "through");
        W.End(P, Fd);
        EXPECT_TRUE(P.Sim().LogHasTimes(" line.close\n", ++Closed));
        EXPECT_TRUE(P.StateIs("calls 0; NYNYC 0/1"));
    }
    // A caller that goes while its login is still being checked: the
    // verdict that comes after it takes nothing.
    for (int I = 0; I < 8; ++I) {
        const int Fd = P.Caller(I);
        ASSERT_TRUE(Put(Fd, Login));
        P.Hang(Fd);
    }
    EXPECT_TRUE(P.Sim().LogHasTimes(" line.close\n", Closed + 8));
    EXPECT_TRUE(P.StateIs("calls 0; NYNYC 0/1"));
    const int Last = P.Caller(0);
    ASSERT_TRUE(Put(Last, Login));
    EXPECT_EQ(Verdict(Last), "through");
    EXPECT_EQ(P.Sim().Stop(), 0);
}

// The file read again while calls hold its outdials: what they hold stays
// theirs, the new limits count from the next connect command.
void ReloadsMidCall() {
    Service P(2);
    std::vector<int> Held;
    for (int I = 0; I < 2; ++I) {
        Held.push_back(P.Caller(I));
        ASSERT_TRUE(Put(Held.back(), Login));
    }
    // Reloads come while the logins are checked and the calls go through.
    P.Reload(3, 1);
    for (const int Fd : Held) EXPECT_EQ(Verdict(Fd), "through");
    const int Third = P.Caller(2), Fourth = P.Caller(3);
    ASSERT_TRUE(Put(Third, Login));
    EXPECT_EQ(Verdict(Third), "through");
    ASSERT_TRUE(Put(Fourth, Login));
    EXPECT_EQ(Verdict(Fourth), "busy");
    P.Reload(1, 2);
    EXPECT_TRUE(P.StateIs("calls 4; NYNYC 3/1"));
    ASSERT_TRUE(Put(Fourth, Login));
    EXPECT_EQ(Verdict(Fourth), "busy");
    for (const int Fd : Held) P.Hang(Fd);
    P.Hang(Third);
    EXPECT_TRUE(P.Sim().LogHasTimes(" line.close\n", 3));
    ASSERT_TRUE(Put(Fourth, Login));
    EXPECT_EQ(Verdict(Fourth), "through");
    EXPECT_TRUE(P.StateIs("calls 1; NYNYC 1/1"));
    EXPECT_EQ(P.Sim().Stop(), 0);
}

TEST_P(LoopCalls, ManyAtOnce) {
    switch (GetParam()) {
    case Load::AllAtOnce: return AllAtOnce();
    case Load::BoardLines: return BoardLines();
    case Load::EveryWayOut: return EveryWayOut();
    case Load::ReloadsMidCall: return ReloadsMidCall();
    }
}

std::string NameOf(const testing::TestParamInfo<Load>& Info) {
    const char* Names[] = {"AllAtOnce", "BoardLines", "EveryWayOut", "ReloadsMidCall"};
    return Names[static_cast<int>(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(Floods, LoopCalls, testing::Values(Load::AllAtOnce, Load::BoardLines, Load::EveryWayOut,
                                                            Load::ReloadsMidCall),
                         NameOf);

}  // namespace
