// pcpsim as an RFC 2217 server, as a network serial client sees it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "harness/pcpsim/child.h"
#include "hosted/net/rfc2217.h"

namespace {

using namespace Rfc2217;
using PcpsimTest::Child;
using PcpsimTest::ReadUntil;

// Takes the URL pcpsim prints and returns a connected socket that the caller must close, or -1
// when the prefix is wrong or the connection fails. A port that does not start with a number makes
// std::stoi throw.
int Connect(const std::string& Url) {
    const std::string Prefix = "rfc2217://127.0.0.1:";
    if (Url.rfind(Prefix, 0) != 0) return -1;
    sockaddr_in At{};
    At.sin_family = AF_INET;
    At.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    At.sin_port = htons(static_cast<uint16_t>(std::stoi(Url.substr(Prefix.size()))));
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(Fd, reinterpret_cast<sockaddr*>(&At), sizeof At) != 0) {
        close(Fd);
        return -1;
    }
    return Fd;
}

// One write must take all the bytes; a short one counts as a failure. The ASSERT leaves only this
// helper, so the calling test runs on after it fails.
void Put(int Fd, const std::string& Bytes) { ASSERT_EQ(write(Fd, Bytes.data(), Bytes.size()), ssize_t(Bytes.size())); }

std::string Option(uint8_t Verb, uint8_t Opt) {
    std::string S;
    AppendOption(S, Verb, Opt);
    return S;
}
std::string Command(uint8_t Cmd, uint8_t Value) {
    std::string S;
    AppendCommand(S, Cmd, Value);
    return S;
}
// Used for what the client sends; the expected echoes below are spelled out as the bytes on the
// wire instead.
std::string Data(std::string_view D) {
    std::string S;
    AppendData(S, D);
    return S;
}

class PcpsimRfc2217 : public testing::Test {
protected:
    void SetUp() override {
        // The child is a member, so it is already running when SetUp reads its first line.
        // GoogleTest builds a new fixture for each test, and a failed ASSERT here keeps the test
        // body from running.
        Url = Sim.StdoutLine();
        ASSERT_EQ(Url.rfind("rfc2217://127.0.0.1:", 0), 0u) << Url;
    }
    Child Sim{{"rfc2217"}};
    std::string Url;
};

TEST_F(PcpsimRfc2217, NegotiatesCarriesDataAndModemLines) {
    const int Fd = Connect(Url);
    ASSERT_GE(Fd, 0);
    // The greeting, and the local modem's CTS and DSR at once (both changed).
    const std::string Hello = ReadUntil(Fd, Command(ServerOffset + NotifyModemState, 0x33));
    EXPECT_NE(Hello.find(Option(Do, OptionComPort)), std::string::npos);
    // This is the 0x33 waited for above, by its parts: CTS 0x10 and DSR 0x20 are on, and the
    // change bits 0x01 and 0x02 mark both as new.
    EXPECT_NE(Hello.find(Command(ServerOffset + NotifyModemState, StateCts | StateDsr | StateDeltaCts | StateDeltaDsr)),
              std::string::npos);

    Put(Fd, Option(Will, OptionComPort));
    // The greeting's DO was already read into Hello, so this one is the answer to the client's
    // WILL.
    EXPECT_NE(ReadUntil(Fd, Option(Do, OptionComPort)).find(Option(Do, OptionComPort)), std::string::npos);

    struct Case {
        std::string Name;
        std::string Sent;
        std::string Answer;  // what must come back
        std::string Logged;  // "" when nothing
    };
    std::string Baud;
    // The server answers with the client's command number plus ServerOffset, so the expected reply
    // differs from SetBaud only in that number.
    AppendBaudRate(Baud, ServerOffset + SetBaudRate, 2400);
    std::string AskBaud;
    // A speed of 0 sets nothing; it asks for the speed in force.
    AppendBaudRate(AskBaud, SetBaudRate, 0);
    std::string SetBaud;
    AppendBaudRate(SetBaud, SetBaudRate, 2400);
    // All cases share one connection, so their order counts. The speed is set to 2400 before it is
    // asked for, and DTR goes off before it can be logged as coming up again. The modem state
    // after the mask is 0x30, not 0x33: CTS and DSR are still on but have not changed since the
    // greeting.
    const Case Cases[] = {
        {"DTR on is taken and acknowledged", Command(SetControl, ControlDtrOn),
         Command(ServerOffset + SetControl, ControlDtrOn), ""},
        {"a command line is echoed and answered", Data("ATZ\r"), "ATZ\r\r\nOK\r\n", " local.command\n"},
        {"0xFF travels undoubled to the modem, whose echo comes back doubled", Data("A\xff" "B"),
         "A\xff\xff" "B", ""},
        {"the speed is acknowledged", SetBaud, Baud, ""},
        {"a question gets the speed in force", AskBaud, Baud, ""},
        {"the data size", Command(SetDataSize, 7), Command(ServerOffset + SetDataSize, 7), ""},
        {"the parity", Command(SetParity, ParityEven), Command(ServerOffset + SetParity, ParityEven), ""},
        {"the stop bits asked", Command(SetStopSize, 0), Command(ServerOffset + SetStopSize, StopOne), ""},
        {"RTS off", Command(SetControl, ControlRtsOff), Command(ServerOffset + SetControl, ControlRtsOff),
         " rts.down\n"},
        {"DTR off", Command(SetControl, ControlDtrOff), Command(ServerOffset + SetControl, ControlDtrOff),
         " dtr.down\n"},
        {"DTR on again", Command(SetControl, ControlDtrOn), Command(ServerOffset + SetControl, ControlDtrOn),
         " dtr.up\n"},
        {"the mask, then the modem state", Command(SetModemStateMask, 0xff),
         Command(ServerOffset + SetModemStateMask, 0xff) + Command(ServerOffset + NotifyModemState, 0x30), ""},
        {"an option it does not know is refused", Option(Will, OptionEcho), Option(Dont, OptionEcho), ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Put(Fd, C.Sent);
        const std::string Got = ReadUntil(Fd, C.Answer);
        // The answer is searched for rather than compared whole, so other bytes may come before
        // it.
        EXPECT_NE(Got.find(C.Answer), std::string::npos) << testing::PrintToString(Got);
        if (!C.Logged.empty()) {
            EXPECT_TRUE(Sim.LogHas(C.Logged)) << Sim.LogText();
        }
    }
    EXPECT_EQ(Sim.LogCount(" local.command\n"), 1);  // the 0xFF line is no command
    close(Fd);
    // The first call is seen to end before the next connection is made, so the two do not overlap.
    EXPECT_TRUE(Sim.LogHas(" line.close\n")) << Sim.LogText();

    // The next connection is a new call, with its own greeting.
    const int Next = Connect(Url);
    ASSERT_GE(Next, 0);
    EXPECT_NE(ReadUntil(Next, Command(ServerOffset + NotifyModemState, 0x33)).find(Option(Do, OptionComPort)),
              std::string::npos);
    // The log runs over the whole life of the process, so the second connection shows as a count
    // of 2.
    EXPECT_TRUE(Sim.LogHasTimes(" line.open\n", 2)) << Sim.LogText();
    close(Next);
    EXPECT_TRUE(Sim.LogHasTimes(" line.close\n", 2)) << Sim.LogText();
    EXPECT_EQ(Sim.Stop(), 0);
}

}  // namespace
