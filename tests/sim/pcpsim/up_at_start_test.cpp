// The far side behind a host that plays the local modem's command side
// itself (DOSBox's soft modem): the call is up from the start, the modem
// never says a word, and the end of the call is only its carrier going.
// Driven by hand in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "harness/hand_wire.h"
#include "sim/far_side.h"

namespace {

using namespace Sim;

class Rig {
public:
    explicit Rig(FarSideConfig Config) : Far(Up(std::move(Config))) { Far.Start(W); }

    void Wait(Time Span) { W.Wait(Far, Span); }
    // Each line typed, then the far side's time to answer it.
    void Say(const std::vector<std::string>& Lines, Time Each = 2 * Second) {
        for (const std::string& Line : Lines) {
            for (char C : Line) Far.OnByte(W, static_cast<uint8_t>(C));
            Wait(Each);
        }
    }
    void ReachBoard() {
        Say({"\r", "D1\r", "C D/NYNYC/2400,USER,SECRET\r", "ATZ\r", "\x05\r"}, NodeConnectDelay + Second);
        Say({"D5551212\r"}, OutdialAnswerDelay + BoardWelcomeDelay + Second);
    }
    int Count(std::string_view What) const {
        return static_cast<int>(std::count_if(Far.History().begin(), Far.History().end(),
                                              [&](const Event& E) { return E.What == What; }));
    }
    bool AnyLocal() const {
        return std::any_of(Far.History().begin(), Far.History().end(),
                           [](const Event& E) { return E.What.rfind("local.", 0) == 0; });
    }

    TestLine::HandWire W;
    FarSide Far;

private:
    static FarSideConfig Up(FarSideConfig C) {
        C.Local.UpAtStart = true;
        return C;
    }
};

TEST(PcpsimUpAtStart, TheCallIsUpBeforeTheFirstByteWithoutAWord) {
    Rig R({});
    ASSERT_EQ(R.W.Lines.size(), 1u);
    EXPECT_EQ(R.W.Lines[0].second, (ModemInputs{.Cts = true, .Dsr = true, .Ri = false, .Dcd = true}));
    EXPECT_EQ(R.Count(Events::CarrierUp), 1);
    EXPECT_EQ(R.W.Out, "");
    // An AT line goes to the node, which takes it for the wake-up: no echo,
    // no "OK".
    R.Say({"ATZ\r"});
    EXPECT_EQ(R.W.Out, "\r\nTERMINAL=");
    EXPECT_FALSE(R.AnyLocal());
}

TEST(PcpsimUpAtStart, TheFarEndsGoodbyeIsTheCarrierAloneAndThenNothing) {
    struct Case {
        std::string Name;
        Time DropCarrierAfter;
        std::function<void(Rig&)> End;
        std::string LastWords;  // how the far side's bytes end
    };
    const Case Cases[] = {
        {"HANG at the node", -1, [](Rig& R) { R.Say({"\r", "D1\r", "HANG\r"}); }, "\r\nDISCONNECTED\r\n"},
        {"the board's goodbye", -1,
         [](Rig& R) {
             R.ReachBoard();
             R.Say({"SYSOP\r", "SECRET\r", "G\r"}, 3 * Second);
         },
         "\r\nGoodbye!\r\n"},
        {"the board drops the carrier", 5 * Second, [](Rig& R) { R.ReachBoard(); R.Wait(5 * Second); },
         "Name? "},
        {"DTR falls", -1,
         [](Rig& R) {
             R.Say({"\r"});
             R.Far.OnModemControl(R.W, false, true);
             R.Wait(Second);
         },
         "\r\nTERMINAL="},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        FarSideConfig Config;
        Config.Board.DropCarrierAfter = C.DropCarrierAfter;
        Rig R(Config);
        C.End(R);
        ASSERT_FALSE(R.W.Dcd());
        EXPECT_EQ(R.Count(Events::CarrierDown), 1);
        ASSERT_GE(R.W.Out.size(), C.LastWords.size());
        EXPECT_EQ(R.W.Out.substr(R.W.Out.size() - C.LastWords.size()), C.LastWords);
        EXPECT_EQ(R.W.Out.find("NO CARRIER"), std::string::npos);
        // Nobody is left: no echo, no answer, no line changes.
        const std::string Before = R.W.Out;
        const size_t Changes = R.W.Lines.size();
        R.Say({"ATZ\r", "\r", "D1\r"});
        R.Far.OnModemControl(R.W, true, true);
        R.Wait(30 * Second);
        EXPECT_EQ(R.W.Out, Before);
        EXPECT_EQ(R.W.Lines.size(), Changes);
        EXPECT_FALSE(R.AnyLocal());
    }
}

}  // namespace
