/*
 * Runs the modem as a small state machine. In command mode bytes are gathered into lines, a dial
 * line schedules its rings and outcome in the Replies lane, and a connect passes later bytes
 * straight to the node. An aborting key, a DTR hang-up and the end of a call all empty that lane
 * first, so nothing due from the old dial can still change the mode.
 */
#include "sim/local_modem.h"

#include <algorithm>

namespace Sim {

namespace {

// Result texts with the word the dialer listens for in each.
struct Wording {
    std::string_view Text;
    std::string_view Key;
};

// Connect yields nothing here because Result builds its text with the configured speed; Silence
// never reaches Result.
Wording Words(LocalResult Result) {
    switch (Result) {
    case LocalResult::Busy: return {Texts::LocalBusy, "BUSY"};
    case LocalResult::NoCarrier: return {Texts::LocalNoCarrier, "NO CARRIER"};
    case LocalResult::NoDialtone: return {Texts::LocalNoDialtone, "TONE"};
    case LocalResult::NoDialtoneWord: return {Texts::LocalNoDialtoneWord, "TONE"};
    case LocalResult::Voice: return {Texts::LocalVoice, "VOICE"};
    case LocalResult::Garbage: return {Texts::Noise, {}};
    case LocalResult::Connect:
    case LocalResult::Silence: break;
    }
    return {};
}

Time DelayOf(LocalResult Result) {
    switch (Result) {
    case LocalResult::Connect: return LocalConnectDelay;
    case LocalResult::Busy: return LocalBusyDelay;
    default: return LocalOtherDelay;
    }
}

}  // namespace

LocalModem::LocalModem(const LocalModemConfig& C, Schedule& S, Log& L, Hop& Network)
    : Config(C), Record(L), Node(Network), Replies(S) {}

void LocalModem::Start(Wire& W) {
    Inputs = {.Cts = true, .Dsr = true, .Ri = false, .Dcd = false};
    // When the call is already up, SetCarrier sends these inputs with DCD added, so the host never
    // sees them without carrier first.
    if (!Config.UpAtStart) {
        W.SetModemInputs(Inputs);
        return;
    }
    State = Mode::Online;
    SetCarrier(W, true);
    Node.Begin(W);
}

void LocalModem::OnByte(Wire& W, uint8_t Byte) {
    switch (State) {
    case Mode::Online: Node.OnByte(W, Byte); return;
    case Mode::Dialing: Abort(W); return;  // a Hayes modem gives up a dial on any key
    case Mode::Gone: return;
    case Mode::Command: break;
    }
    if (Config.Alive) Echo(W, Byte, Config.Echoes);
    // Lines are gathered even when the modem is dead, so the log still records commands that get
    // no answer.
    if (auto Line = Reader.Feed(Byte)) OnLine(W, *Line);
}

void LocalModem::OnLine(Wire& W, const std::string& Line) {
    std::string_view Rest = Line;
    while (!Rest.empty() && Rest.front() == ' ') Rest.remove_prefix(1);
    if (!StartsWith(Upper(Rest), "AT")) return;  // not a command at all: a Hayes modem lets it pass
    Rest = Trimmed(Rest.substr(2));
    if (!Rest.empty() && (Rest.front() == 'D' || Rest.front() == 'd')) {
        Record.Note(W, Events::LocalDial);
        // A dead modem hears nothing; one whose DTR is low will not go off hook.
        if (Config.Alive && Dtr) Dial(W);
        return;
    }
    Record.Note(W, Events::LocalCommand);
    if (Config.Alive && Config.InitOk) Replies.Reply(W, LocalReplyDelay, Texts::LocalOk);
}

void LocalModem::Dial(Wire& W) {
    // The last planned dial repeats: with two entries, the first, second and third dials use
    // entries 0, 1 and 1.
    const LocalDial Choice = Config.Dials.empty()
                                 ? LocalDial{}
                                 : Config.Dials[std::min(Dials, Config.Dials.size() - 1)];
    ++Dials;
    // An OK still due from an earlier command must not turn up in the middle of the dial.
    Replies.Drop();
    State = Mode::Dialing;
    // With Rings at 2, RING is due at one and two RingGaps, and the result at two RingGaps plus
    // its own delay.
    for (int Ring = 1; Ring <= Choice.Rings; ++Ring)
        Replies.Reply(W, Ring * RingGap, Texts::LocalRing, Choice.How, "RING");
    if (Choice.Result != LocalResult::Silence)
        Result(W, std::max(Choice.Rings, 0) * RingGap + DelayOf(Choice.Result), Choice);
}

void LocalModem::Result(Wire& W, Time Delay, const LocalDial& Choice) {
    if (Choice.Result == LocalResult::Connect) {
        Replies.After(W, Delay, [this](Wire& Later) {
            State = Mode::Online;
            Record.Note(Later, Events::LocalConnect);
            SetCarrier(Later, true);
            Node.Begin(Later);
        });
        const std::string Text = std::string(Texts::LocalConnect) + Config.ConnectSpeed + "\r\n";
        Replies.Reply(W, Delay, Text, Choice.How, "CONNECT");
        return;
    }
    const bool Noise = Choice.Result == LocalResult::Garbage;
    // Noise is captured by value because Choice is a local of Dial, gone by the time this runs.
    Replies.After(W, Delay, [this, Noise](Wire& Later) {
        // Noise on the line is no result: the modem is still dialing.
        if (!Noise) State = Mode::Command;
        Record.Note(Later, Events::LocalResult);
    });
    const Wording Said = Words(Choice.Result);
    Replies.Reply(W, Delay, Said.Text, Choice.How, Said.Key);
}

void LocalModem::Abort(Wire& W) {
    // This has to come before the new replies, which go into the same lane. The key that aborts is
    // neither echoed nor kept as part of a line.
    Replies.Drop();
    State = Mode::Command;
    Reader.Clear();
    Record.Note(W, Events::LocalAbort);
    Replies.After(W, LocalReplyDelay, [this](Wire& Later) { Record.Note(Later, Events::LocalResult); });
    Replies.Reply(W, LocalReplyDelay, Texts::LocalNoCarrier);
}

void LocalModem::OnModemControl(Wire& W, bool NewDtr) {
    // Only a change from high to low hangs up; repeated low reports do nothing. The level is
    // stored even if hang-up is disabled, since a dial checks it.
    const bool Fell = Dtr && !NewDtr;
    Dtr = NewDtr;
    if (!Fell || !Config.HangsUpOnDtr) return;
    if (State == Mode::Dialing) {
        // Back on hook before anything was said: no result to give.
        Replies.Drop();
        State = Mode::Command;
    } else if (State == Mode::Online) {
        Replies.Drop();
        Node.End();
        State = AfterCall();
        Reader.Clear();
        // The mode has already left Online, so a CallEnded arriving before the carrier falls does
        // nothing and sends no "NO CARRIER".
        Replies.After(W, LocalHangUpDelay, [this](Wire& Later) { SetCarrier(Later, false); });
    }
}

void LocalModem::CallEnded(Wire& W) {
    if (State != Mode::Online) return;
    Replies.Drop();
    Node.End();
    State = AfterCall();
    Reader.Clear();
    SetCarrier(W, false);
    if (!Config.UpAtStart) W.Send(std::string(Texts::LocalNoCarrier));
}

void LocalModem::SetCarrier(Wire& W, bool On) {
    Inputs.Dcd = On;
    W.SetModemInputs(Inputs);
    Record.Note(W, On ? Events::CarrierUp : Events::CarrierDown);
}

}  // namespace Sim
