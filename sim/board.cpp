/*
 * Runs one call's dialogue as a state machine driven by completed input lines. Bytes are ignored
 * until Begin sets a mode; from then on OnByte echoes them and gathers lines for OnLine, which
 * picks the next mode and has Say schedule the text. A goodbye or the Carrier timer ends the call
 * through HangUp.
 */
#include "sim/board.h"

#include <algorithm>
#include <cstdio>

namespace Sim {

// C is kept by reference, so it must outlive the board.
Board::Board(const BoardConfig& C, Schedule& S, Log& L, EndCall OnHangUp)
    : Config(C), Record(L), HangUp(std::move(OnHangUp)), Replies(S), Carrier(S) {}

void Board::Begin(Wire& W, Time NotBefore) {
    End();
    Record.Note(W, Events::BoardAnswered);
    State = Mode::Name;
    Said = 0;
    // Keeps the welcome at least one ByteGap behind NotBefore: 4 s ahead gives a delay of 4.2 s,
    // while 1 s ahead leaves the usual 2 s.
    const Time Welcome = std::max(BoardWelcomeDelay, NotBefore + ByteGap - W.Now());
    Say(W, Welcome, std::string(Texts::BoardWelcome), "Name?");
    if (Config.DropCarrierAfter >= 0) {
        Carrier.After(W, Config.DropCarrierAfter, [this](Wire& Later) {
            Record.Note(Later, Events::BoardDrop);
            HangUp(Later);
        });
    }
}

void Board::End() {
    Replies.Drop();
    Carrier.Drop();
    Reader.Clear();
    State = Mode::Idle;
}

void Board::OnByte(Wire& W, uint8_t Byte) {
    if (State == Mode::Idle || State == Mode::Gone) return;
    Echo(W, Byte, Config.Echoes);
    if (auto Line = Reader.Feed(Byte)) OnLine(W, *Line);
}

void Board::Say(Wire& W, Time Delay, const std::string& Text, std::string_view Key) {
    if (Config.Silent) return;
    // The empty list is tested first because size() - 1 would wrap. With two deliveries, the third
    // text reuses the second.
    const Delivery How = Config.Deliveries.empty()
                             ? Delivery::Whole
                             : Config.Deliveries[std::min(Said, Config.Deliveries.size() - 1)];
    ++Said;
    Replies.Reply(W, Delay, Text, How, Key);
}

// Every line moves the dialogue on; the board does not check a name or a
// password, it only wants one of each.
void Board::OnLine(Wire& W, const std::string& Line) {
    switch (State) {
    case Mode::Name:
        State = Mode::Password;
        Say(W, BoardReplyDelay, std::string(Texts::BoardPassword), "Password?");
        return;
    case Mode::Password:
        State = Mode::Menu;
        Say(W, BoardReplyDelay, std::string(Texts::BoardMenu), "Command?");
        return;
    case Mode::Menu: break;
    case Mode::Idle:
    case Mode::Gone: return;
    }
    const std::string Heard = Upper(Trimmed(Line));
    const char Choice = Heard.empty() ? '\0' : Heard.front();
    if (Choice == 'G') {
        Record.Note(W, Events::BoardGoodbye);
        State = Mode::Gone;
        // Otherwise the drop timer could still fire and cut the goodbye short.
        Carrier.Drop();
        Say(W, BoardReplyDelay, std::string(Texts::BoardGoodbye), "Goodbye!");
        Replies.After(W, BoardReplyDelay + BoardHangUpDelay, [this](Wire& Later) { HangUp(Later); });
        return;
    }
    std::string Reply;
    if (Choice == 'B' && Config.BurstBytes > 0) Reply = BoardBurst(Config.BurstBytes) + std::string(Texts::BoardBurstEnd);
    else if (Choice == 'M') Reply = Texts::BoardMessages;
    else if (Choice == 'F') Reply = Texts::BoardFiles;
    else if (Choice != '\0') Reply = Texts::BoardUnknown;
    Say(W, BoardReplyDelay, Reply + std::string(Texts::BoardMenu), "Command?");
}

std::string BoardBurst(uint32_t Bytes) {
    std::string Out;
    Out.reserve(Bytes + 64);
    for (uint32_t Line = 1; Out.size() < Bytes; ++Line) {
        char Head[16];
        std::snprintf(Head, sizeof Head, "BURST %05u ", static_cast<unsigned>(Line % 100000));
        std::string Text = Head;
        while (Text.size() < 62) Text += static_cast<char>('A' + (Text.size() + Line) % 26);
        Out += Text + "\r\n";
    }
    // Whole lines can overshoot: for 100 bytes, two lines make 128, cut here to 100.
    Out.resize(Bytes);
    return Out;
}

}  // namespace Sim
