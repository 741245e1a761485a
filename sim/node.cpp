#include "sim/node.h"

#include <algorithm>

namespace Sim {

namespace {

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

}  // namespace

Node::Node(const NodeConfig& Config, Schedule& S, Log& L, Hop& Outdial, EndCall HangUp, std::string& CallCity,
           const Exchange* Exchanges)
    : Config(Config),
      Record(L),
      Outdial(Outdial),
      HangUp(std::move(HangUp)),
      City(CallCity),
      Boards(Exchanges),
      Replies(S),
      Attempt(S) {}

void Node::Begin(Wire&) {
    End();
    State = Mode::WakeUp;
}

void Node::End() {
    Replies.Drop();
    Attempt.Drop();
    CloseSession();
    Reader.Clear();
    State = Mode::Idle;
}

void Node::CloseSession() {
    if (SessionOpen) Outdial.End();
    SessionOpen = false;
    HeldAt = false;
}

void Node::OnByte(Wire& W, uint8_t Byte) {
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
    // A connect command not yet answered is given up once the user goes on typing.
    Attempt.Drop();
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
    // Where no board of the exchange is, the network has no outdial modem.
    NodeConnect Choice = Planned;
    if (Boards && !Boards->Serves(City)) Choice.Result = NodeResult::NotOperating;
    const std::string Address = "\r\n" + AddressOf(Line);
    std::string Text;
    std::string_view Key;
    switch (Choice.Result) {
    case NodeResult::Connected:
        Attempt.After(W, NodeConnectDelay, [this](Wire& W) {
            Record.Note(W, Events::NodeConnected);
            State = Mode::Session;
            SessionOpen = true;
            AtLineStart = true;
            Outdial.Begin(W);
        });
        Attempt.Reply(W, NodeConnectDelay, Address + std::string(Texts::NodeConnected), Choice.How,
                      "CONNECTED");
        return;
    case NodeResult::Silence: return;
    case NodeResult::Busy: Text = Address + std::string(Texts::NodeBusy), Key = "BUSY"; break;
    case NodeResult::NotOperating:
        Text = Address + std::string(Texts::NodeNotOperating), Key = "OPERATING";
        break;
    case NodeResult::Garbage: Text = Texts::Noise; break;
    }
    Attempt.After(W, NodeConnectDelay, [this](Wire& W) { Record.Note(W, Events::NodeResult); });
    Attempt.Reply(W, NodeConnectDelay, Text, Choice.How, Key);
}

void Node::Hang(Wire& W) {
    Record.Note(W, Events::NodeHang);
    CloseSession();
    State = Mode::Closing;
    Replies.Reply(W, NodeReplyDelay, Texts::NodeDisconnected);
    // The network clears the call behind its answer; the local modem then
    // finds its carrier gone.
    Replies.After(W, NodeReplyDelay + NetworkHangUpDelay, [this](Wire& W) { HangUp(W); });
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
