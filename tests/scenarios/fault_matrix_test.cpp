// The fault matrix: each dial stage and the script runner against each way
// the far side can go wrong, as whole runs in virtual time. Every row states
// how the run must end: the exit code, the last message on standard output,
// the modem lines, every byte on the line and on standard output, what the
// receive ring went through, and how long the run may take by the program's
// own limits.
//
// A fault lasts (the last choice of a list repeats), so a stage that cannot
// get past it spends all its retries; a fault the program can live with lets
// the call through to the board, where a short script ends it with Q:.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comport/comport.h"
#include "platform/virtual/machine.h"
#include "harness/scenario.h"
#include "harness/scenario_check.h"
#include "harness/scenario_dialogue.h"
#include "sim/schedule.h"
#include "harness/virtual_run.h"

namespace Scenario {
namespace {

using namespace Sim;
namespace T = Sim::Texts;
namespace E = Sim::Events;

using VirtualPc::Day;
using VirtualPc::Millisecond;
using VirtualPc::Second;
using VirtualPc::TicksPerDay;

// ---- The time the program's limits allow -----------------------------------
// A wait or a pause with a limit of n seconds lasts more than n and at most
// n + 1 steps of the seconds clock, and a step is 18 or 19 BIOS ticks. So a
// run's longest time is the sum, over the waits it makes, of their limits
// plus one, in steps of 19 ticks, and a wait that must run out takes at least
// its limit in steps of 18 ticks. The budgets below count steps of the
// waits of each part of the call, every wait taken at its longest; the bytes
// the program sends add their own line time (see Check).
constexpr Time LongestStep = 19 * Day / TicksPerDay + 1;
constexpr Time ShortestStep = 18 * Day / TicksPerDay;

namespace Steps {

constexpr int Wait(int Seconds) { return Seconds + 1; }

// Stage 1: pause, the init's "OK", pause, the result, and after a silent
// result the wait for "NO CARRIER"; 26 attempts at most.
constexpr int LocalAttempt = Wait(1) + Wait(10) + Wait(1) + Wait(30) + Wait(5);
constexpr int LocalConnect = Wait(1) + Wait(10) + Wait(1) + Wait(30);
constexpr int LocalGiveUp = 26 * LocalAttempt;
// Stage 2: the login's pauses and prompts, then pause and result for each
// connect command; 101 failed commands at most, then the network hang-up.
constexpr int Login = Wait(2) + Wait(1) + Wait(1) + Wait(3) + Wait(2);
constexpr int CityAttempt = Wait(1) + Wait(10);
constexpr int HangupNode = Wait(2);
constexpr int CityGiveUp = 101 * CityAttempt + HangupNode;
// Stage 3: pause, "OK", pause and "*"; each dial's pause, result, and after
// a silent result the pause behind its CR; 100 dials at most, then the
// disconnect, a pause and the hang-up.
constexpr int OutdialReady = Wait(1) + Wait(5) + Wait(1) + Wait(3);
constexpr int RemoteAttempt = Wait(1) + Wait(50) + Wait(1);
constexpr int RemoteAnswer = Wait(1) + Wait(50);
constexpr int RemoteGiveUp = 100 * RemoteAttempt + Wait(3) + Wait(3) + Wait(1) + HangupNode;
// An outdial modem that answers neither ATZ nor I is let go: pause, the two
// waits of 5 s, and the disconnect's two of 3 s.
constexpr int SilentReset = Wait(1) + Wait(5) + Wait(5) + Wait(3) + Wait(3);
// The whole call, and the script most rows play once through (W:30, S:, W:30, Q:).
constexpr int Call = LocalConnect + Login + CityAttempt + OutdialReady + RemoteAnswer;
constexpr int Script = Wait(30) + Wait(1) + Wait(30);
constexpr int Reached = Call + Script;
constexpr int ToCity = LocalConnect + Login;
constexpr int ToDial = ToCity + CityAttempt + OutdialReady;
// H: polls a carrier that stays for more than 15 steps and at most 16.
constexpr int Hangup = 16;

}  // namespace Steps

// ---- What is given --------------------------------------------------------------

const std::string ShortScript = "W:30:Name?\r\nS:GUEST\r\nW:30:Password?\r\nQ:\r\n";
const std::string Comspec = "C:\\COMMAND.COM";
// Long enough for a burst to fill the ring with room to spare.
constexpr uint32_t BurstBytes = 5000;
constexpr int16_t RingHolds = ComPort::RxBufferSize - 1;

// At 9600 bps a line of 10 KB takes about 11 seconds, within every wait it
// is meant to land in.
Setup Given(FarSideConfig Peer, std::string Lines = ShortScript) {
    Setup S;
    S.Script = Header("1", "9600") + Lines;
    S.Peer = std::move(Peer);
    S.Env = {{"COMSPEC", Comspec}};
    return S;
}

// A D: command takes this long.
Setup Commanding(Setup S, Time Command) {
    S.CommandDuration = Command;
    return S;
}

FarSideConfig Friendly() { return {}; }

FarSideConfig LocalDials(Sim::LocalDial Every) {
    FarSideConfig C;
    C.Local.Dials = {Every};
    return C;
}

FarSideConfig CityAnswers(NodeConnect Every) {
    FarSideConfig C;
    C.Node.Connects = {Every};
    return C;
}

FarSideConfig RemoteDials(OutdialDial Every) {
    FarSideConfig C;
    OutdialSession S;
    S.Dials = {Every};
    C.Outdial.Sessions = {S};
    return C;
}

FarSideConfig BoardSays(Delivery Every) {
    FarSideConfig C;
    C.Board.Deliveries = {Every};
    return C;
}

FarSideConfig SilentBoard() {
    FarSideConfig C;
    C.Board.Silent = true;
    return C;
}

FarSideConfig DeadModem() {
    FarSideConfig C;
    C.Local.Alive = false;
    return C;
}

enum class Hop { Local, Node, Outdial, Board };

FarSideConfig EchoesTwice(Hop Who) {
    FarSideConfig C;
    switch (Who) {
    case Hop::Local: C.Local.Echoes = 2; break;
    case Hop::Node: C.Node.Echoes = 2; break;
    case Hop::Outdial: {
        OutdialSession S;
        S.Echoes = 2;
        C.Outdial.Sessions = {S};
        break;
    }
    case Hop::Board: C.Board.Echoes = 2; break;
    }
    return C;
}

// Connections outdial modems that answer neither ATZ nor I, then a network
// that stays busy.
FarSideConfig SilentResets(int Connections) {
    FarSideConfig C;
    C.Node.Connects = std::vector<NodeConnect>(Connections, {NodeResult::Connected});
    C.Node.Connects.push_back({NodeResult::Busy});
    OutdialSession Silent;
    Silent.Reset = ResetReply::Silent;
    C.Outdial.Sessions = {Silent};
    return C;
}

// A local modem that keeps its call when DTR drops.
FarSideConfig KeepsCall(FarSideConfig C) {
    C.Local.HangsUpOnDtr = false;
    return C;
}

FarSideConfig With(FarSideConfig C, Moment M) {
    C.Moments.push_back(std::move(M));
    return C;
}

Moment BurstAfter(std::string Event, Time Delay) { return {std::move(Event), 1, Delay, BoardBurst(BurstBytes)}; }
Moment NoiseAfter(std::string Event, Time Delay) { return {std::move(Event), 1, Delay, std::string(T::Noise)}; }
Moment DropAfter(std::string Event, Time Delay) { return {std::move(Event), 1, Delay, "", true}; }

// ---- What must come of it -----------------------------------------------------

struct Ending {
    int ExitCode;
    // What the program writes as it ends; the last bytes on standard output.
    std::string Message;
    std::vector<std::pair<bool, bool>> Lines;  // DTR and RTS after each change; the last is the end
    // The last bytes on standard output when the end writes nothing.
    std::string LastEcho = {};
    const std::string& Last() const { return Message.empty() ? LastEcho : Message; }
};

// The port closed: DTR and RTS down.
Ending Closed(int Code, std::string Message) { return {Code, std::move(Message), {Up, Down}}; }
Ending Quit() { return Closed(0, Quitting); }
// The end of the script: nothing written, the port released with the modem
// lines as they are.
Ending Released(std::vector<std::pair<bool, bool>> Lines, std::string LastEcho) {
    return {0, "", std::move(Lines), std::move(LastEcho)};
}

struct Ring {
    bool Overflow = false;
    int MaxCount = -1;  // -1: not checked
};
const Ring Filled{true, RingHolds};

// A row of the matrix as the one row type: everything sent and heard, in
// order, up to where the run stopped listening (Talk), then the last message;
// the run's time within Most steps of the clock, at their longest, plus the
// line time of what the program sends and the D: command's; at least Least
// steps at their shortest; and the receive ring's record.
Case Fault(std::string Name, Setup Given, std::function<void(Dialogue&)> Talk, Ending End, int Most, int Least = 0,
           Ring Kept = {}) {
    Case C;
    C.Name = std::move(Name);
    C.Given = std::move(Given);
    C.Talk = std::move(Talk);
    C.Output = End.Message;
    C.EndsWith = End.Last();
    C.ModemLines = End.Lines;
    C.ExitCode = End.ExitCode;
    C.AtMost = Most * LongestStep + C.Given.CommandDuration;
    C.PerByteSent = 10 * Second / 9600 + 1;
    C.AtLeast = Least * ShortestStep;
    C.CheckCommands = false;
    C.RxOverflow = Kept.Overflow;
    C.RxMaxCount = Kept.MaxCount;
    return C;
}

// ---- Dialogue pieces --------------------------------------------------------------

std::string Twice(std::string_view Bytes) {
    std::string Out;
    for (char C : Bytes) Out += std::string(2, C);
    return Out;
}

void Times(int N, const std::function<void()>& Step) {
    for (int i = 0; i < N; ++i) Step();
}

// The wait that ends the run stops listening at Word.
void Cut(Dialogue& D, std::string_view Word) { D.Heard = D.HeardUpTo(Word); }

const std::string Welcome(T::BoardWelcome);
const std::string Password(T::BoardPassword);
const std::string Burst = BoardBurst(BurstBytes);
const std::string Dialing(T::OutdialDialing);
const std::string Ringing(T::OutdialRinging);
const std::string Dial = "D" + RemotePhone + "\r";

std::string UpTo(const std::string& Text, std::string_view Word) {
    return Text.substr(0, Text.find(Word) + Word.size());
}

// The script of most rows against the board, once the call is through.
void Plays(Dialogue& D, const std::string& Greeting = Welcome, const std::string& Asked = UpTo(Password, "Password?")) {
    D.Got(Greeting).Sent("GUEST\r\n").Got(Asked);
}

// A dial that the program gives up after thirty silent seconds: the space
// stops the modem's dial, the CR is echoed, "NO CARRIER" answers.
void Abandoned(Dialogue& D) { D.Sent(" \r").Got("\r").Got(T::LocalNoCarrier); }

void ToConnect(Dialogue& D) {
    LocalTry(D, LocalConnected());
    Login(D);
}

void ToPrompt(Dialogue& D) {
    ToConnect(D);
    CityTry(D, T::NodeConnected);
    OutdialReady(D);
}

// The tail of stage 2 and stage 3 after a give-up.
void CityGivenUp(Dialogue& D) {
    HangupNode(D);
    Cut(D, "CARRIER");
}
void RemoteGivenUp(Dialogue& D) {
    DisconnectCity(D);
    HangupNode(D);
    Cut(D, "CARRIER");
}

// ---- The table ------------------------------------------------------------------

std::vector<Case> Matrix() {
    const std::string LongBusy = "\r\n" + LongLine() + "BUSY\r\n";
    const std::string Noisy = std::string(T::NoiseBytes);
    return {
        // ---- Stage 1: the local modem's answer to every dial line -------------------
        Fault("stage 1 x silence: 26 dial lines, each given up after 30 s with a space and CR",
         Given(LocalDials({LocalResult::Silence})),
         [](Dialogue& D) {
             Times(26, [&] { LocalTry(D, ""); Abandoned(D); });
             Cut(D, "CARRIER");
         },
         Closed(1, LocalExhausted), Steps::LocalGiveUp, 26 * 30),
        Fault("stage 1 x a modem that never says a word: every wait runs out, 26 dial lines",
         Given(DeadModem()),
         [](Dialogue& D) { Times(26, [&] { D.Sent(ModemInit + "\r").Sent(LocalDial + "\r").Sent(" \r"); }); },
         Closed(1, LocalExhausted), Steps::LocalGiveUp, 26 * (10 + 30 + 5)),
        Fault("stage 1 x a noise line for a result: 26 dial lines, each given up after 30 s",
         Given(LocalDials({LocalResult::Garbage})),
         [](Dialogue& D) {
             Times(26, [&] { LocalTry(D, T::Noise); Abandoned(D); });
             Cut(D, "CARRIER");
         },
         Closed(1, LocalExhausted), Steps::LocalGiveUp, 26 * 30),
        Fault("stage 1 x noise in front of CONNECT on its line: found, the call goes through",
         Given(LocalDials({LocalResult::Connect, 0, Delivery::NoisyLine})),
         [Noisy](Dialogue& D) {
             LocalTry(D, "\r\n" + Noisy + "CONNECT 2400\r\n");
             AfterLocal(D);
             Plays(D);
         },
         Quit(), Steps::Reached),
        Fault("stage 1 x BUSY after a 10 KB line: past the line's 255th byte, so 26 attempts run out",
         Given(LocalDials({LocalResult::Busy, 0, Delivery::LongLine})),
         [LongBusy](Dialogue& D) { Times(26, [&] { LocalTry(D, LongBusy); D.Typed(" \r"); }); },
         Closed(1, LocalExhausted), Steps::LocalGiveUp, 26 * (30 + 5)),
        Fault("stage 1 x a 5000-byte burst in the result wait: all of it shown, CONNECT still found",
         Given(With(Friendly(), BurstAfter(E::LocalDial, 2 * Second))),
         [](Dialogue& D) {
             LocalTry(D, Burst + LocalConnected());
             AfterLocal(D);
             Plays(D);
         },
         Quit(), Steps::Reached),
        Fault("stage 1 x the carrier gone right after CONNECT: the login goes to the modem, which echoes "
         "it, and the first connect attempt finds the carrier gone before the command goes out",
         Given(With(Friendly(), DropAfter(E::CarrierUp, 1 * Second))),
         [](Dialogue& D) {
             LocalTry(D, LocalConnected());
             D.Got(T::LocalNoCarrier).Typed("@").Typed("D").Typed("\r").Typed("D1\r");
         },
         Closed(1, CarrierLostMessage), Steps::ToCity),
        Fault("stage 1 x CONNECT a byte at a time: the call goes through",
         Given(LocalDials({LocalResult::Connect, 0, Delivery::ByteAtATime})),
         [](Dialogue& D) {
             Through(D);
             Plays(D);
         },
         Quit(), Steps::Reached),
        Fault("stage 1 x BUSY split across two lines: no reply, so 26 attempts run out",
         Given(LocalDials({LocalResult::Busy, 0, Delivery::SplitAcrossLines})),
         [](Dialogue& D) { Times(26, [&] { LocalTry(D, "\r\nBU\r\nSY\r\n"); D.Typed(" \r"); }); },
         Closed(1, LocalExhausted), Steps::LocalGiveUp, 26 * (30 + 5)),
        Fault("stage 1 x a modem that echoes everything twice: the call goes through",
         Given(EchoesTwice(Hop::Local)),
         [](Dialogue& D) {
             D.Sent(ModemInit + "\r").Got(Twice(ModemInit + "\r")).Got(T::LocalOk);
             D.Sent(LocalDial + "\r").Got(Twice(LocalDial + "\r")).Got(LocalConnected());
             AfterLocal(D);
             Plays(D);
         },
         Quit(), Steps::Reached),

        // ---- Stage 2: the network's answer to every connect command ------------------
        Fault("stage 2 x silence: 101 connect commands, then HANG",
         Given(CityAnswers({NodeResult::Silence})),
         [](Dialogue& D) {
             ToConnect(D);
             Times(101, [&] { D.Sent(PcpConnect + "\r"); });
             CityGivenUp(D);
         },
         Closed(1, CityExhausted), Steps::ToCity + Steps::CityGiveUp, 101 * 10),
        Fault("stage 2 x a noise line for an answer: 101 connect commands, then HANG",
         Given(CityAnswers({NodeResult::Garbage})),
         [](Dialogue& D) {
             ToConnect(D);
             Times(101, [&] { D.Sent(PcpConnect + "\r").Got(T::Noise); });
             CityGivenUp(D);
         },
         Closed(1, CityExhausted), Steps::ToCity + Steps::CityGiveUp, 101 * 10),
        Fault("stage 2 x noise in front of CONNECTED on its line: found, the call goes through",
         Given(CityAnswers({NodeResult::Connected, Delivery::NoisyLine})),
         [Noisy](Dialogue& D) {
             ToConnect(D);
             CityTry(D, " " + Noisy + "CONNECTED\r\n");
             OutdialReady(D);
             RemoteTry(D, Answered());
             Plays(D);
         },
         Quit(), Steps::Reached),
        Fault("stage 2 x CONNECTED after a 10 KB line: never seen, so the next 100 connect commands "
         "and HANG go to the outdial modem the network did connect",
         Given(CityAnswers({NodeResult::Connected, Delivery::LongLine})),
         [](Dialogue& D) {
             ToConnect(D);
             CityTry(D, " " + LongLine() + "CONNECTED\r\n");
             Times(100, [&] { D.Sent(PcpConnect + "\r"); });
             D.Sent("HANG\r");
         },
         Closed(1, CityExhausted), Steps::ToCity + Steps::CityGiveUp, 101 * 10),
        Fault("stage 2 x a 5000-byte burst as the connect command goes out: all of it shown, CONNECTED "
         "still found",
         Given(With(Friendly(), BurstAfter(E::NodeConnect, 0))),
         [](Dialogue& D) {
             ToConnect(D);
             D.Sent(PcpConnect + "\r").Got(Burst).Got(CityAnswer(T::NodeConnected));
             OutdialReady(D);
             RemoteTry(D, Answered());
             Plays(D);
         },
         Quit(), Steps::Reached),
        Fault("stage 2 x the carrier gone in the connect wait: the wait runs out, and the next attempt "
         "ends the run before its command goes out",
         Given(With(Friendly(), DropAfter(E::NodeConnect, 1 * Second))),
         [](Dialogue& D) {
             ToConnect(D);
             D.Sent(PcpConnect + "\r").Got(T::LocalNoCarrier);
         },
         Closed(1, CarrierLostMessage), Steps::ToCity + Steps::CityAttempt, 10),
        Fault("stage 2 x CONNECTED a byte at a time: the call goes through",
         Given(CityAnswers({NodeResult::Connected, Delivery::ByteAtATime})),
         [](Dialogue& D) {
             Through(D);
             Plays(D);
         },
         Quit(), Steps::Reached),
        Fault("stage 2 x BUSY split across two lines: ten silent seconds each, 101 connect commands",
         Given(CityAnswers({NodeResult::Busy, Delivery::SplitAcrossLines})),
         [](Dialogue& D) {
             ToConnect(D);
             Times(101, [&] { CityTry(D, " BU\r\nSY\r\n"); });
             CityGivenUp(D);
         },
         Closed(1, CityExhausted), Steps::ToCity + Steps::CityGiveUp, 101 * 10),
        Fault("stage 2 x a node that echoes everything twice: the call goes through",
         Given(EchoesTwice(Hop::Node)),
         [](Dialogue& D) {
             LocalTry(D, LocalConnected());
             D.Sent("@").Got("@@").Sent("D").Got("DD").Sent("\r").Got("\r\r").Got(T::NodeTerminalPrompt);
             D.Sent("D1\r").Got(Twice("D1\r")).Got(T::NodePrompt);
             D.Sent(PcpConnect + "\r").Got(Twice(PcpConnect + "\r")).Got(CityAnswer(T::NodeConnected));
             OutdialReady(D);
             RemoteTry(D, Answered());
             Plays(D);
         },
         Quit(), Steps::Reached),

        // ---- Stage 3: the outdial modem's answer to every dial command ----------------
        Fault("stage 3 x silence: 100 dials, each followed by a CR after 50 s, then the give-up",
         Given(RemoteDials({OutdialResult::Silence})),
         [](Dialogue& D) {
             ToPrompt(D);
             Times(100, [&] { D.Sent(Dial).Sent("\r").Got(T::OutdialStar); });
             RemoteGivenUp(D);
         },
         Closed(1, RemoteExhausted), Steps::ToDial + Steps::RemoteGiveUp, 100 * 50),
        Fault("stage 3 x an outdial modem silent to ATZ and I: each connection let go, stage 2's count "
         "untouched; once the network is busy, 101 failed commands end it",
         Given(SilentResets(5)),
         [](Dialogue& D) {
             ToConnect(D);
             Times(5, [&] {
                 CityTry(D, T::NodeConnected);
                 D.Sent("ATZ\r").Sent("I\r");
                 DisconnectCity(D);
             });
             Times(101, [&] { CityTry(D, T::NodeBusy); });
             CityGivenUp(D);
         },
         Closed(1, CityExhausted),
         Steps::ToCity + 5 * (Steps::CityAttempt + Steps::SilentReset) + Steps::CityGiveUp,
         5 * (5 + 5)),
        Fault("stage 3 x a noise line for a result: 100 dials, then the give-up",
         Given(RemoteDials({OutdialResult::Garbage})),
         [](Dialogue& D) {
             ToPrompt(D);
             Times(100, [&] { D.Sent(Dial).Got(T::Noise).Sent("\r").Got(T::OutdialStar); });
             RemoteGivenUp(D);
         },
         Closed(1, RemoteExhausted), Steps::ToDial + Steps::RemoteGiveUp, 100 * 50),
        Fault("stage 3 x noise in front of ANSWER TONE on its line: found, the script runs",
         Given(RemoteDials({OutdialResult::AnswerTone, Delivery::NoisyLine})),
         [Noisy](Dialogue& D) {
             ToPrompt(D);
             RemoteTry(D, Dialing + Ringing + Noisy + std::string(T::OutdialAnswer));
             Plays(D);
         },
         Quit(), Steps::Reached),
        Fault("stage 3 x BUSY after a 10 KB line: never seen, so 100 dials run out",
         Given(RemoteDials({OutdialResult::Busy, Delivery::LongLine})),
         [](Dialogue& D) {
             ToPrompt(D);
             const std::string Reply = Dialing + LongLine() + std::string(T::OutdialBusy);
             Times(100, [&] { D.Sent(Dial).Got(Reply).Sent("\r").Got(T::OutdialStar); });
             RemoteGivenUp(D);
         },
         Closed(1, RemoteExhausted), Steps::ToDial + Steps::RemoteGiveUp, 100 * 50),
        Fault("stage 3 x a 5000-byte burst in the dial wait: all of it shown, ANSWER TONE still found",
         Given(With(Friendly(), BurstAfter(E::OutdialDial, 1 * Second))),
         [](Dialogue& D) {
             ToPrompt(D);
             RemoteTry(D, Dialing + Burst + Ringing + std::string(T::OutdialAnswer));
             Plays(D);
         },
         Quit(), Steps::Reached),
        Fault("stage 3 x the carrier gone in the dial wait: the wait runs out, its CR is echoed, and the "
         "next dial attempt ends the run",
         Given(With(Friendly(), DropAfter(E::OutdialDial, 1 * Second))),
         [](Dialogue& D) {
             ToPrompt(D);
             D.Sent(Dial).Got(Dialing).Got(T::LocalNoCarrier).Typed("\r");
         },
         Closed(1, CarrierLostMessage), Steps::ToDial + Steps::RemoteAttempt, 50),
        Fault("stage 3 x ANSWER TONE a byte at a time: the script runs",
         Given(RemoteDials({OutdialResult::AnswerTone, Delivery::ByteAtATime})),
         [](Dialogue& D) {
             Through(D);
             Plays(D);
         },
         Quit(), Steps::Reached),
        Fault("stage 3 x BUSY split across two lines: fifty silent seconds each, 100 dials",
         Given(RemoteDials({OutdialResult::Busy, Delivery::SplitAcrossLines})),
         [](Dialogue& D) {
             ToPrompt(D);
             Times(100, [&] { D.Sent(Dial).Got(Dialing + "BU\r\nSY\r\n").Sent("\r").Got(T::OutdialStar); });
             RemoteGivenUp(D);
         },
         Closed(1, RemoteExhausted), Steps::ToDial + Steps::RemoteGiveUp, 100 * 50),
        Fault("stage 3 x an outdial modem that echoes everything twice: the script runs",
         Given(EchoesTwice(Hop::Outdial)),
         [](Dialogue& D) {
             ToConnect(D);
             CityTry(D, T::NodeConnected);
             D.Sent("ATZ\r").Got(Twice("ATZ\r")).Got(T::OutdialOk);
             D.Sent("\x05\r").Got(Twice("\x05\r")).Got(T::OutdialPrompt);
             D.Sent(Dial).Got(Twice(Dial)).Got(Answered());
             Plays(D);
         },
         Quit(), Steps::Reached),

        // ---- The script: W:30:Name?, S:GUEST, W:30:Password?, Q: against the board ----
        Fault("script x a board that never speaks: both waits run out, GUEST goes out, Q: ends it",
         Given(SilentBoard()),
         [](Dialogue& D) {
             Through(D);
             D.Sent("GUEST\r\n");
         },
         Quit(), Steps::Reached, 30 + 30),
        Fault("script x a noise line for the welcome: both waits run out",
         Given(With(SilentBoard(), NoiseAfter(E::BoardAnswered, 2 * Second))),
         [](Dialogue& D) {
             Through(D);
             D.Got(T::Noise).Sent("GUEST\r\n");
         },
         Quit(), Steps::Reached, 30 + 30),
        Fault("script x noise in front of Name? and Password? on their lines: both found",
         Given(BoardSays(Delivery::NoisyLine)),
         [Noisy](Dialogue& D) {
             Through(D);
             const std::string At = Welcome.substr(0, Welcome.find("Name?"));
             Plays(D, At + Noisy + Welcome.substr(At.size()), "\r\n" + Noisy + "Password?");
         },
         Quit(), Steps::Reached),
        Fault("script x Name? and Password? after 10 KB lines: neither found, both waits run out",
         Given(BoardSays(Delivery::LongLine)),
         [](Dialogue& D) {
             Through(D);
             const std::string At = Welcome.substr(0, Welcome.find("Name?"));
             Plays(D, At + LongLine() + Welcome.substr(At.size()), "\r\n" + LongLine() + "Password? ");
         },
         Quit(), Steps::Reached, 30 + 30),
        Fault("script x a 5000-byte burst in an S: line's pause: all of it shown",
         Given(With(Friendly(), BurstAfter(E::BoardAnswered, 2500 * Millisecond))),
         [](Dialogue& D) {
             Through(D);
             Plays(D, Welcome + Burst);
         },
         Quit(), Steps::Reached),
        Fault("script x a 5000-byte burst during a D: command: the ring keeps the first 4095 bytes, "
         "the next wait shows them, the rest is lost",
         Commanding(Given(With(Friendly(), BurstAfter(E::BoardAnswered, 6 * Second)),
                          "W:30:Name?\r\nD:WORK\r\nW:5:NEVER\r\n"),
                    20 * Second),
         [](Dialogue& D) {
             Through(D);
             D.Got(Welcome).Got(Burst.substr(0, RingHolds));
         },
         Released({Up}, Burst.substr(RingHolds - 63, 63)),
         Steps::Call + Steps::Wait(30) + Steps::Wait(1) + Steps::Wait(5), 5, Filled),
        Fault("script x a 5000-byte burst during H: with a carrier that stays: the blank left after "
         "Name? and the first 4094 bytes are kept",
         Given(KeepsCall(With(Friendly(), BurstAfter(E::BoardAnswered, 4 * Second))),
               "W:30:Name?\r\nH:\r\nW:5:NEVER\r\n"),
         [](Dialogue& D) {
             Through(D);
             D.Got(UpTo(Welcome, "Name?")).Got(HangingUp).Got(" ").Got(Burst.substr(0, RingHolds - 1));
         },
         // DTR stays down from the hang-up: nothing is sent after it.
         Released({Up, Down}, Burst.substr(RingHolds - 1 - 62, 62)),
         Steps::Call + Steps::Wait(30) + Steps::Hangup + Steps::Wait(5), 15 + 5, Filled),
        Fault("script x the carrier gone in W:30:Name?: the wait runs out, then CARRIER LOST",
         Given(With(Friendly(), DropAfter(E::BoardAnswered, 1 * Second))),
         [](Dialogue& D) {
             Through(D);
             D.Got(T::LocalNoCarrier);
         },
         Closed(1, CarrierLostMessage), Steps::Call + Steps::Wait(30), 30),
        Fault("script x the carrier gone during a D: command: the S: line after it finds it before "
         "its pause, so GUEST never goes out and NO CARRIER is never shown",
         Commanding(Given(With(Friendly(), DropAfter(E::BoardAnswered, 5 * Second)),
                          "W:30:Name?\r\nD:WORK\r\nS:GUEST\r\n"),
                    10 * Second),
         [](Dialogue& D) {
             Through(D);
             D.Got(Welcome);
         },
         Closed(1, CarrierLostMessage), Steps::Call + Steps::Wait(30) + Steps::Wait(1)),
        Fault("script x the board a byte at a time: both found",
         Given(BoardSays(Delivery::ByteAtATime)),
         [](Dialogue& D) {
             Through(D);
             Plays(D);
         },
         Quit(), Steps::Reached),
        Fault("script x Name? and Password? split across two lines: neither found, both waits run out",
         Given(BoardSays(Delivery::SplitAcrossLines)),
         [](Dialogue& D) {
             Through(D);
             Plays(D, SplitKeyWord(Welcome, "Name?"), SplitKeyWord(Password, "Password?"));
         },
         Quit(), Steps::Reached, 30 + 30),
        Fault("script x a board that echoes everything twice: both found, the echo shown",
         Given(EchoesTwice(Hop::Board)),
         [](Dialogue& D) {
             Through(D);
             Plays(D, Welcome, Twice("GUEST\r\n") + UpTo(Password, "Password?"));
         },
         Quit(), Steps::Reached),
    };
}

INSTANTIATE_TEST_SUITE_P(FaultMatrix, ScenarioRow, ::testing::ValuesIn(Matrix()), RowName);

}  // namespace
}  // namespace Scenario
