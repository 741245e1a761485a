// Several callers on one network, in virtual time on one clock: the
// cities' outdials, the boards' lines, service hours and logins are shared
// and scarce, and everything a call holds goes back however it ends.
#include <gtest/gtest.h>
#include <crypt.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "harness/hand_wire.h"
#include "sim/far_side.h"
#include "sim/pcpsim/exchange/passwords.h"
#include "sim/pcpsim/exchange/shared_network.h"

namespace {

using namespace Sim;
using Pcpsim::NetworkFile;
using Pcpsim::SharedNetwork;
using Pcpsim::WeekTime;

constexpr int Monday = 1, Friday = 5, Saturday = 6;

NetworkFile Parsed(const std::string& Text) {
    const Pcpsim::NetworkRead R = Pcpsim::ParseNetwork(Text);
    EXPECT_TRUE(R.File) << (R.Errors.empty() ? "" : R.Errors[0]);
    return R.File ? *R.File : NetworkFile{};
}

class World;

// One caller: a far side of its own, sharing the network, its line up from
// the start (the node hears it at once), on the world's clock, which the
// world turns for every caller's wakes at once.
class Caller : public TestLine::HandWire {
public:
    Caller(World& In, const std::string& Address, Time IdleLimit);

    Time Now() const override;

    void Type(const std::string& Bytes) {
        for (char C : Bytes) Far.OnByte(*this, static_cast<uint8_t>(C));
    }

    World& Home;
    std::unique_ptr<SharedNetwork::Share> Share;
    FarSide Far;
};

class World {
public:
    explicit World(const std::string& Network, WeekTime Start = {Monday, 12 * 60})
        : Begin(Start),
          Records(),
          Net(Parsed(Network), {[this] { return Clock; }, [this] { return Week(); }}) {
        Net.OnRecord = [this](const Pcpsim::CallRecord& R) { Records.push_back(R); };
    }

    Caller& Add(const std::string& Address = "127.0.0.1", Time IdleLimit = 0) {
        Callers.push_back(std::make_unique<Caller>(*this, Address, IdleLimit));
        return *Callers.back();
    }
    // The caller hangs up its end: the far side and its share are gone.
    void Vanish(Caller& C) {
        for (auto& P : Callers)
            if (P.get() == &C) P.reset();
    }
    // Every far side's wakes up to Until, in the order of their time.
    void RunTo(Time Until) {
        while (true) {
            Caller* Next = nullptr;
            for (auto& C : Callers)
                if (C && !C->Wakes.empty() && *C->Wakes.begin() <= Until &&
                    (!Next || *C->Wakes.begin() < *Next->Wakes.begin()))
                    Next = C.get();
            if (!Next) break;
            Clock = std::max(Clock, *Next->Wakes.begin());
            Next->Wakes.erase(Next->Wakes.begin());
            Next->Far.OnWake(*Next);
        }
        Clock = std::max(Clock, Until);
    }
    void Wait(Time Span) { RunTo(Clock + Span); }
    WeekTime Week() const {
        const long Minutes = Begin.Minute + static_cast<long>(Clock / (60 * Second));
        return {static_cast<int>((Begin.Weekday + Minutes / 1440) % 7), static_cast<int>(Minutes % 1440)};
    }

    Time Clock = 0;
    WeekTime Begin;
    std::vector<Pcpsim::CallRecord> Records;  // before the callers, whose ends fill it
    SharedNetwork Net;
    std::vector<std::unique_ptr<Caller>> Callers;
};

FarSideConfig SharedConfig(NetworkCall* Share, Time IdleLimit) {
    FarSideConfig C;
    C.Local.UpAtStart = true;
    C.Node.Shared = Share;
    C.Node.IdleLimit = IdleLimit;
    C.Outdial.Shared = Share;
    return C;
}

Caller::Caller(World& In, const std::string& Address, Time IdleLimit)
    : Home(In), Share(In.Net.Open(Address)), Far(SharedConfig(Share.get(), IdleLimit)) {
    Far.Start(*this);
}

Time Caller::Now() const { return Home.Clock; }

const std::string Connected = "\r\nD/NYNYC/2400 CONNECTED\r\n";
const std::string Busy = "\r\nD/NYNYC/2400 BUSY\r\n";
const std::string NotOperating = "\r\nD/NYNYC/2400 NOT OPERATING\r\n";
const std::string Denied = "\r\nD/NYNYC/2400 ACCESS DENIED\r\n";
const std::string Disconnected = "\r\nDISCONNECTED\r\n";

// A connect command, and its answer once the node has given it.
std::string ConnectCommand(World& W, Caller& C, const std::string& Login = "USER,SECRET",
                           const std::string& City = "NYNYC") {
    C.Heard();
    C.Type("C D/" + City + "/2400," + Login + "\r");
    W.Wait(NodeConnectDelay + Second);
    return C.Heard();
}

// The network's disconnect: the escape, then "D".
void Disconnect(World& W, Caller& C) {
    C.Type("@\r");
    W.Wait(Second);
    C.Type("D\r");
    W.Wait(Second);
    C.Heard();
}

TEST(SharedNetwork, TheThirdCallerIsBusyUntilAnOutdialIsGivenBack) {
    World W("city NYNYC outdials 2\n");
    Caller& A = W.Add("127.0.1.1");
    Caller& B = W.Add("127.0.1.2");
    Caller& C = W.Add("127.0.1.3");
    EXPECT_EQ(ConnectCommand(W, A), Connected);
    EXPECT_EQ(ConnectCommand(W, B), Connected);
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 2);
    for (int Try = 0; Try < 3; ++Try) EXPECT_EQ(ConnectCommand(W, C), Busy) << Try;
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 2);
    // B hangs up on the network: its outdial is C's on C's next command.
    B.Type("@\r");
    W.Wait(Second);
    B.Type("HANG\r");
    W.Wait(2 * Second);
    EXPECT_FALSE(B.Dcd());
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 1);
    EXPECT_EQ(ConnectCommand(W, C), Connected);
    EXPECT_EQ(ConnectCommand(W, B), "");  // a call that is over hears nothing
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 2);
    // A disconnects the network's way; a new connect command of C's own,
    // from behind the escape, gives its outdial back before it takes one.
    Disconnect(W, A);
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 1);
    C.Type("@\r");
    W.Wait(Second);
    EXPECT_EQ(ConnectCommand(W, C), Connected);
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 1);
    // A caller whose connection goes gives its outdial back with it.
    W.Vanish(C);
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 0);
    EXPECT_EQ(W.Net.Calls(), 2);
    // Its record: every answer it got, and each outdial from and to.
    ASSERT_EQ(W.Records.size(), 1u);
    const Pcpsim::CallRecord& R = W.Records[0];
    EXPECT_EQ(R.Caller, "127.0.1.3");
    std::vector<std::string> Results;
    for (const auto& Each : R.Connects) Results.push_back(Each.Result + "/" + Each.Why);
    EXPECT_EQ(Results, (std::vector<std::string>{"busy/outdials", "busy/outdials", "busy/outdials", "through/",
                                                 "through/"}));
    ASSERT_EQ(R.Outdials.size(), 2u);
    EXPECT_EQ(R.Outdials[0].To, R.Outdials[1].From);
    EXPECT_EQ(R.Outdials[1].To, static_cast<double>(W.Clock) / Second);
}

TEST(SharedNetwork, ABoardWithOneLineRingsBusyForTheSecondCaller) {
    World W("city NYNYC outdials 2\nboard NYNYC 5551212 127.0.0.1 lines 1\n");
    Caller& A = W.Add();
    Caller& B = W.Add();
    auto AtPrompt = [&](Caller& C) {
        ASSERT_EQ(ConnectCommand(W, C), Connected);
        C.Type("ATZ\r");
        W.Wait(Second);
        C.Type("\x05\r");
        W.Wait(Second);
        C.Heard();
    };
    auto DialBoard = [&](Caller& C) {
        C.Type("D5551212\r");
        W.Wait(OutdialAnswerDelay + Second);
        return C.Heard();
    };
    ASSERT_NO_FATAL_FAILURE(AtPrompt(A));
    ASSERT_NO_FATAL_FAILURE(AtPrompt(B));
    EXPECT_NE(DialBoard(A).find("ANSWER TONE"), std::string::npos);
    EXPECT_EQ(W.Net.LinesInUse("NYNYC 5551212"), 1);
    EXPECT_EQ(DialBoard(B), "\r\nDIALING...\r\nBUSY\r\n");
    // Another number of the city is no board of the file: room for all.
    B.Type("D5550000\r");
    W.Wait(OutdialAnswerDelay + Second);
    EXPECT_NE(B.Heard().find("ANSWER TONE"), std::string::npos);
    // A says goodbye to the board; the board's line is free for B.
    for (const char* Line : {"ALICE\r", "SECRET\r", "G\r"}) {
        A.Type(Line);
        W.Wait(3 * Second);
    }
    EXPECT_FALSE(A.Dcd());
    EXPECT_EQ(W.Net.LinesInUse("NYNYC 5551212"), 0);
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 1);
}

TEST(SharedNetwork, AHungUpBoardCallGivesItsLineBack) {
    World W("city NYNYC outdials 1\nboard NYNYC 5551212 127.0.0.1 lines 1\n");
    Caller& A = W.Add();
    ASSERT_EQ(ConnectCommand(W, A), Connected);
    A.Type("ATZ\r\x05\rD5551212\r");
    W.Wait(OutdialAnswerDelay + Second);
    EXPECT_EQ(W.Net.LinesInUse("NYNYC 5551212"), 1);
    W.Vanish(A);
    EXPECT_EQ(W.Net.LinesInUse("NYNYC 5551212"), 0);
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 0);
}

TEST(SharedNetwork, ARecordHasABoundHoweverOftenACallerAsks) {
    World W("city NYNYC outdials 1\n");
    Caller& A = W.Add();
    Caller& B = W.Add();
    EXPECT_EQ(ConnectCommand(W, A), Connected);
    // Each command once the answer to the one before is out: the node takes
    // none before.
    for (size_t I = 0; I < Pcpsim::CallRecord::MostNoted + 100; ++I) {
        B.Type("C D/NYNYC/2400,U,P\r");
        W.Wait(NodeConnectDelay + 10 * Millisecond);
    }
    // A city typed as a line of noise is kept to a code's length.
    B.Type("C D/" + std::string(200, 'Q') + "/2400,U,P\r");
    W.Wait(NodeConnectDelay + 10 * Millisecond);
    W.Vanish(B);
    ASSERT_EQ(W.Records.size(), 1u);
    EXPECT_EQ(W.Records[0].Connects.size(), Pcpsim::CallRecord::MostNoted);
    EXPECT_EQ(W.Records[0].Untold, 101u);
    Caller& C = W.Add();
    C.Type("C D/" + std::string(200, 'Q') + "/2400,U,P\r");
    W.Wait(10 * Millisecond);
    W.Vanish(C);
    ASSERT_EQ(W.Records.size(), 2u);
    ASSERT_EQ(W.Records[1].Connects.size(), 1u);
    EXPECT_EQ(W.Records[1].Connects[0].City, std::string(Pcpsim::CallRecord::LongestCity, 'Q'));
    EXPECT_EQ(W.Records[1].Connects[0].Result, "not operating");
}

TEST(SharedNetwork, DtrDownGivesTheOutdialBack) {
    World W("city NYNYC outdials 1\n");
    Caller& A = W.Add();
    Caller& B = W.Add();
    EXPECT_EQ(ConnectCommand(W, A), Connected);
    EXPECT_EQ(ConnectCommand(W, B), Busy);
    A.Far.OnModemControl(A, false, false);
    W.Wait(Second);
    EXPECT_FALSE(A.Dcd());
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 0);
    EXPECT_EQ(ConnectCommand(W, B), Connected);
}

TEST(SharedNetwork, ServiceHoursRunPastMidnightAndKeepWeekendsApart) {
    // Friday 21:58: two minutes before the evening opens.
    World W("city NYNYC outdials 1 hours weekdays=22:00-02:00\n", {Friday, 21 * 60 + 58});
    Caller& A = W.Add();
    EXPECT_EQ(ConnectCommand(W, A), NotOperating);
    W.RunTo(2 * 60 * Second);  // Friday 22:00
    EXPECT_EQ(ConnectCommand(W, A), Connected);
    Disconnect(W, A);
    W.RunTo((3 * 60 + 30) * 60 * Second);  // Saturday 01:28: still Friday's night
    EXPECT_EQ(W.Week().Weekday, Saturday);
    EXPECT_EQ(ConnectCommand(W, A), Connected);
    Disconnect(W, A);
    W.RunTo((4 * 60 + 2) * 60 * Second);  // Saturday 02:00
    EXPECT_EQ(ConnectCommand(W, A), NotOperating);
    W.RunTo((24 * 60 + 30) * 60 * Second);  // Saturday 22:28: a weekend night
    EXPECT_EQ(ConnectCommand(W, A), NotOperating);
    // A city that is down is down at any hour.
    World Down("city NYNYC outdials 1 down\n");
    Caller& B = Down.Add();
    EXPECT_EQ(ConnectCommand(Down, B), NotOperating);
    // A city the file does not have has no outdial at all.
    EXPECT_EQ(ConnectCommand(Down, B, "U,P", "DCWAS"), "\r\nD/DCWAS/2400 NOT OPERATING\r\n");
}

TEST(SharedNetwork, AVanishedCallersOutdialIsGivenBackAfterTheIdleLimit) {
    World W("city NYNYC outdials 1\n");
    const Time Limit = 60 * Second;
    Caller& A = W.Add("127.0.1.1", Limit);
    Caller& B = W.Add("127.0.1.2", Limit);
    EXPECT_EQ(ConnectCommand(W, A), Connected);
    const Time SilentFrom = W.Clock - NodeConnectDelay - Second;  // A's last byte
    // B keeps asking; A says nothing more.
    while (W.Clock < SilentFrom + Limit - 10 * Second) EXPECT_EQ(ConnectCommand(W, B), Busy);
    EXPECT_TRUE(A.Dcd());
    W.RunTo(SilentFrom + Limit + NodeReplyDelay + NetworkHangUpDelay);
    EXPECT_EQ(A.Heard(), Disconnected);
    EXPECT_FALSE(A.Dcd());
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 0);
    EXPECT_EQ(ConnectCommand(W, B), Connected);
}

TEST(SharedNetwork, LoginsAreCheckedAndThreeRefusalsHangUp) {
    const std::string Hash = *Pcpsim::HashPassword("sesame");
    World W("city NYNYC outdials 2\naccount alice " + Hash + "\n");
    Caller& A = W.Add("127.0.1.9");
    const std::string Refused = ConnectCommand(W, A, "alice,wrong");
    EXPECT_EQ(Refused, Denied);
    // No word the dialer takes for a result of its connect command.
    for (const char* Word : {"BUSY", "OPERAT", "CONNECT"}) EXPECT_EQ(Refused.find(Word), std::string::npos);
    EXPECT_EQ(ConnectCommand(W, A, "mallory,sesame"), Denied);
    EXPECT_EQ(W.Net.OutdialsInUse("NYNYC"), 0);
    EXPECT_EQ(ConnectCommand(W, A, "alice,sesame"), Connected);  // the right one gets through
    Disconnect(W, A);
    // The third refusal of the call, and the network hangs up.
    EXPECT_EQ(ConnectCommand(W, A, "alice,Sesame"), Denied + Disconnected);
    W.Wait(Second);
    EXPECT_FALSE(A.Dcd());
    // One account, one call at a time: a second call with it is busy.
    Caller& B = W.Add("127.0.1.10");
    Caller& C = W.Add("127.0.1.11");
    EXPECT_EQ(ConnectCommand(W, B, "alice,sesame"), Connected);
    EXPECT_EQ(ConnectCommand(W, C, "alice,sesame"), Busy);
    W.Vanish(B);
    EXPECT_EQ(ConnectCommand(W, C, "alice,sesame"), Connected);
}

// A refusal after a right login is the account's: its record names the
// account, and why, apart from a city out of its hours.
TEST(SharedNetwork, ARefusalAfterARightLoginIsRecordedWithTheAccount) {
    const std::string Hash = *Pcpsim::HashPassword("sesame");
    struct Case {
        const char* Name;
        std::string Network;
        std::string Result;  // "result/why" of the one connect command
        std::string Heard;
    };
    const Case Cases[] = {
        {"the account's hours", "city NYNYC outdials 1\naccount night " + Hash + " hours 22:00-06:00\n",
         "not operating/account hours", NotOperating},
        {"the city's hours", "city NYNYC outdials 1 hours 22:00-06:00\naccount night " + Hash + "\n",
         "not operating/hours", NotOperating},
        {"through", "city NYNYC outdials 1\naccount night " + Hash + "\n", "through/", Connected},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        World W(C.Network);  // Monday noon
        Caller& A = W.Add();
        EXPECT_EQ(ConnectCommand(W, A, "night,sesame"), C.Heard);
        W.Vanish(A);
        ASSERT_EQ(W.Records.size(), 1u);
        EXPECT_EQ(W.Records[0].Account, "night");
        ASSERT_EQ(W.Records[0].Connects.size(), 1u);
        EXPECT_EQ(W.Records[0].Connects[0].Result + "/" + W.Records[0].Connects[0].Why, C.Result);
    }
}

TEST(SharedNetwork, RepeatedRefusalsFromOneAddressAreSlowed) {
    const std::string Hash = *Pcpsim::HashPassword("sesame");
    World W("city NYNYC outdials 9\naccount alice " + Hash + "\n");
    // Answers to one address, refused again and again, each call anew.
    std::vector<Time> Took;
    for (int Call = 0; Call < 3; ++Call) {
        Caller& C = W.Add("127.0.1.66");
        for (int Try = 0; Try < 2; ++Try) {
            C.Heard();
            C.Type("C D/NYNYC/2400,alice,guess\r");
            const Time Sent = W.Clock;
            while (C.Out.size() == C.Seen && W.Clock < Sent + 60 * Second) W.Wait(100 * Millisecond);
            Took.push_back(W.Clock - Sent);
            W.Wait(Second);
        }
        W.Vanish(C);
    }
    // The first two answers come at the node's pace; then each one waits
    // longer than the one before, up to its cap.
    EXPECT_LT(Took[0], NodeConnectDelay + Second);
    EXPECT_LT(Took[1], NodeConnectDelay + Second);
    for (size_t I = 3; I < Took.size(); ++I) EXPECT_GT(Took[I], Took[I - 1]) << I;
    // A right login from that address is slowed too: speed would tell.
    Caller& Right = W.Add("127.0.1.66");
    Right.Type("C D/NYNYC/2400,alice,sesame\r");
    const Time Sent = W.Clock;
    while (Right.Out.empty() && W.Clock < Sent + 60 * Second) W.Wait(100 * Millisecond);
    EXPECT_GT(W.Clock - Sent, NodeConnectDelay + Second);
    EXPECT_EQ(Right.Heard(), Connected);
    // Another address is not.
    Caller& Other = W.Add("127.0.1.67");
    EXPECT_EQ(ConnectCommand(W, Other, "alice2,x"), Denied);
}

}  // namespace

namespace {

// A hash that is cheap to check, so many refusals take no time.
std::string CheapHash() {
    crypt_data Scratch{};
    const std::string Hash = crypt_r("sesame", "$6$rounds=1000$saltsalt$", &Scratch);
    EXPECT_EQ(Pcpsim::HashProblem(Hash), "");
    return Hash;
}

// Refusals from Address against User, each a call of its own, at once.
void Strike(World& W, const std::string& Address, const std::string& User, int Times) {
    for (int I = 0; I < Times; ++I) {
        const auto S = W.Net.Open(Address);
        EXPECT_EQ(S->Connect("NYNYC", User, "wrong").What, Admission::Refused);
    }
}

// A guesser at an address already slowed sends its guesses in one go, then
// an empty line. Nothing comes back before the first guess's answer, which
// waits its delay, right or wrong; the guesses after it are not taken, so
// neither checked nor struck, and the empty line gets no prompt.
TEST(SharedNetwork, PipelinedGuessesAreNotTakenBeforeTheAnswerIsOut) {
    const std::string Hash = CheapHash();
    struct Case {
        const char* Name;
        std::vector<std::string> Guesses;
        std::string Heard;
    };
    const Case Cases[] = {
        {"all wrong", {"guess1", "guess2", "guess3"}, Denied},
        {"the first right", {"sesame", "guess2", "guess3"}, Connected},
        {"the second right", {"guess1", "sesame", "guess3"}, Denied},
        {"the third right", {"guess1", "guess2", "sesame"}, Denied},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        World W("city NYNYC outdials 2\naccount alice " + Hash + "\n");
        Strike(W, "127.0.1.66:4000", "alice", 6);
        const Time Slowed = W.Net.SlowdownFor("127.0.1.66:4001");
        ASSERT_GT(Slowed, 4 * Second);
        Caller& G = W.Add("127.0.1.66:4002");
        std::vector<std::string> Events;
        G.Far.SetObserver([&](Wire&, const Event& E) { Events.push_back(E.What); });
        std::string Burst;
        for (const std::string& Guess : C.Guesses) Burst += "C D/NYNYC/2400,alice," + Guess + "\r";
        G.Type(Burst + "\r");
        W.Wait(NodeConnectDelay + Slowed - Millisecond);
        EXPECT_EQ(G.Heard(), "");
        W.Wait(Second);
        EXPECT_EQ(G.Heard(), C.Heard);
        W.Wait(60 * Second);
        EXPECT_EQ(G.Heard(), "");
        EXPECT_EQ(std::count(Events.begin(), Events.end(), Events::NodeConnect), 1);
        EXPECT_EQ(std::count(Events.begin(), Events.end(), Events::NodeDiscarded), 1);
        // The refusal is told when its answer goes out, as any is.
        EXPECT_EQ(std::count(Events.begin(), Events.end(), Events::NodeRefused), C.Heard == Denied ? 1 : 0);
        W.Vanish(G);
        ASSERT_FALSE(W.Records.empty());
        EXPECT_EQ(W.Records.back().Caller, "127.0.1.66:4002");
        EXPECT_EQ(W.Records.back().Connects.size(), 1u);
        // Once the answer is out, the caller is heard again.
        if (C.Heard != Denied) continue;
        Caller& Again = W.Add("127.0.1.66:4003");
        Again.Type("C D/NYNYC/2400,alice,wrong\r");
        W.Wait(NodeConnectDelay + 2 * Slowed + Second);
        Again.Heard();
        Again.Type("\r");
        W.Wait(Second);
        EXPECT_EQ(Again.Heard(), "\r\n@");
    }
}

// Strikes are kept by account: a right login forgives the strikes against
// its own account, never those against another or an unknown user.
TEST(SharedNetwork, ARightLoginForgivesTheStrikesAgainstItsAccountOnly) {
    const std::string Hash = CheapHash();
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, int>> Strikes;
        bool StillSlowed;
    };
    const Case Cases[] = {
        {"its own", {{"alice", 4}}, false},
        {"another account's", {{"bob", 4}}, true},
        {"an unknown user's", {{"mallory", 4}}, true},
        {"its own and two more", {{"alice", 3}, {"bob", 2}}, false},
        {"its own and three more", {{"alice", 3}, {"bob", 3}}, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        World W("city NYNYC outdials 2\naccount alice " + Hash + "\naccount bob " + Hash + "\n");
        for (const auto& [User, Times] : C.Strikes) Strike(W, "127.0.1.70:1", User, Times);
        ASSERT_GT(W.Net.SlowdownFor("127.0.1.70:2"), 0);
        const auto Right = W.Net.Open("127.0.1.70:3");
        EXPECT_EQ(Right->Connect("NYNYC", "alice", "sesame").What, Admission::Through);
        EXPECT_EQ(W.Net.SlowdownFor("127.0.1.70:4") > 0, C.StillSlowed);
    }
}

// The address table has a bound; when it is full, an address that is
// still slowed stays, and one struck once makes the room.
TEST(SharedNetwork, AFullAddressTableKeepsTheSlowedAddresses) {
    const std::string Hash = CheapHash();
    World W("city NYNYC outdials 2\naccount alice " + Hash + "\n");
    Strike(W, "127.99.0.1:1", "alice", 3);
    const Time Slowed = W.Net.SlowdownFor("127.99.0.1:1");
    ASSERT_GT(Slowed, 0);
    W.Wait(Second);
    for (size_t I = 1; I < SharedNetwork::MostAddresses; ++I)
        Strike(W, "127.1." + std::to_string(I / 256) + "." + std::to_string(I % 256) + ":1", "alice", 1);
    // Full: every new address now takes the place of one struck once.
    for (int I = 0; I < 3; ++I) Strike(W, "127.200.0." + std::to_string(I) + ":1", "alice", 3);
    EXPECT_EQ(W.Net.SlowdownFor("127.99.0.1:1"), Slowed);
    EXPECT_GT(W.Net.SlowdownFor("127.200.0.2:1"), 0);
    // Once its penalty has run out, a slowed address is forgotten.
    W.Wait(SharedNetwork::RefusalMemory + Second);
    EXPECT_EQ(W.Net.SlowdownFor("127.99.0.1:1"), 0);
}

}  // namespace
