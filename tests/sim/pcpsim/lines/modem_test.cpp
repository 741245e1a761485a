// pcpsim behind DOSBox's soft modem, as that modem sees it once it has
// dialled: a raw TCP connection that is the call, already through to the
// network node, and closed when the far side ends the call.
#include <gtest/gtest.h>

#include <unistd.h>

#include "harness/pcpsim/child.h"
#include "sim/far_side.h"
#include "harness/pcpsim/tcp_peer.h"

namespace {

using namespace PcpsimTest;
namespace Texts = Sim::Texts;

// The far side's clock runs this much faster than real time: a whole call
// takes about a second instead of half a minute.
const std::string Speed = "20";

// The outdial modem takes 18 s of the far side's time to hear the answer
// tone; the wait leaves room for a loaded machine.
constexpr int BoardWait = 40000;

struct Step {
    std::string Sent;
    std::string Answer;  // all that comes back, byte for byte
    int Ms = Patience;
};

void Walk(int Fd, const std::vector<Step>& Steps) {
    for (const Step& S : Steps) {
        SCOPED_TRACE(testing::PrintToString(S.Sent));
        ASSERT_TRUE(Put(Fd, S.Sent));
        EXPECT_EQ(ReadUntil(Fd, S.Answer, S.Ms), S.Answer);
    }
}

std::string Str(std::string_view Text) { return std::string(Text); }

const std::vector<Step> ToTheBoard = {
    {"\r", Str(Texts::NodeTerminalPrompt)},
    {"D1\r", Str(Texts::NodePrompt)},
    {"C D/NYNYC/2400,USER,SECRET\r", "\r\nD/NYNYC/2400" + Str(Texts::NodeConnected)},
    {"ATZ\r", Str(Texts::OutdialOk)},
    {"\x05\r", Str(Texts::OutdialPrompt)},
    {"D5551212\r",
     Str(Texts::OutdialDialing) + Str(Texts::OutdialRinging) + Str(Texts::OutdialAnswer) + Str(Texts::BoardWelcome),
     BoardWait},
};

struct Ending {
    std::string Name;
    std::vector<std::string> Options;
    std::vector<Step> AtTheBoard;
    std::string Logged;
};

// The test's name is enough in a listing.
void PrintTo(const Ending& E, std::ostream* Os) { *Os << E.Name; }

class PcpsimModem : public testing::TestWithParam<Ending> {};

TEST_P(PcpsimModem, TheFarSideEndingTheCallClosesTheConnection) {
    const Ending& E = GetParam();
    std::vector<std::string> Args = E.Options;
    Args.insert(Args.end(), {"--speed", Speed, "modem"});
    Child Sim(Args);
    const std::string Address = Sim.StdoutLine();
    ASSERT_EQ(Address.rfind("127.0.0.1:", 0), 0u) << Address;
    const int Fd = ConnectTo(Address);
    ASSERT_GE(Fd, 0);
    EXPECT_TRUE(Sim.LogHas(" line.open\n")) << Sim.LogText();
    EXPECT_TRUE(Sim.LogHas(" carrier.up\n")) << Sim.LogText();
    Walk(Fd, ToTheBoard);
    Walk(Fd, E.AtTheBoard);
    // Nothing more, and no "NO CARRIER": DOSBox's modem says that itself.
    const Rest After = ReadToClose(Fd);
    EXPECT_TRUE(After.Closed);
    EXPECT_EQ(After.Bytes, "");
    close(Fd);
    EXPECT_TRUE(Sim.LogHas(E.Logged)) << Sim.LogText();
    EXPECT_TRUE(Sim.LogHas(" carrier.down\n")) << Sim.LogText();
    EXPECT_TRUE(Sim.LogHas(" line.close\n")) << Sim.LogText();
    EXPECT_EQ(Sim.LogText().find(" local."), std::string::npos) << Sim.LogText();
    EXPECT_EQ(Sim.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, PcpsimModem,
    testing::Values(Ending{"Goodbye",
                           {},
                           {{"SYSOP\r", Str(Texts::BoardPassword)},
                            {"SECRET\r", Str(Texts::BoardMenu)},
                            {"G\r", Str(Texts::BoardGoodbye)}},
                           " board.goodbye\n"},
                    Ending{"DropCarrier", {"--drop-carrier", "4"}, {}, " board.drop\n"}),
    [](const testing::TestParamInfo<Ending>& I) { return I.param.Name; });

TEST(PcpsimModemCalls, EachConnectionIsAFreshCallUntilEitherEndCloses) {
    Child Sim({"--noise", "--speed", Speed, "modem"});
    const std::string Address = Sim.StdoutLine();
    ASSERT_EQ(Address.rfind("127.0.0.1:", 0), 0u) << Address;

    const int First = ConnectTo(Address);
    ASSERT_GE(First, 0);
    // The node's line of noise holds NUL and 0xFF: they come as they are.
    Walk(First, {{"\r", Str(Texts::NodeTerminalPrompt)},
                 {"D1\r", Str(Texts::NodePrompt)},
                 {"C D/NYNYC/2400,USER,SECRET\r", Str(Texts::Noise)}});
    // DOSBox's modem hangs up: the call ends with the connection.
    close(First);
    EXPECT_TRUE(Sim.LogHas(" line.close\n")) << Sim.LogText();

    const int Second = ConnectTo(Address);
    ASSERT_GE(Second, 0);
    // A node that remembered the first call would answer with its prompt.
    Walk(Second, {{"\r", Str(Texts::NodeTerminalPrompt)},
                  {"D1\r", Str(Texts::NodePrompt)},
                  {"HANG\r", Str(Texts::NodeDisconnected)}});
    EXPECT_TRUE(ReadToClose(Second).Closed);
    close(Second);
    EXPECT_TRUE(Sim.LogHasTimes(" line.close\n", 2)) << Sim.LogText();
    EXPECT_EQ(Sim.LogCount(" line.open\n"), 2);
    EXPECT_EQ(Sim.LogCount(" carrier.up\n"), 2);
    // The first call ended at DOSBox's end, so its carrier never went.
    EXPECT_EQ(Sim.LogCount(" carrier.down\n"), 1);
    EXPECT_EQ(Sim.Stop(), 0);
}

}  // namespace
