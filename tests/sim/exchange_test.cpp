// The far side's models in front of real boards: an exchange of the test's
// own stands for pcpsim's phonebook, and the test plays what the network
// does with each call, in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "harness/hand_wire.h"
#include "sim/exchange.h"
#include "sim/far_side.h"

namespace {

using namespace Sim;

// Serves NYNYC; maps 5550123 there. The test answers for the network.
class TestExchange : public Exchange {
public:
    bool Serves(std::string_view City) const override { return City == "NYNYC"; }
    bool Maps(std::string_view City, std::string_view Number) const override {
        return City == "NYNYC" && Number == "5550123";
    }
    void Dial(Wire& W, std::string_view City, std::string_view Number, ExchangeCall& B) override {
        Dialled.push_back(std::string(City) + " " + std::string(Number));
        Back = &B;
        B.Ringing(W);
    }
    void Send(Wire&, uint8_t Byte) override { ToBoard += static_cast<char>(Byte); }
    void HangUp() override {
        ++HangUps;
        Back = nullptr;
    }
    void Unlisted(std::string_view City, std::string_view Number, std::string_view Answer) override {
        Unlisteds.push_back(std::string(City) + " " + std::string(Number) + ": " + std::string(Answer));
    }
    std::vector<std::string> Dialled, Unlisteds;
    std::string ToBoard;
    int HangUps = 0;
    ExchangeCall* Back = nullptr;
};

class Rig {
public:
    explicit Rig(bool CloseEndsCall = true, UnlistedNumber Unlisted = UnlistedNumber::Builtin)
        : Far(Config(CloseEndsCall, Unlisted)) {
        Far.Start(W);
    }

    FarSideConfig Config(bool CloseEndsCall, UnlistedNumber Unlisted) {
        FarSideConfig C;
        C.Outdial.Boards = &Board;
        C.Outdial.BoardCloseEndsCall = CloseEndsCall;
        C.Outdial.Unlisted = Unlisted;
        return C;
    }
    void Wait(Time Span) { W.Wait(Far, Span); }
    void Type(std::string_view Bytes) {
        for (char C : Bytes) Far.OnByte(W, static_cast<uint8_t>(C));
    }
    std::string Heard() { return W.Heard(); }
    // Through the local modem and the login to a connect command for City.
    void Connect(const std::string& City) {
        Type("ATDT5551234\r");
        Wait(LocalConnectDelay + 2 * Second);
        Type("@D\r");
        Wait(Second);
        Type("D1\r");
        Wait(Second);
        Heard();
        Type("C D/" + City + "/2400,USER,SECRET\r");
        Wait(NodeConnectDelay + Second);
    }
    void ReachPrompt() {
        Connect("NYNYC");
        Type("ATZ\r");
        Wait(Second);
        Type("\x05\r");
        Wait(Second);
        Heard();
    }
    // What the network does with the call, as the board's host would.
    template <class Act>
    void Network(Act Do) {
        ASSERT_TRUE(Board.Back);
        Do(*Board.Back);
        Far.OnWake(W);  // as pcpsim does after the exchange's news
    }

    TestExchange Board;
    TestLine::HandWire W;
    FarSide Far;
};

const std::string Dialing(Texts::OutdialDialing), Ringing(Texts::OutdialRinging), Answer(Texts::OutdialAnswer);

TEST(SimExchange, EachWayARealDialEnds) {
    struct Case {
        const char* Name;
        void (*Do)(ExchangeCall&, Wire&);  // nullptr: the network says nothing
        std::string Heard;
    };
    const Case Cases[] = {
        {"answered", [](ExchangeCall& B, Wire& W) { B.Answered(W); }, Dialing + Ringing + Answer},
        {"refused", [](ExchangeCall& B, Wire& W) { B.Refused(W); }, Dialing + Ringing + "BUSY\r\n"},
        {"unreached", [](ExchangeCall& B, Wire& W) { B.Unreached(W); }, Dialing + Ringing + "FAILED CALL\r\n"},
        {"no answer", nullptr, Dialing + Ringing},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R;
        R.ReachPrompt();
        R.Type("D5550123\r");
        EXPECT_EQ(R.Board.Dialled, std::vector<std::string>{"NYNYC 5550123"});
        if (C.Do) R.Network([&](ExchangeCall& B) { C.Do(B, R.W); });
        R.Wait(ExchangeConnectLimit + Second);
        EXPECT_EQ(R.Heard(), C.Heard);
        // No answer in time: the modem gives the connection up by itself.
        EXPECT_EQ(R.Board.HangUps, C.Do ? 0 : 1);
        if (C.Heard.find("ANSWER") != std::string::npos) continue;
        // Back at the prompt: a CR gets it, and the next dial is a new call.
        R.Type("\r");
        R.Wait(Second);
        EXPECT_EQ(R.Heard(), std::string(Texts::OutdialStar));
        R.Type("D5550123\r");
        EXPECT_EQ(R.Board.Dialled.size(), 2u);
    }
}

TEST(SimExchange, TheLineIsCleanAndTheBoardsCloseEndsTheCall) {
    Rig R;
    R.ReachPrompt();
    R.Type("D5550123\r");
    R.Network([&](ExchangeCall& B) {
        B.Answered(R.W);
        B.Received(R.W, std::string("Hi\xff\x00@\r\n", 7));
    });
    EXPECT_EQ(R.Heard(), Dialing + Ringing + Answer + std::string("Hi\xff\x00@\r\n", 7));
    // Every byte goes through, "@" and all, save the node's escape.
    R.Type(std::string("G\xff\x00\r\n", 5));
    EXPECT_EQ(R.Board.ToBoard, std::string("G\xff\x00\r\n", 5));
    R.Network([&](ExchangeCall& B) {
        B.Received(R.W, "Goodbye!\r\n");
        B.Closed(R.W);
    });
    // What the board said before it closed comes first, then the carrier goes.
    EXPECT_EQ(R.Heard(), "Goodbye!\r\n" + std::string(Texts::LocalNoCarrier));
    EXPECT_FALSE(R.W.Dcd());
    EXPECT_EQ(R.Board.HangUps, 0);
}

TEST(SimExchange, WithoutACarrierTheBoardsCloseGivesTheNodesPrompt) {
    Rig R(false);
    R.ReachPrompt();
    R.Type("D5550123\r");
    R.Network([&](ExchangeCall& B) {
        B.Answered(R.W);
        B.Closed(R.W);
    });
    R.Wait(Second);
    EXPECT_EQ(R.Heard(), Dialing + Ringing + Answer + std::string(Texts::NodeDisconnected) +
                             std::string(Texts::NodePrompt));
    EXPECT_TRUE(R.W.Dcd());
    // The node takes commands again.
    R.Type("C D/NYNYC/2400,USER,SECRET\r");
    R.Wait(NodeConnectDelay + Second);
    EXPECT_NE(R.Heard().find("CONNECTED"), std::string::npos);
}

TEST(SimExchange, TheProgramsHangUpClosesTheConnection) {
    struct Case {
        const char* Name;
        std::string Typed;  // after the board answered; empty: DTR falls
    };
    const Case Cases[] = {{"DTR down", ""}, {"escape and disconnect", "\r@\r"}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R;
        R.ReachPrompt();
        R.Type("D5550123\r");
        R.Network([&](ExchangeCall& B) { B.Answered(R.W); });
        if (C.Typed.empty()) R.Far.OnModemControl(R.W, false, false);
        else R.Type(C.Typed);
        R.Wait(Second);
        EXPECT_EQ(R.Board.HangUps, 1);
        EXPECT_FALSE(R.Board.Back);
    }
}

TEST(SimExchange, OtherNumbersAndCities) {
    {
        // A number the exchange does not map reaches the built-in board.
        Rig R;
        R.ReachPrompt();
        R.Type("D5551212\r");
        R.Wait(OutdialAnswerDelay + BoardWelcomeDelay + Second);
        EXPECT_TRUE(R.Board.Dialled.empty());
        EXPECT_NE(R.Heard().find("Welcome to the Ringmate Test BBS"), std::string::npos);
    }
    {
        // A city it does not serve has no outdial modem.
        Rig R;
        R.Connect("CAOAK");
        EXPECT_EQ(R.Heard(), "\r\nD/CAOAK/2400" + std::string(Texts::NodeNotOperating));
    }
}

// A number the exchange does not map (a typo in the script's number, most
// often) gets what the configuration says, and the exchange hears of each
// one; a number it maps is dialled through and is no such news.
TEST(SimExchange, AnUnlistedNumberGetsWhatTheConfigurationSays) {
    struct Case {
        const char* Name;
        UnlistedNumber Unlisted;
        std::string Number;
        std::string Heard;  // what the modem says after the dial, within the board's welcome time
        std::vector<std::string> Told;
    };
    const Case Cases[] = {
        {"failed", UnlistedNumber::Failed, "5550198", Dialing + "FAILED CALL\r\n", {"NYNYC 5550198: FAILED CALL"}},
        {"busy", UnlistedNumber::Busy, "5550198", Dialing + "BUSY\r\n", {"NYNYC 5550198: BUSY"}},
        {"the built-in board", UnlistedNumber::Builtin, "5550198", "Welcome to the Ringmate Test BBS",
         {"NYNYC 5550198: the built-in board"}},
        {"a mapped number is dialled through", UnlistedNumber::Failed, "5550123", Dialing + Ringing, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R(true, C.Unlisted);
        R.ReachPrompt();
        R.Type("D" + C.Number + "\r");
        R.Wait(OutdialAnswerDelay + BoardWelcomeDelay + Second);
        const std::string Heard = R.Heard();
        if (C.Unlisted == UnlistedNumber::Builtin) {
            EXPECT_NE(Heard.find(C.Heard), std::string::npos) << Heard;
        } else {
            EXPECT_EQ(Heard.substr(0, C.Heard.size()), C.Heard) << Heard;
            EXPECT_EQ(Heard.find("Welcome"), std::string::npos) << Heard;
        }
        EXPECT_EQ(R.Board.Unlisteds, C.Told);
        EXPECT_EQ(R.Board.Dialled.size(), C.Told.empty() ? 1u : 0u);
    }
}

}  // namespace
