// pcpsim on a pseudo-terminal, as a dialer on the slave sees it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "harness/pcpsim/child.h"
#include "harness/pcpsim/slave_speed.h"

namespace {

using PcpsimTest::Child;
using PcpsimTest::ReadUntil;

int OpenSlave(const std::string& Path) {
    const int Fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Fd >= 0) PcpsimTest::MakeSlaveRaw(Fd);
    return Fd;
}

TEST(PcpsimPty, EachOpenIsACallThatAnswersAtCommands) {
    // Named for this process: two builds' suites may run at once.
    const std::string Link = testing::TempDir() + "pcpsim-test-modem-" + std::to_string(getpid());
    Child Sim({"pty", "--link", Link});
    const std::string Slave = Sim.StdoutLine();
    ASSERT_EQ(Slave.rfind("/dev/pts/", 0), 0u) << Slave;
    char Target[PATH_MAX] = {};
    ASSERT_GT(readlink(Link.c_str(), Target, sizeof Target - 1), 0);
    EXPECT_EQ(std::string(Target), Slave);

    for (int Call = 1; Call <= 2; ++Call) {
        SCOPED_TRACE(Call);
        const int Fd = OpenSlave(Slave);
        ASSERT_GE(Fd, 0);
        ASSERT_EQ(write(Fd, "ATZ\r", 4), 4);
        EXPECT_EQ(ReadUntil(Fd, "\r\nOK\r\n"), "ATZ\r\r\nOK\r\n");
        close(Fd);
        // The close is seen before the next open, so each call is counted once.
        ASSERT_TRUE(Sim.LogHasTimes("line.close", Call)) << Sim.LogText();
    }
    EXPECT_EQ(Sim.LogCount("line.open"), 2);
    EXPECT_EQ(Sim.LogCount("local.command"), 2);
    EXPECT_EQ(Sim.Stop(), 0);
    struct stat St {};
    EXPECT_NE(lstat(Link.c_str(), &St), 0) << "the link outlived pcpsim";
}

TEST(PcpsimPty, SpeedZeroIsDtrDown) {
    Child Sim({"pty"});
    const std::string Slave = Sim.StdoutLine();
    const int Fd = OpenSlave(Slave);
    ASSERT_GE(Fd, 0);
    ASSERT_TRUE(Sim.LogHas("line.open"));
    ASSERT_TRUE(PcpsimTest::SetSlaveSpeed(Fd, true));
    EXPECT_TRUE(Sim.LogHas("pcpsim: ")) << Sim.LogText();
    EXPECT_TRUE(Sim.LogHas(" dtr.down\n")) << Sim.LogText();
    ASSERT_TRUE(PcpsimTest::SetSlaveSpeed(Fd, false));
    EXPECT_TRUE(Sim.LogHas(" dtr.up\n")) << Sim.LogText();
    // The modem still answers once DTR is back.
    ASSERT_EQ(write(Fd, "AT\r", 3), 3);
    EXPECT_EQ(ReadUntil(Fd, "\r\nOK\r\n"), "AT\r\r\nOK\r\n");
    close(Fd);
    EXPECT_TRUE(Sim.LogHas("line.close")) << Sim.LogText();
    EXPECT_EQ(Sim.Stop(), 0);
    // Each log line is "pcpsim: SECONDS EVENT".
    const std::string& Log = Sim.LogText();
    size_t Start = 0;
    for (size_t End; (End = Log.find('\n', Start)) != std::string::npos; Start = End + 1) {
        const std::string Line = Log.substr(Start, End - Start);
        SCOPED_TRACE(Line);
        ASSERT_EQ(Line.rfind("pcpsim: ", 0), 0u);
        char* After = nullptr;
        std::strtod(Line.c_str() + 8, &After);
        EXPECT_EQ(After[0], ' ');
        EXPECT_EQ(After[-4], '.');
    }
}

// The real seconds the log gives for the first Event ("pcpsim: SECONDS EVENT").
double LoggedAt(const std::string& Log, const std::string& Event) {
    const size_t At = Log.find(" " + Event + "\n");
    if (At == std::string::npos) return -1;
    const size_t Start = Log.rfind("pcpsim: ", At);
    return Start == std::string::npos ? -1 : std::strtod(Log.c_str() + Start + 8, nullptr);
}

TEST(PcpsimPty, SpeedRunsTheFarSidesClockFaster) {
    // A dial answers CONNECT after 18 s of the far side's time: more than the
    // patience of a read, unless the far side's clock runs faster.
    Child Sim({"--speed", "50", "pty"});
    const std::string Slave = Sim.StdoutLine();
    const int Fd = OpenSlave(Slave);
    ASSERT_GE(Fd, 0);
    ASSERT_TRUE(Sim.LogHas("line.open"));
    ASSERT_EQ(write(Fd, "ATDT5551234\r", 12), 12);
    const std::string Got = ReadUntil(Fd, "CONNECT 2400\r\n");
    EXPECT_NE(Got.find("CONNECT 2400\r\n"), std::string::npos) << Got;
    ASSERT_TRUE(Sim.LogHas("local.connect")) << Sim.LogText();
    // The log keeps real seconds: far less than the 18 of the far side
    // between the dial and its answer.
    const double Dialed = LoggedAt(Sim.LogText(), "local.dial");
    const double Connected = LoggedAt(Sim.LogText(), "local.connect");
    ASSERT_GE(Dialed, 0) << Sim.LogText();
    EXPECT_GE(Connected, Dialed);
    EXPECT_LT(Connected - Dialed, 9) << Sim.LogText();
    close(Fd);
    EXPECT_TRUE(Sim.LogHas("line.close")) << Sim.LogText();
    EXPECT_EQ(Sim.Stop(), 0);
}

}  // namespace
