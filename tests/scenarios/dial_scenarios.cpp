// The dial stages as whole runs: each row a far side that behaves one way,
// what the program must send, what it must show, how the modem lines move
// and how the run ends.

#include "harness/scenario.h"
#include "harness/scenario_dialogue.h"
#include "sim/network.h"

namespace Scenario {

namespace {

using namespace Sim;
namespace T = Sim::Texts;
namespace E = Sim::Events;

using VirtualPc::Millisecond;
using VirtualPc::Second;

// Puts the common header before the row's script, so a row that passes no script still runs with a
// header and nothing after it. Peer and Actions are taken by value and moved into the setup.
Setup Given(FarSideConfig Peer, std::string Script = "", std::vector<Action> Actions = {}) {
    Setup S;
    S.Script = Header() + Script;
    S.Peer = std::move(Peer);
    S.Actions = std::move(Actions);
    return S;
}

// The far side with its defaults, which lets a call through at every stage; the first row below
// rides it from the local dial to the goodbye.
FarSideConfig Friendly() { return {}; }

// Sets the local modem's replies, one entry per dial, and leaves the node and the outdial modem at
// their defaults. The last entry goes on answering when the dials outnumber the list: a single
// Busy serves 26 dials below.
FarSideConfig LocalDials(std::vector<Sim::LocalDial> Dials) {
    FarSideConfig C;
    C.Local.Dials = std::move(Dials);
    return C;
}

// Connects are the node's replies to connect commands, in order, with the last one repeating.
// Sessions are the outdial modem's behaviour, one entry for each time the city is reached. An
// empty Connects list lets the connect succeed, so rows about stage 3 pass {}.
FarSideConfig CityAnswers(std::vector<NodeConnect> Connects, std::vector<OutdialSession> Sessions = {}) {
    FarSideConfig C;
    C.Node.Connects = std::move(Connects);
    C.Outdial.Sessions = std::move(Sessions);
    return C;
}

std::vector<NodeConnect> Busy(int Times) { return std::vector<NodeConnect>(Times, {NodeResult::Busy}); }

// One outdial session that differs from the default only in its dial results.
OutdialSession Dials(std::vector<OutdialDial> D) {
    OutdialSession S;
    S.Dials = std::move(D);
    return S;
}

// Times busy dials and then one other result: Busy(59, NoDialTone) gives 60 entries, the last of
// them the 60th dial. The overload above makes node replies instead, so the second argument
// decides which stage is busy.
std::vector<OutdialDial> Busy(int Times, OutdialResult Then) {
    std::vector<OutdialDial> D(Times, {OutdialResult::Busy});
    D.push_back({Then});
    return D;
}

// A network that knows no login: every connect command is refused, and the
// third in a call has it clear the call.
class NoAccounts final : public NetworkCall {
public:
    Verdict Connect(std::string_view, std::string_view, std::string_view) override { return {Admission::Refused, 0}; }
    void LeaveCity() override {}
    bool TakeLine(std::string_view, std::string_view) override { return true; }
    void LeaveBoard() override {}
    void LeaveNetwork() override {}
};
NoAccounts Refusing;

FarSideConfig CarrierGoes(const char* After, Time Delay, FarSideConfig C = {}) {
    Moment M;
    M.After = After;
    M.Delay = Delay;
    M.DropsCarrier = true;
    C.Moments.push_back(M);
    return C;
}

// A busy outdial call shows its dialling text first and then BUSY; rows need both pieces on the
// screen.
const std::string BusyDial = std::string(T::OutdialDialing) + std::string(T::OutdialBusy);

// The runs that get through to the remote system and find the script empty:
// the run ends there with the modem on line.
Case Reached(std::string Name, Setup S, const Dialogue& D) {
    // Only Up is expected: with an empty script nothing hangs up, so a Down here would mean the
    // program dropped a call it had just made. The exit code is 0.
    return {std::move(Name), std::move(S), D.Line, D.HeardUpTo("ANSWER TONE"), {Up}, 0};
}

}  // namespace

std::vector<Case> DialScenarios() {
    std::vector<Case> Rows;

    {
        Dialogue D;
        Through(D);
        D.Got(T::BoardWelcome);
        D.Sent("GUEST\r\n").Got(T::BoardPassword).Sent("PW\r\n").Got(T::BoardMenu).Sent("G\r\n").Got(T::BoardGoodbye);
        Case C{"a plain call and a short script",
               Given(Friendly(), "W:30:Name?\r\nS:GUEST\r\nW:10:Password?\r\nS:PW\r\nW:10:Command?\r\n"
                                 "S:G\r\nW:10:Goodbye!\r\nQ:\r\n"),
               D.Line, D.HeardUpTo("Goodbye!") + Quitting, {Up, Down}, 0};
        // The node wants two seconds after the connect before its wake-up.
        C.Gaps = {{E::LocalConnect, 1, "@", 2 * Second, 3100 * Millisecond}};
        Rows.push_back(C);
    }

    // ---- Stage 1 -----------------------------------------------------------
    {
        Dialogue D;
        for (int i = 0; i < 26; ++i) LocalTry(D, T::LocalBusy);
        Rows.push_back({"a busy local modem gets 26 dial lines", Given(LocalDials({{LocalResult::Busy}})), D.Line,
                        D.HeardUpTo("BUSY") + LocalExhausted, {Up, Down}, 1});
    }
    {
        Dialogue D;
        LocalTry(D, Repeat(std::string(T::LocalRing), 8) + LocalConnected());
        AfterLocal(D);
        Rows.push_back(Reached("RING costs no attempt, however long it rings",
                               Given(LocalDials({{LocalResult::Connect, 8}})), D));
    }
    {
        Dialogue D;
        LocalTry(D, "");
        // Thirty seconds of nothing: a key to the modem ends its dial.
        D.Sent(" \r").Got("\r").Got(T::LocalNoCarrier);
        LocalTry(D, LocalConnected());
        AfterLocal(D);
        Case C = Reached("thirty silent seconds: a space and CR, then a new attempt",
                         Given(LocalDials({{LocalResult::Silence}, {LocalResult::Connect}})), D);
        C.Gaps = {{E::LocalDial, 1, " \r", 30 * Second, 31100 * Millisecond}};
        Rows.push_back(C);
    }
    {
        Dialogue D;
        LocalTry(D, T::LocalNoDialtoneWord);
        LocalTry(D, T::LocalVoice);
        LocalTry(D, T::LocalNoCarrier);
        LocalTry(D, T::Noise);
        D.Sent(" \r").Got("\r").Got(T::LocalNoCarrier);
        LocalTry(D, LocalConnected());
        AfterLocal(D);
        Rows.push_back(Reached("DIALTONE inside a word, VOICE, NO CARRIER and noise each cost an attempt",
                               Given(LocalDials({{LocalResult::NoDialtoneWord},
                                                 {LocalResult::Voice},
                                                 {LocalResult::NoCarrier},
                                                 {LocalResult::Garbage},
                                                 {LocalResult::Connect}})),
                               D));
    }
    {
        // Slow replies still count; a word cut by a line end is no reply.
        Dialogue D;
        LocalTry(D, T::LocalBusy);
        LocalTry(D, "\r\nVO\r\nICE\r\n");
        D.Typed(" \r");  // the modem is back in command mode and says nothing
        LocalTry(D, LocalConnected());
        AfterLocal(D);
        Case C = Reached("BUSY a byte at a time counts; VOICE split across lines is thirty silent seconds",
                         Given(LocalDials({{LocalResult::Busy, 0, Delivery::ByteAtATime},
                                           {LocalResult::Voice, 0, Delivery::SplitAcrossLines},
                                           {LocalResult::Connect}})),
                         D);
        C.AtLeast = 35 * Second;
        Rows.push_back(C);
    }
    {
        Dialogue D;
        LocalTry(D, "");
        D.Sent(" \r");
        Rows.push_back({"Esc in the wait for the local result", Given(Friendly(), "", {PressEsc(E::LocalDial, 1, 2 * Second)}),
                        D.Line, D.Heard + DialingAborted, {Up, Down}, 0});
        // The key waits in the buffer; the result wait takes it on its first
        // pass, before the dial line's echo is back.
        Dialogue Early;
        Early.Typed(ModemInit + "\r").Got(T::LocalOk);
        Rows.push_back({"Esc in the first pause waits for the result wait",
                        Given(Friendly(), "", {PressEsc("", 1, 500 * Millisecond)}), D.Line,
                        Early.Heard + DialingAborted, {Up, Down}, 0});
    }
    {
        Dialogue D;
        LocalTry(D, T::LocalBusy);
        Rows.push_back({"Ctrl-Break is taken at the start of the next attempt",
                        Given(LocalDials({{LocalResult::Busy}}), "", {PressBreak(E::LocalResult)}), D.Line,
                        D.HeardUpTo("BUSY") + BreakMessage, {Up, Down}, 0});
    }
    {
        Dialogue D;
        D.Typed(ModemInit + "\r").Got(T::LocalOk).Sent(LocalDial + "\r");
        Rows.push_back({"Ctrl-Break before the dial line is taken after it, before the result wait",
                        Given(Friendly(), "", {PressBreak(E::LocalCommand, 1, 500 * Millisecond)}), D.Line,
                        D.Heard + BreakMessage, {Up, Down}, 0});
    }

    // ---- Stage 2 -----------------------------------------------------------
    {
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        D.Sent(PcpConnect + "\r");
        // The space and CR bring the node's prompt; then the hang-up.
        D.Sent(" \r").Got(T::NodePrompt);
        HangupNode(D);
        Rows.push_back({"Esc in the wait for the city", Given(Friendly(), "", {PressEsc(E::NodeConnect, 1, 1 * Second)}),
                        D.Line, D.HeardUpTo("CARRIER") + DialingAborted, {Up, Down}, 0});
    }
    {
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        Rows.push_back({"Ctrl-Break in the login is taken before the first connect command",
                        Given(Friendly(), "", {PressBreak(E::NodeTerminal)}), D.Line, D.HeardUpTo("@") + BreakMessage,
                        {Up, Down}, 0});
    }
    {
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        CityTry(D, T::NodeNotOperating);
        D.Sent(PcpConnect + "\r");  // ten silent seconds
        D.Sent(PcpConnect + "\r").Got(T::Noise);
        for (int i = 0; i < 98; ++i) CityTry(D, T::NodeBusy);
        HangupNode(D);
        Rows.push_back({"101 failed connect commands after the login, of every kind",
                        Given(CityAnswers({{NodeResult::NotOperating},
                                           {NodeResult::Silence},
                                           {NodeResult::Garbage},
                                           {NodeResult::Busy}})),
                        D.Line, D.HeardUpTo("CARRIER") + CityExhausted, {Up, Down}, 1});
    }

    {
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        CityTry(D, " BU\r\nSY\r\n");  // ten seconds without a reply
        CityTry(D, std::string(T::NodeConnected));
        OutdialReady(D);
        RemoteTry(D, Answered());
        Rows.push_back(Reached("BUSY split across lines counts as ten silent seconds",
                               Given(CityAnswers({{NodeResult::Busy, Delivery::SplitAcrossLines}, {NodeResult::Connected}})),
                               D));
    }

    // ---- Stage 3 -----------------------------------------------------------
    // The call up to the outdial modem's prompt, Connects as given.
    const auto ToPrompt = [](Dialogue& D) {
        LocalTry(D, LocalConnected());
        Login(D);
        CityTry(D, T::NodeConnected);
        OutdialReady(D);
    };
    {
        Dialogue D;
        ToPrompt(D);
        D.Sent("D" + RemotePhone + "\r");  // no answer yet
        DisconnectCity(D);
        CityTry(D, T::NodeConnected);
        OutdialReady(D);
        RemoteTry(D, Answered());
        Case C = Reached("Esc in the dial wait lets that outdial modem go and connects anew",
                         Given(CityAnswers({}, {Dials({{OutdialResult::Silence}}), {}}), "",
                               {PressEsc(E::OutdialDial, 1, 1 * Second)}),
                         D);
        // The disconnect goes on at its answer; then stage 2's pause.
        C.Gaps = {{E::NodeDisconnect, 1, PcpConnect, 1300 * Millisecond, 2500 * Millisecond}};
        Rows.push_back(C);
    }
    {
        Dialogue D;
        ToPrompt(D);
        RemoteTry(D, "");
        DisconnectCity(D);
        CityTry(D, T::NodeConnected);
        OutdialReady(D);
        RemoteTry(D, Answered());
        Rows.push_back(Reached("Esc typed during the reset is taken by the first dial wait",
                               Given(CityAnswers({}, {Dials({{OutdialResult::Silence}}), {}}), "",
                                     {PressEsc(E::OutdialReset)}),
                               D));
    }
    {
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        CityTry(D, T::NodeConnected);
        Rows.push_back({"Ctrl-Break in the connect wait is taken at the outdial reset",
                        Given(Friendly(), "", {PressBreak(E::NodeConnect, 1, 1 * Second)}), D.Line,
                        D.HeardUpTo("CONNECT") + BreakMessage, {Up, Down}, 0});
    }
    {
        Dialogue D;
        ToPrompt(D);
        Rows.push_back({"Ctrl-Break at the prompt is taken before the first dial",
                        Given(Friendly(), "", {PressBreak(E::OutdialPrompt)}), D.Line, D.HeardUpTo("*") + BreakMessage,
                        {Up, Down}, 0});
    }
    {
        Dialogue D;
        ToPrompt(D);
        RemoteTry(D, T::OutdialNoDialTone);
        Rows.push_back({"Ctrl-Break in the dial wait is taken before the disconnect",
                        Given(CityAnswers({}, {Dials({{OutdialResult::NoDialTone}})}), "",
                              {PressBreak(E::OutdialDial, 1, 1 * Second)}),
                        D.Line, D.HeardUpTo("DIAL TONE") + BreakMessage, {Up, Down}, 0});
    }
    {
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        CityTry(D, T::NodeConnected);
        for (int i = 0; i < 5; ++i) D.Sent("ATZ\r").Sent("I\r").Got(T::OutdialIdle);
        OutdialSession IdleOnly;
        IdleOnly.Reset = ResetReply::IdleOnly;
        Rows.push_back({"an outdial modem that only says IDLE is reset until Ctrl-Break",
                        Given(CityAnswers({}, {IdleOnly}), "", {PressBreak(E::OutdialIdle, 5)}), D.Line,
                        D.HeardUpTo("IDLE") + BreakMessage, {Up, Down}, 0});
    }
    {
        // Neither OK nor IDLE, then no prompt: each return keeps stage 2's
        // own count, so 7 + 3 + 91 failures end it.
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        for (int i = 0; i < 7; ++i) CityTry(D, T::NodeBusy);
        CityTry(D, T::NodeConnected);
        D.Sent("ATZ\r").Sent("I\r");
        DisconnectCity(D);
        for (int i = 0; i < 3; ++i) CityTry(D, T::NodeBusy);
        CityTry(D, T::NodeConnected);
        D.Sent("ATZ\r").Got(T::OutdialOk).Sent("\x05\r");
        DisconnectCity(D);
        for (int i = 0; i < 91; ++i) CityTry(D, T::NodeBusy);
        HangupNode(D);
        std::vector<NodeConnect> Connects = Busy(7);
        Connects.push_back({NodeResult::Connected});
        for (int i = 0; i < 3; ++i) Connects.push_back({NodeResult::Busy});
        Connects.push_back({NodeResult::Connected});
        Connects.push_back({NodeResult::Busy});
        OutdialSession Silent, NoPrompt;
        Silent.Reset = ResetReply::Silent;
        NoPrompt.Prompt = false;
        Rows.push_back({"a silent outdial modem and one without a prompt keep the city count",
                        Given(CityAnswers(Connects, {Silent, NoPrompt})), D.Line,
                        D.HeardUpTo("CARRIER") + CityExhausted, {Up, Down}, 1});
    }
    {
        // Neither OK nor IDLE: the disconnect comes before any break check.
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        CityTry(D, T::NodeConnected);
        D.Sent("ATZ\r").Sent("I\r");
        DisconnectCity(D);
        OutdialSession Silent;
        Silent.Reset = ResetReply::Silent;
        Rows.push_back({"Ctrl-Break during a silent reset is taken after the disconnect",
                        Given(CityAnswers({}, {Silent}), "", {PressBreak(E::OutdialIdle, 1, 1 * Second)}), D.Line,
                        D.HeardUpTo("DISC") + BreakMessage, {Up, Down}, 0});
    }
    {
        Dialogue D;
        ToPrompt(D);
        for (int i = 0; i < 100; ++i) RemoteTry(D, BusyDial);
        DisconnectCity(D);
        HangupNode(D);
        Rows.push_back({"100 busy dials and the exit", Given(CityAnswers({}, {Dials({{OutdialResult::Busy}})})), D.Line,
                        D.HeardUpTo("CARRIER") + RemoteExhausted, {Up, Down}, 1});
    }
    {
        Dialogue D;
        ToPrompt(D);
        RemoteTry(D, T::OutdialInvalid);
        D.Sent("\r").Got(T::OutdialStar);
        D.Sent("D" + RemotePhone + "\r");  // fifty silent seconds
        D.Sent("\r").Got(T::OutdialStar);
        RemoteTry(D, Answered());
        Case C = Reached("INVALID COMMAND and fifty silent seconds each send a CR and dial again",
                         Given(CityAnswers({}, {Dials({{OutdialResult::InvalidCommand},
                                                       {OutdialResult::Silence},
                                                       {OutdialResult::AnswerTone}})})),
                         D);
        // Fifty seconds, the pause after the CR, and the next dial's own. The
        // time-out ends on a step of the clock, so each pause after it lasts
        // two steps.
        C.Gaps = {{E::OutdialDial, 2, "D" + RemotePhone, 54 * Second, 55100 * Millisecond}};
        Rows.push_back(C);
    }
    {
        Dialogue D;
        ToPrompt(D);
        RemoteTry(D, Answered());
        Rows.push_back(Reached("ANSWER TONE a byte at a time",
                               Given(CityAnswers({}, {Dials({{OutdialResult::AnswerTone, Delivery::ByteAtATime}})})), D));
    }
    {
        // DIAL TONE on the 60th dial: stage 2 goes on from 60, so 41 more
        // failures end it.
        Dialogue D;
        ToPrompt(D);
        for (int i = 0; i < 59; ++i) RemoteTry(D, BusyDial);
        RemoteTry(D, T::OutdialNoDialTone);
        DisconnectCity(D);
        for (int i = 0; i < 41; ++i) CityTry(D, T::NodeBusy);
        HangupNode(D);
        Rows.push_back({"DIAL TONE on the 60th dial leaves 41 connect commands",
                        Given(CityAnswers({{NodeResult::Connected}, {NodeResult::Busy}},
                                          {Dials(Busy(59, OutdialResult::NoDialTone))})),
                        D.Line, D.HeardUpTo("CARRIER") + CityExhausted, {Up, Down}, 1});
    }
    {
        // FAILED on the 60th dial: 40 more failures are still allowed.
        Dialogue D;
        ToPrompt(D);
        for (int i = 0; i < 59; ++i) RemoteTry(D, BusyDial);
        RemoteTry(D, std::string(T::OutdialDialing) + std::string(T::OutdialFailed));
        DisconnectCity(D);
        for (int i = 0; i < 40; ++i) CityTry(D, T::NodeBusy);
        CityTry(D, T::NodeConnected);
        OutdialReady(D);
        RemoteTry(D, Answered());
        std::vector<NodeConnect> Connects{{NodeResult::Connected}};
        for (int i = 0; i < 40; ++i) Connects.push_back({NodeResult::Busy});
        Connects.push_back({NodeResult::Connected});
        Rows.push_back(Reached("FAILED on the 60th dial leaves room for 40 failures and a connect",
                               Given(CityAnswers(Connects, {Dials(Busy(59, OutdialResult::FailedCall)), {}})), D));
    }
    {
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        for (int i = 0; i < 5; ++i) {
            if (i > 0) DisconnectCity(D);
            CityTry(D, T::NodeConnected);
            OutdialReady(D);
            RemoteTry(D, T::OutdialNoDialTone);
        }
        Rows.push_back({"DIAL TONE on every first dial cycles between city and outdial until Ctrl-Break",
                        Given(CityAnswers({}, {Dials({{OutdialResult::NoDialTone}})}), "",
                              {PressBreak(E::OutdialDial, 5, 1 * Second)}),
                        D.Line, D.HeardUpTo("DIAL TONE") + BreakMessage, {Up, Down}, 0});
    }

    // ---- A lost carrier in stages 2 and 3 -------------------------------------
    // The network that hangs up takes nothing more: the next step that would
    // send to it ends the run, where the local modem would otherwise echo
    // every connect command, the password with it, until the retries ran out.
    // The outdial stage begins at once on the city's answer, before the
    // carrier has gone: its reset and wake-up reach the local modem, back in
    // command mode, which echoes them and says OK; no "*" comes, and the
    // release's test ends the run before a new connect command.
    const auto LostBehindTheAnswer = [](Dialogue& D) {
        D.Got(T::LocalNoCarrier).Typed("ATZ\r").Got(T::LocalOk).Typed("\x05\r");
    };
    {
        // Three refused logins: the network says DISCONNECTED, whose
        // "CONNECT" the connect wait takes for its own, and clears the call.
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        for (int i = 0; i < 3; ++i) CityTry(D, T::NodeRefused);
        D.Got(T::NodeDisconnected);
        LostBehindTheAnswer(D);
        FarSideConfig C;
        C.Node.Shared = &Refusing;
        Rows.push_back({"three refused logins end the run with CARRIER LOST before a fourth connect command",
                        Given(C), D.Line, D.Heard + CarrierLostMessage, {Up, Down}, 1});
    }
    {
        Dialogue D;
        LocalTry(D, LocalConnected());
        Login(D);
        CityTry(D, T::NodeConnected);
        LostBehindTheAnswer(D);
        Rows.push_back({"the carrier gone behind the city's CONNECT ends the run at the outdial modem's release",
                        Given(CarrierGoes(E::NodeConnected, 500 * Millisecond)), D.Line,
                        D.Heard + CarrierLostMessage, {Up, Down}, 1});
    }
    return Rows;
}

}  // namespace Scenario
