#include "sim/outdial.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/network.h"

namespace Sim {

Outdial::Outdial(const OutdialConfig& C, Schedule& S, Log& L, Board& B, const std::string& CallCity,
                 EndCall OnHangUp, EndCall OnReleased)
    : Config(C),
      Record(L),
      Remote(B),
      City(CallCity),
      HangUp(std::move(OnHangUp)),
      Released(std::move(OnReleased)),
      Replies(S) {}

void Outdial::Begin(Wire&) {
    End();
    Session = Config.Sessions.empty()
                  ? OutdialSession{}
                  : Config.Sessions[std::min(Sessions, Config.Sessions.size() - 1)];
    ++Sessions;
    Dials = 0;
    State = Mode::Command;
}

void Outdial::End() {
    Replies.Drop();
    if (State == Mode::Answered) Remote.End();
    // The program or the network gave the call up: so goes the connection.
    if ((State == Mode::Calling || State == Mode::Through) && Config.Boards) Config.Boards->HangUp();
    LeaveBoard();
    Reader.Clear();
    State = Mode::Idle;
}

void Outdial::LeaveBoard() {
    if (HoldsLine && Config.Shared) Config.Shared->LeaveBoard();
    HoldsLine = false;
}

void Outdial::OnByte(Wire& W, uint8_t Byte) {
    if (State == Mode::Answered) return Remote.OnByte(W, Byte);
    if (State == Mode::Through) return Config.Boards->Send(W, Byte);
    if (State == Mode::Idle || State == Mode::Calling) return;
    Echo(W, Byte, Session.Echoes);
    if (auto Line = Reader.Feed(Byte)) OnLine(W, *Line);
}

void Outdial::OnLine(Wire& W, const std::string& Line) {
    const std::string Said = Upper(Trimmed(Line));
    if (Said == "ATZ") {
        Record.Note(W, Events::OutdialReset);
        State = Mode::Command;  // a reset also leaves the prompt
        if (Session.Reset == ResetReply::Ok) Replies.Reply(W, OutdialReplyDelay, Texts::OutdialOk);
    } else if (Said == "I") {
        Record.Note(W, Events::OutdialIdle);
        if (Session.Reset != ResetReply::Silent) Replies.Reply(W, OutdialReplyDelay, Texts::OutdialIdle);
    } else if (Said == "\x05") {
        Record.Note(W, Events::OutdialPrompt);
        if (!Session.Prompt) return;
        State = Mode::Prompt;
        Replies.Reply(W, OutdialReplyDelay, Texts::OutdialPrompt);
    } else if (State == Mode::Prompt && Said.empty()) {
        Replies.Reply(W, OutdialReplyDelay, Texts::OutdialStar);
    } else if (State == Mode::Prompt && StartsWith(Said, "D")) {
        Dial(W, std::string(Trimmed(std::string_view(Said).substr(1))));
    }
    // Anything else, or a dial before the prompt, the modem lets pass without a word.
}

void Outdial::Dial(Wire& W, const std::string& Number) {
    Record.Note(W, Events::OutdialDial);
    LeaveBoard();
    // A board whose lines are all taken rings busy, whoever it is.
    const bool LinesFree = !Config.Shared || Config.Shared->TakeLine(City, Number);
    HoldsLine = LinesFree && Config.Shared;
    OutdialDial Choice;
    if (!LinesFree) {
        Choice.Result = OutdialResult::Busy;
    } else if (Config.Boards && Config.Boards->Maps(City, Number)) {
        return DialThrough(W, Number);
    } else if (Config.Boards && Config.Unlisted != UnlistedNumber::Builtin) {
        // The number leads nowhere the exchange knows: the line's answer,
        // not the board model's, and none of the session's planned dials.
        const bool Busy = Config.Unlisted == UnlistedNumber::Busy;
        Config.Boards->Unlisted(City, Number, Busy ? "BUSY" : "FAILED CALL");
        Choice.Result = Busy ? OutdialResult::Busy : OutdialResult::FailedCall;
    } else {
        if (Config.Boards) Config.Boards->Unlisted(City, Number, "the built-in board");
        Choice = Session.Dials.empty() ? OutdialDial{} : Session.Dials[std::min(Dials, Session.Dials.size() - 1)];
        ++Dials;
    }
    // Only a board that answers keeps its line.
    if (Choice.Result != OutdialResult::AnswerTone) LeaveBoard();
    const Delivery How = Choice.How;
    auto Said = [&](Time Delay, std::string_view Text, std::string_view Key) {
        Replies.After(W, Delay, [this](Wire& Later) { Record.Note(Later, Events::OutdialResult); });
        Replies.Reply(W, Delay, Text, How, Key);
    };
    switch (Choice.Result) {
    case OutdialResult::AnswerTone: {
        Replies.Reply(W, OutdialReplyDelay, Texts::OutdialDialing, How);
        Replies.Reply(W, OutdialRingingDelay, Texts::OutdialRinging, How);
        Replies.After(W, OutdialAnswerDelay, [this](Wire& Later) { Record.Note(Later, Events::OutdialAnswer); });
        const Time LastByte = Replies.Reply(W, OutdialAnswerDelay, Texts::OutdialAnswer, How, "ANSWER TONE");
        Replies.After(W, OutdialAnswerDelay, [this, LastByte](Wire& Later) {
            State = Mode::Answered;
            Remote.Begin(Later, LastByte);
        });
        return;
    }
    case OutdialResult::Busy:
        Replies.Reply(W, OutdialReplyDelay, Texts::OutdialDialing, How);
        return Said(OutdialBusyDelay, Texts::OutdialBusy, "BUSY");
    case OutdialResult::NoDialTone:
        return Said(OutdialNoDialToneDelay, Texts::OutdialNoDialTone, "DIAL TONE");
    case OutdialResult::FailedCall:
        Replies.Reply(W, OutdialReplyDelay, Texts::OutdialDialing, How);
        return Said(OutdialFailedDelay, Texts::OutdialFailed, "FAILED");
    case OutdialResult::InvalidCommand:
        return Said(OutdialReplyDelay, Texts::OutdialInvalid, "INVALID COMMAND");
    case OutdialResult::Garbage: return Said(OutdialNoiseDelay, Texts::Noise, {});
    case OutdialResult::Silence: return;
    }
}

// A real board: the modem says what the connection does as it does it.
// Everything goes out at once, in order, so the board's first bytes come
// right behind "ON LINE" and its last ones before the carrier goes.
void Outdial::DialThrough(Wire& W, const std::string& Number) {
    W.Send(std::string(Texts::OutdialDialing));
    State = Mode::Calling;
    // No answer in time: the modem gives up without a word, as a line that
    // rings on does, and is back at its prompt for the program's next try.
    Replies.After(W, ExchangeConnectLimit, [this](Wire& Later) {
        if (State != Mode::Calling) return;
        Record.Note(Later, Events::OutdialResult);
        State = Mode::Prompt;
        Config.Boards->HangUp();
        LeaveBoard();
    });
    Config.Boards->Dial(W, City, Number, *this);
}

void Outdial::Report(Wire& W, std::string_view Text) {
    if (State != Mode::Calling) return;
    Replies.Drop();
    Record.Note(W, Events::OutdialResult);
    State = Mode::Prompt;
    LeaveBoard();
    W.Send(std::string(Text));
}

void Outdial::Ringing(Wire& W) {
    if (State == Mode::Calling) W.Send(std::string(Texts::OutdialRinging));
}

void Outdial::Answered(Wire& W) {
    if (State != Mode::Calling) return;
    Replies.Drop();
    Record.Note(W, Events::OutdialAnswer);
    State = Mode::Through;
    W.Send(std::string(Texts::OutdialAnswer));
    Record.Note(W, Events::BoardAnswered);
}

void Outdial::Refused(Wire& W) { Report(W, Texts::OutdialBusy); }

void Outdial::Unreached(Wire& W) { Report(W, Texts::OutdialFailed); }

void Outdial::Received(Wire& W, const std::string& Bytes) {
    if (State == Mode::Through) W.Send(Bytes);
}

void Outdial::Closed(Wire& W) {
    if (State != Mode::Through) return;
    Record.Note(W, Events::BoardClosed);
    State = Mode::Command;
    LeaveBoard();
    if (Config.BoardCloseEndsCall) HangUp(W);
    else Released(W);
}

}  // namespace Sim
