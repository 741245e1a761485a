#include "sim/node.h"

#include <algorithm>

#include "sim/network.h"

namespace Sim {

// The node names the call by the address the connect command asked for.
std::string AddressOf(const std::string& Line) {
    std::string_view Rest = Trimmed(Line).substr(1);  // past the "C"
    Rest = Rest.substr(0, Rest.find(','));
    return std::string(Trimmed(Rest));
}

// The city in an address: "D/NYNYC/2400" names NYNYC; an address without
// its slashes is taken whole.
std::string CityOf(const std::string& Address) {
    const size_t First = Address.find('/');
    if (First == std::string::npos) return Upper(Address);
    const size_t Next = Address.find('/', First + 1);
    return Upper(Trimmed(std::string_view(Address).substr(First + 1, Next == std::string::npos
                                                                          ? std::string::npos
                                                                          : Next - First - 1)));
}

Login LoginOf(const std::string& Line) {
    const std::string_view Text = Line;
    const size_t First = Text.find(',');
    if (First == std::string_view::npos) return {};
    const size_t Next = Text.find(',', First + 1);
    if (Next == std::string_view::npos) return {std::string(Trimmed(Text.substr(First + 1))), {}};
    return {std::string(Trimmed(Text.substr(First + 1, Next - First - 1))),
            std::string(Trimmed(Text.substr(Next + 1)))};
}

namespace {

// Three refused logins in one call, and the network hangs up.
constexpr int MostRefusals = 3;

}  // namespace

Node::Node(const NodeConfig& C, Schedule& S, Log& L, Hop& Dialout, EndCall OnHangUp, std::string& CallCity,
           const Exchange* Exchanges)
    : Config(C),
      Record(L),
      Outdial(Dialout),
      HangUp(std::move(OnHangUp)),
      City(CallCity),
      Boards(Exchanges),
      Replies(S),
      Attempt(S),
      Silence(S) {}

void Node::Begin(Wire& W) {
    End();
    State = Mode::WakeUp;
    Refusals = 0;
    Busy = false;
    ToldDiscarded = false;
    LastByte = W.Now();
    WatchIdle(W);
}

void Node::End() {
    Replies.Drop();
    Attempt.Drop();
    Silence.Drop();
    CloseSession();
    if (State != Mode::Idle && Config.Shared) Config.Shared->LeaveNetwork();
    Reader.Clear();
    Busy = false;
    State = Mode::Idle;
}

void Node::CloseSession() {
    if (SessionOpen) Outdial.End();
    SessionOpen = false;
    HeldAt = false;
    LeaveCity();
}

// A verdict still to come is given up with it: the network keeps nothing
// for a connect command the call has moved on from.
void Node::LeaveCity() {
    if ((HoldsOutdial || Deciding) && Config.Shared) Config.Shared->LeaveCity();
    HoldsOutdial = false;
    Deciding = false;
}

// A caller that says nothing for the idle limit has gone without a word
// (its connection died, its machine stopped): the network clears the call
// and whatever it held goes back.
void Node::WatchIdle(Wire& W) {
    if (Config.IdleLimit <= 0) return;
    Silence.After(W, LastByte + Config.IdleLimit - W.Now(), [this](Wire& Later) {
        if (State == Mode::Idle || State == Mode::Closing) return;
        if (Later.Now() - LastByte < Config.IdleLimit) return WatchIdle(Later);
        Record.Note(Later, Events::NodeIdle);
        CloseSession();
        Attempt.Drop();
        ClearCall(Later, 0);
    });
}

void Node::OnByte(Wire& W, uint8_t Byte) {
    LastByte = W.Now();
    if (Busy) {
        if (!ToldDiscarded) Record.Note(W, Events::NodeDiscarded);
        ToldDiscarded = true;
        return;
    }
    if (State == Mode::Session) {
        OnSessionByte(W, Byte);
    } else if (State != Mode::Idle && State != Mode::Closing) {
        Echo(W, Byte, Config.Echoes);
        if (auto Line = Reader.Feed(Byte)) OnLine(W, *Line);
    }
}

// Everything goes through to the outdial modem except "@" CR at the start of
// a line, which brings the user back to the node.
void Node::OnSessionByte(Wire& W, uint8_t Byte) {
    if (HeldAt) {
        HeldAt = false;
        if (Byte == '\r') {
            Record.Note(W, Events::NodeEscape);
            // The dialer only escapes to disconnect, so what the session still
            // had on its way is dropped rather than held for a return.
            Outdial.End();
            State = Mode::Escaped;
            Replies.Reply(W, NodeReplyDelay, Texts::NodePrompt);
            return;
        }
        Outdial.OnByte(W, '@');
        AtLineStart = false;
    }
    if (AtLineStart && Byte == '@') {
        HeldAt = true;
        return;
    }
    Outdial.OnByte(W, Byte);
    // An LF after CR still leaves the line empty.
    AtLineStart = Byte == '\r' || (AtLineStart && Byte == '\n');
}

void Node::OnLine(Wire& W, const std::string& Line) {
    // A connect command not yet answered is given up once the user goes on
    // typing, and the outdial it had won with it.
    Attempt.Drop();
    if (!SessionOpen) LeaveCity();
    const std::string Said = Upper(Trimmed(Line));
    if (StartsWith(Said, "C ")) return Connect(W, Line);
    if (Said == "HANG") return Hang(W);
    switch (State) {
    case Mode::WakeUp:
        // Whatever ends the wake-up; prompts or not, the node goes on to the
        // terminal type, so a program that sees no prompt is not stuck.
        Record.Note(W, Events::NodeLogin);
        State = Mode::Terminal;
        if (Config.TerminalPrompt) Replies.Reply(W, NodeReplyDelay, Texts::NodeTerminalPrompt);
        return;
    case Mode::Terminal:
        Record.Note(W, Events::NodeTerminal);
        State = Mode::Prompt;
        if (Config.AtPrompt) Replies.Reply(W, NodeReplyDelay, Texts::NodePrompt);
        return;
    case Mode::Escaped:
        if (Said == "D") return Disconnect(W);
        break;
    default: break;
    }
    if (Said == "D1") {
        Record.Note(W, Events::NodeTerminal);
        if (Config.AtPrompt) Replies.Reply(W, NodeReplyDelay, Texts::NodePrompt);
    } else if (Said.empty() || Said == "@") {
        Replies.Reply(W, NodeReplyDelay, Texts::NodePrompt);
    } else {
        Replies.Reply(W, NodeReplyDelay, Texts::NodeError);
    }
}

void Node::Connect(Wire& W, const std::string& Line) {
    Record.Note(W, Events::NodeConnect);
    CloseSession();  // a session held behind the escape is given up for the new call
    State = Mode::Prompt;
    const NodeConnect Planned =
        Config.Connects.empty() ? NodeConnect{}
                                : Config.Connects[std::min(Connects, Config.Connects.size() - 1)];
    ++Connects;
    City = CityOf(AddressOf(Line));
    NodeConnect Choice = Planned;
    const std::string Address = "\r\n" + AddressOf(Line);
    if (Config.Shared) {
        // The shared network has the say; trouble the options ask for comes
        // on top of it. Its penalty for a wrong login must come before the
        // next try, not after the answer: nothing more is taken until the
        // answer is out, its delay included.
        Busy = true;
        const Login L = LoginOf(Line);
        const Verdict V = Config.Shared->Connect(City, L.User, L.Password);
        if (V.What != Admission::Pending) return Admitted(W, V, Choice, Address);
        Deciding = true;
        DecidingChoice = Choice;
        DecidingAddress = Address;
        return;
    }
    // Where no board of the exchange is, the network has no outdial modem.
    if (Boards && !Boards->Serves(City)) Choice.Result = NodeResult::NotOperating;
    Answer(W, Choice, Address, NodeConnectDelay);
}

void Node::Decided(Wire& W, Verdict V) {
    if (!Deciding || V.What == Admission::Pending) return;
    Deciding = false;
    Admitted(W, V, DecidingChoice, DecidingAddress);
}

void Node::Admitted(Wire& W, Verdict V, NodeConnect Choice, const std::string& Address) {
    const Time Delay = NodeConnectDelay + V.Delay;
    if (V.What == Admission::Refused) return Refuse(W, Address, Delay);
    if (V.What == Admission::Through) HoldsOutdial = true;
    if (V.What == Admission::Busy) Choice.Result = NodeResult::Busy;
    if (V.What == Admission::NotOperating) Choice.Result = NodeResult::NotOperating;
    if (Choice.Result != NodeResult::Connected) LeaveCity();
    Answer(W, Choice, Address, Delay);
}

void Node::Answer(Wire& W, NodeConnect Choice, const std::string& Address, Time Delay) {
    std::string Text;
    std::string_view Key;
    switch (Choice.Result) {
    case NodeResult::Connected:
        Attempt.After(W, Delay, [this](Wire& Later) {
            Record.Note(Later, Events::NodeConnected);
            State = Mode::Session;
            SessionOpen = true;
            AtLineStart = true;
            Outdial.Begin(Later);
        });
        Answering(W, Attempt.Reply(W, Delay, Address + std::string(Texts::NodeConnected), Choice.How, "CONNECTED"));
        return;
    case NodeResult::Silence: Busy = false; return;
    case NodeResult::Busy: Text = Address + std::string(Texts::NodeBusy), Key = "BUSY"; break;
    case NodeResult::NotOperating:
        Text = Address + std::string(Texts::NodeNotOperating), Key = "OPERATING";
        break;
    case NodeResult::Garbage: Text = Texts::Noise; break;
    }
    Attempt.After(W, Delay, [this](Wire& Later) { Record.Note(Later, Events::NodeResult); });
    Answering(W, Attempt.Reply(W, Delay, Text, Choice.How, Key));
}

void Node::Answering(Wire& W, Time Out) {
    if (!Busy) return;
    Attempt.After(W, Out - W.Now(), [this](Wire&) { Busy = false; });
}

// A login the network does not know gets an answer the dialer does not take
// for a result; the third in one call, and the network hangs up.
void Node::Refuse(Wire& W, const std::string& Address, Time Delay) {
    ++Refusals;
    Attempt.After(W, Delay, [this](Wire& Later) { Record.Note(Later, Events::NodeRefused); });
    const Time Out = Attempt.Reply(W, Delay, Address + std::string(Texts::NodeRefused));
    Answering(W, Out);
    if (Refusals < MostRefusals) return;
    // Nothing the caller types now changes that.
    State = Mode::Closing;
    Replies.After(W, Out - W.Now(), [this](Wire& Later) { ClearCall(Later, NodeReplyDelay); });
}

void Node::Hang(Wire& W) {
    Record.Note(W, Events::NodeHang);
    CloseSession();
    ClearCall(W, NodeReplyDelay);
}

void Node::ClearCall(Wire& W, Time Delay) {
    State = Mode::Closing;
    Replies.Reply(W, Delay, Texts::NodeDisconnected);
    // The network clears the call behind its answer; the local modem then
    // finds its carrier gone.
    Replies.After(W, Delay + NetworkHangUpDelay, [this](Wire& Later) { HangUp(Later); });
}

void Node::Released(Wire& W) {
    if (State != Mode::Session && State != Mode::Escaped) return;
    CloseSession();
    State = Mode::Prompt;
    Replies.Reply(W, NodeReplyDelay, std::string(Texts::NodeDisconnected) + std::string(Texts::NodePrompt));
}

void Node::Disconnect(Wire& W) {
    Record.Note(W, Events::NodeDisconnect);
    CloseSession();
    State = Mode::Prompt;
    Replies.Reply(W, NodeReplyDelay, Texts::NodeDisconnected);
}

}  // namespace Sim
