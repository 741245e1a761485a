// pcpsim as systemd's service, heard as systemd hears it: the datagrams a
// whole run sends on a NOTIFY_SOCKET of the test's own, from READY=1 once
// every listener listens to STOPPING=1.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "harness/pcpsim/child.h"
#include "harness/pcpsim/notify_socket.h"
#include "harness/pcpsim/tcp_peer.h"

namespace {

using namespace PcpsimTest;

// The next datagram Like Pattern, skipping status lines on the way (they
// come whenever the state changes), each noted in Seen; "" when none comes
// within the patience, or something else comes first.
std::string NextLike(NotifySocket& S, const std::string& Pattern, std::string& Seen) {
    for (int Tries = 0; Tries < 100; ++Tries) {
        const std::string Got = S.Next(Patience);
        if (Got.empty()) return {};
        if (Like(Got, Pattern)) return Got;
        Seen += Got + "\n";
        if (Got.rfind("STATUS=", 0) != 0) return "";
    }
    return {};
}

TEST(PcpsimService, TellsSystemdItsStateFromReadyToStopping) {
    const std::string Net = testing::TempDir() + "notify_network." + std::to_string(getpid());
    std::ofstream(Net) << "city NYNYC outdials 1\n";
    NotifySocket S;
    std::string Seen;
    ASSERT_TRUE(S.Ok());
    Child Sim({"--network", Net, "--speed", "20", "--listen", "modem=127.0.0.1:0", "--listen", "rfc2217=127.0.0.1:0"});
    const std::string Modem = Sim.StdoutLine();
    ASSERT_FALSE(Sim.StdoutLine().empty());
    int Fd = -1;
    struct Step {
        const char* What;
        std::function<void()> Do;
        std::string Then;  // the datagram that follows, as Like takes it
    };
    const Step Steps[] = {
        {"both listen", [] {}, "READY=1"},
        {"nothing in use", [] {}, "STATUS=calls 0; NYNYC 0/1"},
        {"a call through",
         [&] {
             Fd = ConnectTo(Modem.substr(Modem.find('=') + 1));
             ASSERT_TRUE(Put(Fd, "C D/NYNYC/2400,U,P\r"));
             ASSERT_TRUE(Sim.LogHas("node.connected"));
         },
         "STATUS=calls 1; NYNYC 1/1"},
        {"a reload begins",
         [&] {
             std::ofstream(Net) << "city NYNYC outdials 2\n";
             kill(Sim.Pid(), SIGHUP);
         },
         "RELOADING=1\nMONOTONIC_USEC=#"},
        {"and ends", [] {}, "READY=1"},
        {"the new limit shows", [] {}, "STATUS=calls 1; NYNYC 1/2"},
        {"the call ends",
         [&] {
             close(Fd);
             ASSERT_TRUE(Sim.LogHas(" line.close\n"));
         },
         "STATUS=calls 0; NYNYC 0/2"},
        {"SIGTERM", [&] { kill(Sim.Pid(), SIGTERM); }, "STOPPING=1"},
    };
    for (const Step& Each : Steps) {
        SCOPED_TRACE(Each.What);
        Each.Do();
        EXPECT_NE(NextLike(S, Each.Then, Seen), "") << "no " << Each.Then << " after:\n" << Seen << Sim.LogText();
        if (HasFailure()) break;
    }
    EXPECT_EQ(Sim.Stop(), 0);
    std::remove(Net.c_str());
}

}  // namespace
