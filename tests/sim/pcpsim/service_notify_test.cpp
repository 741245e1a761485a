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
#include "harness/pcpsim/tcp_peer.h"

namespace {

using namespace PcpsimTest;

// Whether Text is Pattern, where each '#' in Pattern stands for a run of
// one or more digits and dots (a number, an address, seconds).
bool Like(std::string_view Text, std::string_view Pattern) {
    if (Pattern.empty()) return Text.empty();
    if (Pattern[0] != '#') return !Text.empty() && Text[0] == Pattern[0] && Like(Text.substr(1), Pattern.substr(1));
    size_t Run = 0;
    while (Run < Text.size() && (std::isdigit(static_cast<unsigned char>(Text[Run])) || Text[Run] == '.')) ++Run;
    for (size_t Take = Run; Take > 0; --Take)
        if (Like(Text.substr(Take), Pattern.substr(1))) return true;
    return false;
}

// A datagram socket in a folder of its own, named in NOTIFY_SOCKET while it
// lives, so the child started meanwhile finds it.
class NotifySocket {
public:
    NotifySocket() {
        std::string Pattern = testing::TempDir() + "pcpsim-notify.XXXXXX";
        if (!mkdtemp(Pattern.data())) return;
        Dir_ = Pattern;
        Path_ = Dir_ + "/notify";
        Fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un A{};
        A.sun_family = AF_UNIX;
        if (Fd_ < 0 || Path_.size() >= sizeof A.sun_path) return;
        Path_.copy(A.sun_path, Path_.size());
        if (bind(Fd_, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) return;
        setenv("NOTIFY_SOCKET", Path_.c_str(), 1);
        Ok_ = true;
    }
    ~NotifySocket() {
        unsetenv("NOTIFY_SOCKET");
        if (Fd_ >= 0) close(Fd_);
        if (!Path_.empty()) unlink(Path_.c_str());
        if (!Dir_.empty()) rmdir(Dir_.c_str());
    }
    bool Ok() const { return Ok_; }
    // The next datagram Like Pattern, skipping status lines on the
    // way (they come whenever the state changes); "" when none comes
    // within the patience.
    std::string Next(const std::string& Pattern) {
        for (int Tries = 0; Tries < 100; ++Tries) {
            pollfd P{Fd_, POLLIN, 0};
            if (poll(&P, 1, Patience) <= 0) return {};
            char Buffer[4096];
            const ssize_t N = recv(Fd_, Buffer, sizeof Buffer, 0);
            if (N <= 0) return {};
            const std::string Got(Buffer, static_cast<size_t>(N));
            if (Like(Got, Pattern)) return Got;
            Seen_ += Got + "\n";
            if (Got.rfind("STATUS=", 0) != 0) return "";  // something else came first
        }
        return {};
    }
    const std::string& Seen() const { return Seen_; }

private:
    std::string Dir_, Path_, Seen_;
    int Fd_ = -1;
    bool Ok_ = false;
};

TEST(PcpsimService, TellsSystemdItsStateFromReadyToStopping) {
    const std::string Net = testing::TempDir() + "notify_network." + std::to_string(getpid());
    std::ofstream(Net) << "city NYNYC outdials 1\n";
    NotifySocket S;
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
        EXPECT_NE(S.Next(Each.Then), "") << "no " << Each.Then << " after:\n" << S.Seen() << Sim.LogText();
        if (HasFailure()) break;
    }
    EXPECT_EQ(Sim.Stop(), 0);
    std::remove(Net.c_str());
}

}  // namespace
