// The outdial modem in the remote city, one session for each call the node
// puts through. It does not echo. It answers the reset and the idle query,
// gives its "*" prompt to Ctrl-E, and dials; once the far end answers, the
// program's bytes go on to the board: the board model, or a real board
// through the exchange for a number the exchange maps.
#pragma once

#include <cstdint>
#include <string>

#include "sim/exchange.h"
#include "sim/far_side.h"
#include "sim/hop.h"
#include "sim/lines.h"
#include "sim/schedule.h"

namespace Sim {

class Board;

class Outdial : public Hop, private ExchangeCall {
public:
    // City is the city of the call the node put through. HangUp ends the
    // whole call; Released gives the user back to the node.
    Outdial(const OutdialConfig& Config, Schedule& S, Log& L, Board& Remote, const std::string& CallCity,
            EndCall OnHangUp, EndCall OnReleased);

    void Begin(Wire& W) override;
    void OnByte(Wire& W, uint8_t Byte) override;
    void End() override;

private:
    enum class Mode : uint8_t { Idle, Command, Prompt, Answered, Calling, Through };

    void OnLine(Wire& W, const std::string& Line);
    void Dial(Wire& W, const std::string& Number);
    void DialThrough(Wire& W, const std::string& Number);
    // A real dial that came to nothing: the modem is back at its prompt.
    void Report(Wire& W, std::string_view Text);
    // The board's line this call holds goes back.
    void LeaveBoard();

    void Ringing(Wire& W) override;
    void Answered(Wire& W) override;
    void Refused(Wire& W) override;
    void Unreached(Wire& W) override;
    void Received(Wire& W, const std::string& Bytes) override;
    void Closed(Wire& W) override;

    const OutdialConfig& Config;
    Log& Record;
    Board& Remote;
    const std::string& City;
    EndCall HangUp, Released;
    Lane Replies;
    LineReader Reader;
    Mode State = Mode::Idle;
    OutdialSession Session;  // this call's choices
    size_t Sessions = 0;
    size_t Dials = 0;  // within this session
    bool HoldsLine = false;  // a board's line, granted by the shared network
};

}  // namespace Sim
