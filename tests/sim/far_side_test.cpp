// The far side's models as the dialer meets them: each hop driven by hand
// from the program's side, in virtual time, with the exact bytes and carrier
// changes that come back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/hand_wire.h"
#include "sim/far_side.h"

namespace {

using namespace Sim;

// Bytes as a reader can check them.
std::string Shown(std::string_view Bytes) {
    std::string Out;
    // The byte is read as unsigned so that one above 127 stays positive: 0xFF fails the printable
    // test as 255 and comes out as "<FF>", where a negative char would be widened and print as
    // "<FFFFFFFF>".
    for (unsigned char C : Bytes) {
        if (C == '\r') Out += "<CR>";
        else if (C == '\n') Out += "<LF>";
        else if (C >= 32 && C < 127) Out += static_cast<char>(C);
        else {
            // "<05>" is four characters and the closing zero, so eight bytes leave room to spare
            // for any one byte.
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "<%02X>", C);
            Out += Hex;
        }
    }
    return Out;
}

// Makes a string of its own from a text constant, so that expected replies can be joined with +,
// as in Str(Texts::BoardFiles) + Str(Texts::BoardMenu).
std::string Str(std::string_view Text) { return std::string(Text); }

// Choices, spelled out in full.
LocalDial Dial(LocalResult Result, int Rings = 0, Delivery How = Delivery::Whole) { return {Result, Rings, How}; }
NodeConnect Answer(NodeResult Result, Delivery How = Delivery::Whole) { return {Result, How}; }
OutdialDial Outcome(OutdialResult Result, Delivery How = Delivery::Whole) { return {Result, How}; }
// The last field stays empty, so no dial outcome is chosen. The tests rely on such a modem
// connecting: the "pulse dial" row builds one with speed "1200" and expects "CONNECT 1200".
LocalModemConfig Modem(bool Alive, bool InitOk = true, std::string Speed = "2400") {
    return {Alive, InitOk, std::move(Speed), {}};
}
NodeConfig Prompts(bool Terminal, bool At) { return {Terminal, At, {}}; }
// Both prompts stay on, so a row that varies the connect answer still sees the usual "TERMINAL="
// and "@" on its way there.
NodeConfig Answers(std::vector<NodeConnect> Connects) { return {true, true, std::move(Connects)}; }
// With no dials listed the dial is expected to be answered, as the "idle only" and "silent" rows
// show. With Prompt false, Ctrl-E gets no greeting and a dial is not taken as one.
OutdialSession Session(ResetReply Reset, bool Prompt = true, std::vector<OutdialDial> Dials = {}) {
    return {Reset, Prompt, std::move(Dials)};
}
// This helper and the three after it replace one part of a default configuration, so the other
// hops keep their defaults and a test meets its own choice at one hop alone.
FarSideConfig WithLocal(LocalModemConfig Local) {
    FarSideConfig Config;
    Config.Local = std::move(Local);
    return Config;
}
FarSideConfig WithDials(std::vector<LocalDial> Dials) {
    FarSideConfig Config;
    Config.Local.Dials = std::move(Dials);
    return Config;
}
FarSideConfig WithNode(NodeConfig Node) {
    FarSideConfig Config;
    Config.Node = std::move(Node);
    return Config;
}
FarSideConfig WithSessions(std::vector<OutdialSession> Sessions) {
    FarSideConfig Config;
    Config.Outdial.Sessions = std::move(Sessions);
    return Config;
}

// One far side on a hand-turned wire, and the program's side of the dialogue.
class Rig {
public:
    // Start must come before the first byte or clock turn. W is declared ahead of Far, so the wire
    // exists by the time the far side is started on it.
    explicit Rig(FarSideConfig Config = {}) : Far(std::move(Config)) { Far.Start(W); }

    // Takes a moment on the wire's clock, where Wait takes a span from now. Anything due exactly
    // at that moment has happened on return, which the timing tests count on.
    void RunTo(Time Until) { W.RunTo(Far, Until); }
    void Wait(Time Span) { RunTo(W.Clock + Span); }
    // The bytes go in one after another with no virtual time between them. Tests therefore read
    // W.Clock straight after Type as the moment at which the whole line arrived.
    void Type(std::string_view Bytes) {
        for (char C : Bytes) Far.OnByte(W, static_cast<uint8_t>(C));
    }
    // Both control arguments move together; no test here sets them apart.
    void Dtr(bool On) { Far.OnModemControl(W, On, On); }

    // What came back since the last look.
    std::string Heard() {
        // Reading moves Seen past what it returns and leaves W.Sends whole, so a test can still go
        // back to a send by its index. A call whose result is dropped is how a test forgets
        // replies it has no interest in.
        std::string Text;
        for (; Seen < W.Sends.size(); ++Seen) Text += W.Sends[Seen].Bytes;
        return Text;
    }
    // When the first byte not yet looked at went out (-1: none).
    Time NextAt() const { return Seen < W.Sends.size() ? W.Sends[Seen].At : -1; }
    // The latest recorded line state gives the carrier now. There must be at least one record,
    // since back() of an empty list is undefined.
    bool Dcd() const { return W.Lines.back().second.Dcd; }
    // Times at which DCD changed, and to what.
    std::vector<std::pair<Time, bool>> DcdChanges() const {
        // Starts from carrier off, so an initial record with DCD low is no change, and a record
        // that repeats the same DCD adds nothing. A call that connects and later ends gives two
        // entries, true and then false.
        std::vector<std::pair<Time, bool>> Changes;
        bool Was = false;
        for (const auto& [At, In] : W.Lines)
            if (In.Dcd != Was) Changes.push_back({At, Was = In.Dcd});
        return Changes;
    }
    // When the last event of that name happened (-1: never).
    Time Last(std::string_view What) const {
        // Walks the whole history and keeps the latest match. The -1 lets a test write "never" and
        // a moment in the same comparison, as in Answered ? DialAt + OutdialAnswerDelay : -1.
        Time At = -1;
        for (const Event& E : Far.History())
            if (E.What == What) At = E.At;
        return At;
    }
    int Count(std::string_view What) const {
        int N = 0;
        for (const Event& E : Far.History()) N += E.What == What;
        return N;
    }

    // The program's steps up to each hop, each one looked at and forgotten.
    // A hop not reached is a fatal failure: callers wrap these in
    // ASSERT_NO_FATAL_FAILURE, or the test would go on from a hop it is not at.
    void ReachNode() {
        // Needs a modem whose next dial connects without rings: the wait runs two seconds past the
        // connect delay and no further. The last read drops the echo and the CONNECT line, so the
        // caller's next read starts at the node.
        Type("ATDT5551234\r");
        Wait(LocalConnectDelay + 2 * Second);
        ASSERT_TRUE(Dcd());
        Heard();
    }
    // Looks at no reply and asserts nothing, so it needs no wrapper and suits a node without
    // prompts too. Carrier must be up already; LoginAndConnectAnswers takes the same steps and
    // checks each one.
    void Login() {
        Type("@");
        Wait(Second);
        Type("D");
        Wait(Second);
        Type("\r");
        Wait(3 * Second);
        Type("D1\r");
        Wait(2 * Second);
        Heard();
    }
    // Dials, logs in and connects, so it starts from an idle local modem. The node's next connect
    // choice must be Connected, or the event looked for below never happens.
    void ReachOutdial() {
        ASSERT_NO_FATAL_FAILURE(ReachNode());
        Login();
        Type("C D/NYNYO/24,USER,SECRET\r");
        Wait(NodeConnectDelay + Second);
        // Zero is a valid moment on this clock and -1 means never, hence the comparison with >= 0
        // and not with > 0.
        ASSERT_EQ(Last(Events::NodeConnected) >= 0, true);
        Heard();
    }
    // Goes through the reset and then Ctrl-E with a CR, the order the outdial tests use. The
    // replies to both are dropped, so the caller's next read begins with the answer to its own
    // dial.
    void ReachPrompt() {
        ASSERT_NO_FATAL_FAILURE(ReachOutdial());
        Type("ATZ\r");
        Wait(2 * Second);
        Type("\x05\r");
        Wait(2 * Second);
        Heard();
    }

    TestLine::HandWire W;
    FarSide Far;

private:
    // Index of the first entry in W.Sends not yet looked at. Heard moves it and NextAt merely
    // reads it, so a test that wants the time of a reply has to ask for it before reading the
    // text.
    size_t Seen = 0;
};

const std::string Ok = Str(Texts::LocalOk);
const std::string NoCarrier = Str(Texts::LocalNoCarrier);
const std::string Noise = Str(Texts::Noise);

// ---- Local modem ----------------------------------------------------------

TEST(SimLocalModem, EachDialEndsAsChosen) {
    // FirstAt is compared with the wire's clock as it stands, because the dial is typed at moment
    // 0. With rings it is the first RING's time, not the result's: "rings then busy" has RingGap,
    // though its BUSY comes after two ring gaps and LocalBusyDelay. -1 means no reply at all.
    struct Case {
        const char* Name;
        LocalDial Dial;
        std::string Reply;  // everything after the dial line's echo
        Time FirstAt;       // after the dial line
        bool Connects;
    } Cases[] = {
        {"connect", Dial(LocalResult::Connect), "\r\nCONNECT 2400\r\n", LocalConnectDelay, true},
        {"busy", Dial(LocalResult::Busy), "\r\nBUSY\r\n", LocalBusyDelay, false},
        {"no carrier", Dial(LocalResult::NoCarrier), "\r\nNO CARRIER\r\n", LocalOtherDelay, false},
        {"no dialtone", Dial(LocalResult::NoDialtone), "\r\nNO DIALTONE\r\n", LocalOtherDelay, false},
        {"nodialtone", Dial(LocalResult::NoDialtoneWord), "\r\nNODIALTONE\r\n", LocalOtherDelay, false},
        {"voice", Dial(LocalResult::Voice), "\r\nVOICE\r\n", LocalOtherDelay, false},
        {"garbage", Dial(LocalResult::Garbage), Noise, LocalOtherDelay, false},
        {"silence", Dial(LocalResult::Silence), "", -1, false},
        {"rings then busy", Dial(LocalResult::Busy, 2), "\r\nRING\r\n\r\nRING\r\n\r\nBUSY\r\n", RingGap, false},
        {"rings then connect", Dial(LocalResult::Connect, 1), "\r\nRING\r\n\r\nCONNECT 2400\r\n", RingGap, true},
        {"split connect", Dial(LocalResult::Connect, 0, Delivery::SplitAcrossLines),
         "\r\nCON\r\nNECT 2400\r\n", LocalConnectDelay, true},
        {"split busy", Dial(LocalResult::Busy, 0, Delivery::SplitAcrossLines), "\r\nBU\r\nSY\r\n",
         LocalBusyDelay, false},
        {"split no carrier", Dial(LocalResult::NoCarrier, 0, Delivery::SplitAcrossLines),
         "\r\nNO\r\n CARRIER\r\n", LocalOtherDelay, false},
        {"split no dialtone", Dial(LocalResult::NoDialtone, 0, Delivery::SplitAcrossLines),
         "\r\nNO DIALTO\r\nNE\r\n", LocalOtherDelay, false},
        {"split nodialtone", Dial(LocalResult::NoDialtoneWord, 0, Delivery::SplitAcrossLines),
         "\r\nNODIALTO\r\nNE\r\n", LocalOtherDelay, false},
        {"split voice", Dial(LocalResult::Voice, 0, Delivery::SplitAcrossLines), "\r\nVO\r\nICE\r\n",
         LocalOtherDelay, false},
        {"split ring", Dial(LocalResult::NoCarrier, 1, Delivery::SplitAcrossLines),
         "\r\nRI\r\nNG\r\n\r\nNO\r\n CARRIER\r\n", RingGap, false},
        {"slow busy", Dial(LocalResult::Busy, 0, Delivery::ByteAtATime), "\r\nBUSY\r\n", LocalBusyDelay, false},
        {"slow connect", Dial(LocalResult::Connect, 0, Delivery::ByteAtATime), "\r\nCONNECT 2400\r\n",
         LocalConnectDelay, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new rig for each row starts the clock and the dial choices afresh, so no row depends
        // on the ones before it.
        Rig R(WithDials({C.Dial}));
        R.Type("ATDT5551234\r");
        // The echo is there before the clock has moved at all. Reading it here leaves the reply
        // alone for the checks below.
        EXPECT_EQ(Shown(R.Heard()), Shown("ATDT5551234\r"));
        // Index of the first send after the echo. It is kept because Heard moves the rig's own
        // mark past the reply before the sends are checked one by one.
        const size_t From = R.W.Sends.size();
        R.Wait(60 * Second);
        // Must come before Heard, which would move past the reply and leave -1 here.
        EXPECT_EQ(R.NextAt(), C.FirstAt);
        EXPECT_EQ(Shown(R.Heard()), Shown(C.Reply));
        if (C.Dial.How == Delivery::ByteAtATime) {
            for (size_t I = From; I < R.W.Sends.size(); ++I) {
                EXPECT_EQ(R.W.Sends[I].Bytes.size(), 1u);
                // Bytes follow each other by ByteGap, counted from the first one. In "slow busy"
                // the B is the third byte after CR and LF, so it is due at LocalBusyDelay + 2 *
                // ByteGap.
                EXPECT_EQ(R.W.Sends[I].At, C.FirstAt + static_cast<Time>(I - From) * ByteGap);
            }
        }
        // Each ring puts the result off by one RingGap: "rings then connect" raises the carrier at
        // RingGap + LocalConnectDelay. In the slow row this is also the time of the first byte, so
        // carrier comes as the message begins, not when it is complete.
        const Time ResultAt = C.Dial.Rings * RingGap + (C.Connects ? LocalConnectDelay : LocalBusyDelay);
        using Changes = std::vector<std::pair<Time, bool>>;
        // The extra parentheses are needed: the preprocessor does not see braces as grouping, so
        // the comma inside Changes{{ResultAt, true}} would otherwise split the macro's arguments.
        EXPECT_EQ(R.DcdChanges(), (C.Connects ? Changes{{ResultAt, true}} : Changes{}));
        EXPECT_EQ(R.Count(Events::LocalDial), 1);
        EXPECT_EQ(R.Count(Events::LocalConnect), C.Connects ? 1 : 0);

        // After a result the modem takes commands again; after a connect its
        // bytes reach the node, whose wake-up a CR ends.
        R.Type("AT\r");
        R.Wait(Second);
        // A silent or garbled dial has not ended, so the AT typed above would stop it instead of
        // being a command. Those two rows are left out here; AnyByteCutsADialShort covers what a
        // key does to them.
        const bool Ended = C.Dial.Result != LocalResult::Silence && C.Dial.Result != LocalResult::Garbage;
        if (C.Connects) {
            // No echo is expected here, unlike in command mode: the bytes went through to the
            // node, which answers with its terminal prompt alone.
            EXPECT_EQ(Shown(R.Heard()), Shown(Texts::NodeTerminalPrompt));
        } else if (Ended) {
            EXPECT_EQ(Shown(R.Heard()), Shown("AT\r" + Ok));
        }
    }
}

TEST(SimLocalModem, AnyByteCutsADialShort) {
    // KeyAt picks how far the dial has got. The last row stops half a ByteGap after the ring
    // began, when just its first CR is out, so the rest of the ring is still on its way as the key
    // arrives.
    struct Case {
        const char* Name;
        LocalDial Dial;
        Time KeyAt;  // after the dial line
        std::string Before;
    } Cases[] = {
        {"connect", Dial(LocalResult::Connect), Second, ""},
        {"connect after its ring", Dial(LocalResult::Connect, 1), RingGap + Second, Str(Texts::LocalRing)},
        {"busy", Dial(LocalResult::Busy), Second, ""},
        {"no carrier", Dial(LocalResult::NoCarrier), Second, ""},
        {"no dialtone", Dial(LocalResult::NoDialtone), Second, ""},
        {"nodialtone", Dial(LocalResult::NoDialtoneWord), Second, ""},
        {"voice", Dial(LocalResult::Voice), Second, ""},
        {"silence, as the dialer's time-out does", Dial(LocalResult::Silence), 30 * Second, ""},
        {"noise first", Dial(LocalResult::Garbage, 1), 2 * RingGap, Str(Texts::LocalRing) + Noise},
        {"a slow ring on its way", Dial(LocalResult::Busy, 1, Delivery::ByteAtATime), RingGap + ByteGap / 2, "\r"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R(WithDials({C.Dial}));
        R.Type("ATDT5551234\r");
        R.Heard();
        R.Wait(C.KeyAt);
        EXPECT_EQ(Shown(R.Heard()), Shown(C.Before));
        // The dialer's own way out of a dial: a space, then CR. The space is
        // the key that stops the dial; the CR is back in command mode.
        R.Type(" \r");
        // One CR is the whole echo: the space that stopped the dial is not sent back.
        EXPECT_EQ(Shown(R.Heard()), Shown("\r"));
        R.Wait(LocalReplyDelay);
        // The wait was exactly LocalReplyDelay, so NO CARRIER going out now puts it that long
        // after the key and no sooner.
        EXPECT_EQ(R.NextAt(), R.W.Clock);
        EXPECT_EQ(Shown(R.Heard()), Shown(NoCarrier));
        // A further minute shows that the chosen result is gone for good, along with the rest of a
        // ring cut off half way. With Connect chosen, the carrier must not rise either.
        R.Wait(60 * Second);
        EXPECT_EQ(Shown(R.Heard()), "");
        EXPECT_TRUE(R.DcdChanges().empty());
        // The CR after the space must not count as a second key that stops a dial.
        EXPECT_EQ(R.Count(Events::LocalAbort), 1);
    }
}

TEST(SimLocalModem, CommandLines) {
    // The echo tells the rows apart: a live modem echoes even a line it does not answer, while a
    // dead one returns nothing at all. With DTR low the dial line is echoed but no call follows.
    struct Case {
        const char* Name;
        LocalModemConfig Local;
        bool Dtr;
        std::string Typed;
        std::string Heard;  // within a minute
    } Cases[] = {
        {"init answered", {}, true, "ATZ\r", "ATZ\r" + Ok},
        {"any case, any AT line", {}, true, "at&f1 e1\r", "at&f1 e1\r" + Ok},
        {"init unanswered", Modem(true, false), true, "ATZ\r", "ATZ\r"},
        {"not a command", {}, true, "HELLO\r \r", "HELLO\r \r"},
        {"dial with a blank", {}, true, "AT D1\r", "AT D1\r\r\nCONNECT 2400\r\n"},
        {"pulse dial", Modem(true, true, "1200"), true, "atdp1\r", "atdp1\r\r\nCONNECT 1200\r\n"},
        {"dead modem", Modem(false), true, "ATZ\rATDT1\r", ""},
        {"no dial while DTR is low", {}, false, "ATDT1\r", "ATDT1\r"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R(WithLocal(C.Local));
        // Set before anything is typed, because a dial looks at DTR: the last row must meet the
        // modem with it already low.
        R.Dtr(C.Dtr);
        R.Type(C.Typed);
        R.Wait(60 * Second);
        EXPECT_EQ(Shown(R.Heard()), Shown(C.Heard));
        // The first recorded state is the one before any call. CTS and DSR are on in each row, the
        // dead modem's included, and DCD is off. The parentheses keep the commas in the braces
        // from splitting the macro's arguments.
        EXPECT_EQ(R.W.Lines.front().second, (ModemInputs{.Cts = true, .Dsr = true, .Ri = false, .Dcd = false}));
    }
}

// DTR low while connected: the modem hangs up without a word, and whatever
// the call behind it still had due never comes.
TEST(SimLocalModem, DtrDropHangsUpWithoutAWord) {
    Rig R;
    ASSERT_NO_FATAL_FAILURE(R.ReachNode());
    R.Type("@D\r");  // the node's "TERMINAL=" is due in a moment
    // Half the reply delay leaves the node's answer due but not yet out, which is the moment the
    // hang-up has to cancel it.
    R.Wait(NodeReplyDelay / 2);
    const Time DropAt = R.W.Clock;
    R.Dtr(false);
    R.Wait(10 * Second);
    EXPECT_EQ(Shown(R.Heard()), "");
    // The carrier falls LocalHangUpDelay after DTR does, not at once, and no NO CARRIER goes with
    // it.
    EXPECT_EQ(R.DcdChanges().back(), std::make_pair(DropAt + LocalHangUpDelay, false));
    R.Dtr(true);
    R.Type("AT\r");
    R.Wait(Second);
    // The echo shows that the modem itself has the line again; the node does not echo.
    EXPECT_EQ(Shown(R.Heard()), Shown("AT\r" + Ok));
}

// A modem told to ignore DTR keeps its call: the carrier stays and the call
// behind it goes on.
TEST(SimLocalModem, IgnoringDtrKeepsTheCall) {
    FarSideConfig Config;
    Config.Local.HangsUpOnDtr = false;
    Rig R(Config);
    ASSERT_NO_FATAL_FAILURE(R.ReachNode());
    R.Dtr(false);
    // Typed while DTR is still low, so the answer below proves that the call carries bytes both
    // ways without it.
    R.Type("@D\r");
    R.Wait(10 * Second);
    EXPECT_TRUE(R.Dcd());
    EXPECT_EQ(Shown(R.Heard()), Shown(Str(Texts::NodeTerminalPrompt)));
}

// ---- Network access node --------------------------------------------------

TEST(SimNode, LoginAndConnectAnswers) {
    // The three After texts follow the order of typing: the wake-up, the terminal type, the
    // connect command. Through says whether the command reached an outdial modem. A prompt turned
    // off changes what is heard, not what is accepted, so the rows without prompts still get
    // through.
    struct Case {
        const char* Name;
        NodeConfig Node;
        bool LogIn;
        std::string AfterWakeUp, AfterTerminal, AfterConnect;
        bool Through;
    } Cases[] = {
        {"prompts", {}, true, "\r\nTERMINAL=", "\r\n@", "\r\nD/NYNYO/24 CONNECTED\r\n", true},
        {"no terminal prompt", Prompts(false, true), true, "", "\r\n@", "\r\nD/NYNYO/24 CONNECTED\r\n", true},
        {"no @ prompt", Prompts(true, false), true, "\r\nTERMINAL=", "", "\r\nD/NYNYO/24 CONNECTED\r\n", true},
        {"no prompts", Prompts(false, false), true, "", "",
         "\r\nD/NYNYO/24 CONNECTED\r\n", true},
        {"no login at all", {}, false, "", "", "\r\nD/NYNYO/24 CONNECTED\r\n", true},
        {"busy", Answers({Answer(NodeResult::Busy)}), true, "\r\nTERMINAL=", "\r\n@", "\r\nD/NYNYO/24 BUSY\r\n",
         false},
        {"not operating", Answers({Answer(NodeResult::NotOperating)}), true, "\r\nTERMINAL=", "\r\n@",
         "\r\nD/NYNYO/24 NOT OPERATING\r\n", false},
        {"silence", Answers({Answer(NodeResult::Silence)}), true, "\r\nTERMINAL=", "\r\n@", "", false},
        {"garbage", Answers({Answer(NodeResult::Garbage)}), true, "\r\nTERMINAL=", "\r\n@", Noise, false},
        {"split connected", Answers({Answer(NodeResult::Connected, Delivery::SplitAcrossLines)}), true,
         "\r\nTERMINAL=", "\r\n@", "\r\nD/NYNYO/24 CONN\r\nECTED\r\n", true},
        {"split busy", Answers({Answer(NodeResult::Busy, Delivery::SplitAcrossLines)}), true, "\r\nTERMINAL=",
         "\r\n@", "\r\nD/NYNYO/24 BU\r\nSY\r\n", false},
        {"split not operating", Answers({Answer(NodeResult::NotOperating, Delivery::SplitAcrossLines)}), true,
         "\r\nTERMINAL=", "\r\n@", "\r\nD/NYNYO/24 NOT OPER\r\nATING\r\n", false},
        {"slow connected", Answers({Answer(NodeResult::Connected, Delivery::ByteAtATime)}), true,
         "\r\nTERMINAL=", "\r\n@", "\r\nD/NYNYO/24 CONNECTED\r\n", true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R(WithNode(C.Node));
        ASSERT_NO_FATAL_FAILURE(R.ReachNode());
        if (C.LogIn) {
            // The same keys as Login(), typed out here because each stage's reply has to be read
            // before the next one is sent.
            R.Type("@");
            R.Wait(Second);
            R.Type("D");
            R.Wait(Second);
            R.Type("\r");
            R.Wait(3 * Second);
            EXPECT_EQ(Shown(R.Heard()), Shown(C.AfterWakeUp));
            R.Type("D1\r");
            R.Wait(2 * Second);
            EXPECT_EQ(Shown(R.Heard()), Shown(C.AfterTerminal));
            // Both events are counted even where the node shows no prompt: it takes the login in
            // silence.
            EXPECT_EQ(R.Count(Events::NodeLogin), 1);
            EXPECT_EQ(R.Count(Events::NodeTerminal), 1);
        }
        R.Type("C D/NYNYO/24,USER,SECRET\r");
        const Time CommandAt = R.W.Clock;
        R.Wait(10 * Second);
        // Asked before the text is read, while the answer still counts as unseen. For the slow and
        // split rows this is the time of the answer's first bytes.
        EXPECT_EQ(R.NextAt(), C.AfterConnect.empty() ? -1 : CommandAt + NodeConnectDelay);
        EXPECT_EQ(Shown(R.Heard()), Shown(C.AfterConnect));
        EXPECT_EQ(R.Count(Events::NodeConnect), 1);
        // The connection stands from the moment the answer starts, however it is delivered. A
        // refusal, silence or noise leaves the event at -1.
        EXPECT_EQ(R.Last(Events::NodeConnected), C.Through ? CommandAt + NodeConnectDelay : -1);
        // Through to the outdial modem, "ATZ" is its reset; at the node it is
        // a line the node does not know.
        R.Type("ATZ\r");
        R.Wait(Second);
        EXPECT_EQ(Shown(R.Heard()), Shown(C.Through ? Texts::OutdialOk : Texts::NodeError));
    }
}

TEST(SimNode, HangEscapeAndDisconnect) {
    const std::string Disconnected = Str(Texts::NodeDisconnected);
    const std::string Prompt = Str(Texts::NodePrompt);
    // Each step goes on from the state the one before left. A Then of 0 moves the clock not at
    // all, so the following step is typed in the same instant, before any reply to this one could
    // go out.
    struct Step {
        std::string Typed;
        std::string Heard;  // within Then
        bool Carrier;       // afterwards
        Time Then = 5 * Second;
    };
    // The rows set out what counts as the escape: "@" as a whole line. "I@" and "@I" pass through
    // to the outdial modem. After the escape, "D" drops the session but keeps the carrier, while
    // "HANG" ends the call.
    struct Case {
        const char* Name;
        bool Through;  // to an outdial modem first
        std::vector<Step> Steps;
    } Cases[] = {
        {"hang at the prompt", false,
         {{"HANG\r", Disconnected + NoCarrier, false}, {"AT\r", "AT\r" + Ok, false}}},
        {"unknown line", false, {{"WHAT\r", Str(Texts::NodeError), true}}},
        {"escape then disconnect", true,
         {{"@\r", Prompt, true},
          {"D\r", Disconnected, true},
          {"C D/NYNYO/24,USER,SECRET\r", "\r\nD/NYNYO/24 CONNECTED\r\n", true},
          {"ATZ\r", Str(Texts::OutdialOk), true}}},
        {"escape then hang", true, {{"@\r", Prompt, true}, {"HANG\r", Disconnected + NoCarrier, false}}},
        {"@ inside a line goes through", true, {{"I@\r", "", true}, {"@\r", Prompt, true}}},
        {"@ then more goes through", true, {{"@I\r", "", true}, {"ATZ\r", Str(Texts::OutdialOk), true}}},
        {"hang in a session is the outdial modem's", true, {{"HANG\r", "", true}}},
        {"the escape drops what the session had due", true,
         {{"\x05\r", Str(Texts::OutdialPrompt), true},
          {"D5551234\r", "", true, 0},  // "DIALING..." is still due
          {"@\r", Prompt, true},
          {"D\r", Disconnected, true}}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R;
        // ReachOutdial includes the login and a connect, so Login is called just on the other
        // path, which would otherwise stop at a node not yet woken.
        if (C.Through) {
            ASSERT_NO_FATAL_FAILURE(R.ReachOutdial());
        } else {
            ASSERT_NO_FATAL_FAILURE(R.ReachNode());
            R.Login();
        }
        for (const Step& S : C.Steps) {
            SCOPED_TRACE(Shown(S.Typed));
            R.Type(S.Typed);
            R.Wait(S.Then);
            EXPECT_EQ(Shown(R.Heard()), Shown(S.Heard));
            EXPECT_EQ(R.Dcd(), S.Carrier);
        }
        // A minute with nothing heard catches output that was meant to be dropped but is merely
        // late, such as the rest of the dial that the last row escapes from.
        R.Wait(60 * Second);
        EXPECT_EQ(Shown(R.Heard()), "");
    }
}

// HANG: the node's answer, then the network clears the call and the modem
// reports it, at the times the dialer's two-second wait can see.
TEST(SimNode, HangUpTiming) {
    Rig R;
    ASSERT_NO_FATAL_FAILURE(R.ReachNode());
    R.Login();
    R.Type("HANG\r");
    const Time HangAt = R.W.Clock;
    // Waits exactly the reply delay, so the node's answer is in and the modem's NO CARRIER is not.
    // A longer wait would run the two together and prove nothing about their order.
    R.Wait(NodeReplyDelay);
    EXPECT_EQ(R.NextAt(), HangAt + NodeReplyDelay);
    EXPECT_EQ(Shown(R.Heard()), Shown(Texts::NodeDisconnected));
    R.Wait(NetworkHangUpDelay);
    EXPECT_EQ(Shown(R.Heard()), Shown(NoCarrier));
    EXPECT_EQ(R.DcdChanges().back(), std::make_pair(HangAt + NodeReplyDelay + NetworkHangUpDelay, false));
    // The event marks the command's arrival, not the reply to it; the carrier's fall is recorded
    // after both delays have passed.
    EXPECT_EQ(R.Last(Events::NodeHang), HangAt);
    EXPECT_EQ(R.Last(Events::CarrierDown), HangAt + NodeReplyDelay + NetworkHangUpDelay);
}

// ---- Outdial modem --------------------------------------------------------

TEST(SimOutdial, ResetPromptAndDialAnswers) {
    const std::string Dialing = Str(Texts::OutdialDialing);
    const std::string Answer = Dialing + Str(Texts::OutdialRinging) + Str(Texts::OutdialAnswer);
    const std::string Welcome = Str(Texts::BoardWelcome);
    const std::string OkReply = Str(Texts::OutdialOk), Idle = Str(Texts::OutdialIdle);
    const std::string Greeting = Str(Texts::OutdialPrompt);
    // A session that resets and prompts as usual and has one chosen dial result, so the rows built
    // with it differ in the dial's answer alone.
    auto Dials = [](OutdialResult Result, Delivery How = Delivery::Whole) {
        return Session(ResetReply::Ok, true, {Outcome(Result, How)});
    };
    constexpr Delivery Split = Delivery::SplitAcrossLines, Slow = Delivery::ByteAtATime;
    struct Case {
        const char* Name;
        OutdialSession Session;
        std::string AfterDial;
        Time FirstAt;  // of the dial's answer, after the dial command
        std::string AfterAtz, AfterI, AfterCtrlE;
    } Cases[] = {
        {"answer tone", {}, Answer + Welcome, OutdialReplyDelay, OkReply, Idle, Greeting},
        {"idle only", Session(ResetReply::IdleOnly), Answer + Welcome, OutdialReplyDelay, "", Idle, Greeting},
        {"silent", Session(ResetReply::Silent), Answer + Welcome, OutdialReplyDelay, "", "", Greeting},
        {"no prompt, no dial", Session(ResetReply::Ok, false), "", -1, OkReply, Idle, ""},
        {"busy", Dials(OutdialResult::Busy), Dialing + "BUSY\r\n", OutdialReplyDelay, OkReply, Idle, Greeting},
        {"no dial tone", Dials(OutdialResult::NoDialTone), "\r\nNO DIAL TONE\r\n", OutdialNoDialToneDelay,
         OkReply, Idle, Greeting},
        {"failed", Dials(OutdialResult::FailedCall), Dialing + "FAILED CALL\r\n", OutdialReplyDelay, OkReply,
         Idle, Greeting},
        {"invalid", Dials(OutdialResult::InvalidCommand), "\r\nINVALID COMMAND\r\n*", OutdialReplyDelay,
         OkReply, Idle, Greeting},
        {"silence", Dials(OutdialResult::Silence), "", -1, OkReply, Idle, Greeting},
        {"garbage", Dials(OutdialResult::Garbage), Noise, OutdialNoiseDelay, OkReply, Idle, Greeting},
        {"split answer tone", Dials(OutdialResult::AnswerTone, Split),
         Dialing + "RINGING...\r\nANSWER\r\n TONE\r\nON LINE\r\n" + Welcome, OutdialReplyDelay, OkReply, Idle,
         Greeting},
        {"split busy", Dials(OutdialResult::Busy, Split), Dialing + "BU\r\nSY\r\n", OutdialReplyDelay, OkReply,
         Idle, Greeting},
        {"split no dial tone", Dials(OutdialResult::NoDialTone, Split), "\r\nNO DIAL\r\n TONE\r\n",
         OutdialNoDialToneDelay, OkReply, Idle, Greeting},
        {"split failed", Dials(OutdialResult::FailedCall, Split), Dialing + "FAI\r\nLED CALL\r\n",
         OutdialReplyDelay, OkReply, Idle, Greeting},
        {"split invalid", Dials(OutdialResult::InvalidCommand, Split), "\r\nINVALID\r\n COMMAND\r\n*",
         OutdialReplyDelay, OkReply, Idle, Greeting},
        {"slow answer tone", Dials(OutdialResult::AnswerTone, Slow), Answer + Welcome, OutdialReplyDelay, OkReply,
         Idle, Greeting},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R(WithSessions({C.Session}));
        ASSERT_NO_FATAL_FAILURE(R.ReachOutdial());
        // The steps are typed here and not left to ReachPrompt, which would throw away the replies
        // that this test compares.
        R.Type("ATZ\r");
        R.Wait(5 * Second);
        EXPECT_EQ(Shown(R.Heard()), Shown(C.AfterAtz));
        R.Type("I\r");
        R.Wait(5 * Second);
        EXPECT_EQ(Shown(R.Heard()), Shown(C.AfterI));
        R.Type("\x05\r");
        R.Wait(3 * Second);
        EXPECT_EQ(Shown(R.Heard()), Shown(C.AfterCtrlE));
        R.Type("D5551234\r");
        const Time DialAt = R.W.Clock;
        R.Wait(50 * Second);
        EXPECT_EQ(R.NextAt(), C.FirstAt < 0 ? -1 : DialAt + C.FirstAt);
        EXPECT_EQ(Shown(R.Heard()), Shown(C.AfterDial));
        // Taken from the expected text, so the split row counts as well: "ANSWER" is still in one
        // piece there, with " TONE" on the next line.
        const bool Answered = C.AfterDial.find("ANSWER") != std::string::npos;
        // Without the prompt the modem is not ready for a dial, so the same line is not counted as
        // one.
        EXPECT_EQ(R.Count(Events::OutdialDial), C.Session.Prompt ? 1 : 0);
        // Split or slow delivery does not move the answer: it is timed from the dial command, and
        // the board picks up at that same moment.
        EXPECT_EQ(R.Last(Events::OutdialAnswer), Answered ? DialAt + OutdialAnswerDelay : -1);
        EXPECT_EQ(R.Last(Events::BoardAnswered), Answered ? DialAt + OutdialAnswerDelay : -1);
        // However the second modem's dial ends, the first call, to the node, stays up.
        EXPECT_TRUE(R.Dcd());
    }
}

// A CR alone at the prompt, as the dialer sends after a rejected dial: the
// prompt again.
TEST(SimOutdial, CrAloneAtThePromptRepeatsIt) {
    Rig R(WithSessions(
        {Session(ResetReply::Ok, true, {Outcome(OutdialResult::InvalidCommand), Outcome(OutdialResult::Busy)})}));
    ASSERT_NO_FATAL_FAILURE(R.ReachPrompt());
    R.Type("D5551234\r");
    R.Wait(Second);
    EXPECT_EQ(Shown(R.Heard()), Shown(Texts::OutdialInvalid));
    R.Type("\r");
    R.Wait(Second);
    EXPECT_EQ(Shown(R.Heard()), Shown(Texts::OutdialStar));
    // This is the session's second dial, so it takes the second choice, Busy. It would not be
    // dialled at all had the CR left the prompt.
    R.Type("D5551234\r");
    R.Wait(10 * Second);
    EXPECT_EQ(Shown(R.Heard()), Shown("\r\nDIALING...\r\nBUSY\r\n"));
}

// ---- Per-attempt choices --------------------------------------------------

TEST(SimFarSide, ChoicesGoInOrderAndTheLastRepeats) {
    FarSideConfig Config =
        WithDials({Dial(LocalResult::Busy), Dial(LocalResult::Voice), Dial(LocalResult::Connect)});
    Config.Node = Answers({Answer(NodeResult::Busy), Answer(NodeResult::Connected)});
    Config.Outdial.Sessions = {
        Session(ResetReply::Silent),
        Session(ResetReply::Ok, true, {Outcome(OutdialResult::Busy), Outcome(OutdialResult::FailedCall)})};
    // One rig serves the whole test, because the place reached in each list of choices has to
    // carry over from one attempt to the next.
    Rig R(Config);
    const char* Locals[] = {"\r\nBUSY\r\n", "\r\nVOICE\r\n", "\r\nCONNECT 2400\r\n"};
    // Three dials use up the three choices. Busy and Voice put the modem back in command mode for
    // the next try; the last one connects and leaves the line at the node.
    for (const char* Expected : Locals) {
        R.Type("ATDT1\r");
        R.Heard();
        R.Wait(30 * Second);
        EXPECT_EQ(Shown(R.Heard()), Shown(Expected));
    }
    R.Login();
    // The second command gets through, so the loop below starts inside the first outdial session
    // without connecting again.
    const char* Connects[] = {"\r\nD/X BUSY\r\n", "\r\nD/X CONNECTED\r\n"};
    for (const char* Expected : Connects) {
        R.Type("C D/X,Y,Z\r");
        R.Wait(10 * Second);
        EXPECT_EQ(Shown(R.Heard()), Shown(Expected));
    }
    // The first session never answers its reset; every later one does, and
    // within each session its dials go busy, then fail for good.
    for (int Session = 0; Session < 3; ++Session) {
        SCOPED_TRACE(Session);
        // Later sessions need a connect of their own. The node's list ended at Connected, which
        // now repeats.
        if (Session > 0) {
            R.Type("C D/X,Y,Z\r");
            R.Wait(10 * Second);
            EXPECT_EQ(Shown(R.Heard()), Shown("\r\nD/X CONNECTED\r\n"));
        }
        R.Type("ATZ\r");
        R.Wait(5 * Second);
        EXPECT_EQ(Shown(R.Heard()), Session == 0 ? "" : Shown(Texts::OutdialOk));
        if (Session > 0) {
            R.Type("\x05\r");
            R.Wait(3 * Second);
            R.Heard();
            // Two choices serve three dials, the last one twice. The list starts again at BUSY in
            // the following session, so the count of dials belongs to the session and not to the
            // whole run.
            const char* Dials[] = {"BUSY\r\n", "FAILED CALL\r\n", "FAILED CALL\r\n"};
            for (const char* Expected : Dials) {
                R.Type("D1\r");
                R.Wait(20 * Second);
                EXPECT_EQ(Shown(R.Heard()), Shown(Str(Texts::OutdialDialing) + Expected));
            }
        }
        // The escape and the disconnect bring back the node's prompt with the carrier still up, so
        // the next round can connect without a new local dial.
        R.Type("@\r");
        R.Wait(3 * Second);
        R.Type("D\r");
        R.Wait(3 * Second);
        EXPECT_EQ(Shown(R.Heard()), Shown(Str(Texts::NodePrompt) + Str(Texts::NodeDisconnected)));
    }
    // The totals add up as follows: three local dials; four connect commands, two before the loop
    // and one for each later session; three of them connected, the first being busy; and twice
    // three outdial dials.
    EXPECT_EQ(R.Count(Events::LocalDial), 3);
    EXPECT_EQ(R.Count(Events::NodeConnect), 4);
    EXPECT_EQ(R.Count(Events::NodeConnected), 3);
    EXPECT_EQ(R.Count(Events::OutdialDial), 6);
}

// ---- Bulletin board, and the whole call ------------------------------------

// The whole dialogue as the dialer and a script hold it, to the board's
// goodbye, which ends the call from the far side.
TEST(SimBoard, WholeCallToGoodbye) {
    Rig R;
    std::vector<std::string> Heard;
    // The observer is told of an event at the moment it happens, so the wire's clock has to agree
    // with the event's own time. Set after the rig has started, it still misses nothing, as the
    // history compared at the end shows.
    R.Far.SetObserver([&](Wire& W, const Event& E) {
        EXPECT_EQ(W.Now(), E.At);
        Heard.push_back(E.What);
    });
    R.Type("ATZ\r");
    R.Wait(Second);
    ASSERT_NO_FATAL_FAILURE(R.ReachPrompt());
    R.Type("D5551234\r");
    R.Wait(OutdialAnswerDelay + BoardWelcomeDelay + Second);
    R.Heard();
    // The steps begin where the board has asked for a name. Letters work in either case, an empty
    // line brings the menu again, and an unknown command is answered before the menu returns.
    struct Step {
        const char* Typed;
        std::string Heard;
    } Steps[] = {
        {"JOHN DOE\r\n", Str(Texts::BoardPassword)},
        {"secret\r\n", Str(Texts::BoardMenu)},
        {"m\r\n", Str(Texts::BoardMessages) + Str(Texts::BoardMenu)},
        {"F\r\n", Str(Texts::BoardFiles) + Str(Texts::BoardMenu)},
        {"X\r\n", Str(Texts::BoardUnknown) + Str(Texts::BoardMenu)},
        {"\r\n", Str(Texts::BoardMenu)},
        {"g\r\n", Str(Texts::BoardGoodbye) + NoCarrier},
    };
    for (const Step& S : Steps) {
        SCOPED_TRACE(Shown(S.Typed));
        R.Type(S.Typed);
        R.Wait(3 * Second);
        EXPECT_EQ(Shown(R.Heard()), Shown(S.Heard));
    }
    // The goodbye event is timed at the command. The text follows after BoardReplyDelay, and the
    // carrier falls BoardHangUpDelay later still.
    const Time ByeAt = R.Last(Events::BoardGoodbye);
    EXPECT_EQ(R.DcdChanges().back(), std::make_pair(ByeAt + BoardReplyDelay + BoardHangUpDelay, false));
    // Back in command mode, with nothing of the old call left.
    R.Type("AT\r");
    R.Wait(60 * Second);
    EXPECT_EQ(Shown(R.Heard()), Shown("AT\r" + Ok));

    // The first and last entries are the ATZ before the call and the AT after it. The lines typed
    // at the board leave no events of their own except the goodbye.
    const std::vector<std::string> Expected = {
        Events::LocalCommand, Events::LocalDial, Events::LocalConnect, Events::CarrierUp,
        Events::NodeLogin, Events::NodeTerminal, Events::NodeConnect, Events::NodeConnected,
        Events::OutdialReset, Events::OutdialPrompt, Events::OutdialDial, Events::OutdialAnswer,
        Events::BoardAnswered, Events::BoardGoodbye, Events::CarrierDown, Events::LocalCommand,
    };
    EXPECT_EQ(Heard, Expected);
    // Fatal, because the loop below indexes the history by the expected length and would run past
    // the end of a shorter one.
    ASSERT_EQ(R.Far.History().size(), Expected.size());
    for (size_t I = 0; I < Expected.size(); ++I) EXPECT_EQ(R.Far.History()[I].What, Expected[I]);
}

// The burst is for tests that count every byte: its lines all differ, so a
// lost, doubled or reordered byte changes what arrives.
TEST(SimBoard, BurstOnlyWhenChosenAndExactlyAsLong) {
    EXPECT_EQ(BoardBurst(4096).size(), 4096u);
    // A line is 64 bytes: 12 of "BURST 00001 ", 50 of filler and the closing CR and LF. The filler
    // is compared with itself, so this fixes the frame and leaves the contents open.
    EXPECT_EQ(BoardBurst(64), "BURST 00001 " + BoardBurst(64).substr(12, 50) + "\r\n");
    EXPECT_EQ(BoardBurst(100).substr(64, 12), "BURST 00002 ");
    // The second line's filler starts at 64 + 12 = 76. It must differ from the first line's, or
    // two swapped stretches of filler could go unnoticed.
    EXPECT_NE(BoardBurst(128).substr(12, 50), BoardBurst(128).substr(76, 50));
    // Zero turns the burst off, and "b" is then an unknown command. 300 is no multiple of 64: it
    // makes four lines and 44 bytes more, so the length must hold for a part of a line too.
    for (const uint32_t Burst : {0u, 300u}) {
        SCOPED_TRACE(Burst);
        FarSideConfig Config;
        Config.Board.BurstBytes = Burst;
        Rig R(Config);
        R.Type("ATZ\r");
        R.Wait(Second);
        ASSERT_NO_FATAL_FAILURE(R.ReachPrompt());
        R.Type("D5551234\r");
        R.Wait(OutdialAnswerDelay + BoardWelcomeDelay + Second);
        // Name and password go in with no wait between them, so the board has to take the second
        // line before its password prompt is out.
        R.Type("NAME\r\nPW\r\n");
        R.Wait(3 * Second);
        R.Heard();
        R.Type("b\r\n");
        R.Wait(3 * Second);
        const std::string Expected = Burst ? BoardBurst(Burst) + Str(Texts::BoardBurstEnd) : Str(Texts::BoardUnknown);
        EXPECT_EQ(Shown(R.Heard()), Shown(Expected + Str(Texts::BoardMenu)));
    }
}

TEST(SimBoard, CarrierDropsWhenChosen) {
    // A DropAfter of 0 is a real choice, a drop at the very answer, and does not mean that no drop
    // is wanted.
    struct Case {
        const char* Name;
        Time DropAfter;
        std::string Heard;  // from the answer on
    } Cases[] = {
        {"at the answer", 0, Str(Texts::OutdialAnswer) + NoCarrier},
        {"before the welcome", Second, Str(Texts::OutdialAnswer) + NoCarrier},
        {"after the welcome", 10 * Second, Str(Texts::OutdialAnswer) + Str(Texts::BoardWelcome) + NoCarrier},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        FarSideConfig Config;
        Config.Board.DropCarrierAfter = C.DropAfter;
        Rig R(Config);
        ASSERT_NO_FATAL_FAILURE(R.ReachPrompt());
        R.Type("D5551234\r");
        // Stops one second short of the answer, so the read below discards the dialling and
        // ringing, and what is left begins with the answer itself.
        R.Wait(OutdialAnswerDelay - Second);
        R.Heard();
        R.Wait(60 * Second);
        EXPECT_EQ(Shown(R.Heard()), Shown(C.Heard));
        const Time AnswerAt = R.Last(Events::BoardAnswered);
        EXPECT_EQ(R.Last(Events::BoardDrop), AnswerAt + C.DropAfter);
        // The carrier falls at the drop itself, without the delays that a goodbye or a HANG goes
        // through.
        EXPECT_EQ(R.DcdChanges().back(), std::make_pair(AnswerAt + C.DropAfter, false));
    }
}

// A board whose call went before its drop was due leaves the next call alone.
TEST(SimBoard, ADropNeverReachesALaterCall) {
    FarSideConfig Config;
    Config.Board.DropCarrierAfter = 30 * Second;
    Rig R(Config);
    ASSERT_NO_FATAL_FAILURE(R.ReachPrompt());
    R.Type("D5551234\r");
    R.Wait(OutdialAnswerDelay + 5 * Second);
    // Without this guard the test could pass for the wrong reason: a board that never answered has
    // no drop to come either.
    ASSERT_GE(R.Last(Events::BoardAnswered), 0);
    R.Type("@\r");
    R.Wait(3 * Second);
    R.Type("D\r");
    R.Wait(3 * Second);
    R.Type("C D/NYNYO/24,USER,SECRET\r");
    // The board's drop falls due 30 seconds after its answer. About 11 have passed by now, so this
    // minute runs well beyond that moment with the new connection in place.
    R.Wait(60 * Second);
    R.Heard();
    EXPECT_TRUE(R.Dcd());
    EXPECT_EQ(R.Count(Events::BoardDrop), 0);
    R.Type("ATZ\r");
    R.Wait(Second);
    // The outdial modem's own reply shows that the new session is still there; back at the node
    // the same line would get an error.
    EXPECT_EQ(Shown(R.Heard()), Shown(Texts::OutdialOk));
}

// An observer may act on the far side at once, as a test pressing a key at a
// moment of the dialogue does: here the key cuts the second dial short.
TEST(SimFarSide, ObserverActsAtTheMoment) {
    Rig R(WithDials({Dial(LocalResult::Busy), Dial(LocalResult::Connect)}));
    int Dials = 0;
    R.Far.SetObserver([&](Wire& W, const Event& E) {
        // The count goes up on dial events alone, since && stops at the first test that fails. The
        // key sent from inside the observer raises an event too, and as that is no dial it neither
        // counts nor sends another key.
        if (E.What == std::string(Events::LocalDial) && ++Dials == 2) R.Far.OnByte(W, ' ');
    });
    R.Type("ATDT1\r");
    R.Wait(30 * Second);
    R.Heard();
    R.Type("ATDT1\r");
    R.Wait(30 * Second);
    // The second dial was set to connect, yet just its echo and NO CARRIER come back. The abort
    // bears the same time as the dial, so the key took effect before the clock moved.
    EXPECT_EQ(Shown(R.Heard()), Shown("ATDT1\r" + NoCarrier));
    EXPECT_EQ(R.Last(Events::LocalAbort), R.Last(Events::LocalDial));
    EXPECT_TRUE(R.DcdChanges().empty());
}

}  // namespace
