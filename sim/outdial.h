// The outdial modem in the remote city, one session for each call the node
// puts through. It does not echo. It answers the reset and the idle query,
// gives its "*" prompt to Ctrl-E, and dials; once the far end answers, the
// program's bytes go on to the board.
#pragma once

#include <cstdint>
#include <string>

#include "sim/far_side.h"
#include "sim/hop.h"
#include "sim/lines.h"
#include "sim/schedule.h"

namespace Sim {

class Board;

class Outdial : public Hop {
public:
    Outdial(const OutdialConfig& Config, Schedule& S, Log& L, Board& Remote);

    void Begin(Wire& W) override;
    void OnByte(Wire& W, uint8_t Byte) override;
    void End() override;

private:
    enum class Mode : uint8_t { Idle, Command, Prompt, Answered };

    void OnLine(Wire& W, const std::string& Line);
    void Dial(Wire& W);

    const OutdialConfig& Config;
    Log& Record;
    Board& Remote;
    Lane Replies;
    LineReader Reader;
    Mode State = Mode::Idle;
    OutdialSession Session;  // this call's choices
    size_t Sessions = 0;
    size_t Dials = 0;  // within this session
};

}  // namespace Sim
