#include "sim/outdial.h"

#include <algorithm>

#include "sim/board.h"

namespace Sim {

Outdial::Outdial(const OutdialConfig& C, Schedule& S, Log& L, Board& B)
    : Config(C), Record(L), Remote(B), Replies(S) {}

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
    Reader.Clear();
    State = Mode::Idle;
}

void Outdial::OnByte(Wire& W, uint8_t Byte) {
    if (State == Mode::Answered) return Remote.OnByte(W, Byte);
    if (State == Mode::Idle) return;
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
        Dial(W);
    }
    // Anything else, or a dial before the prompt, the modem lets pass without a word.
}

void Outdial::Dial(Wire& W) {
    Record.Note(W, Events::OutdialDial);
    const OutdialDial Choice = Session.Dials.empty()
                                   ? OutdialDial{}
                                   : Session.Dials[std::min(Dials, Session.Dials.size() - 1)];
    ++Dials;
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

}  // namespace Sim
