// The small bulletin board the outdial modem reaches: a welcome, a name, a
// password, a menu, and a goodbye that ends the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/far_side.h"
#include "sim/hop.h"
#include "sim/lines.h"
#include "sim/schedule.h"

namespace Sim {

class Board {
public:
    Board(const BoardConfig& Config, Schedule& S, Log& L, EndCall HangUp);

    // The board picks up; its welcome waits for the modem's own report to be
    // out, which ends at NotBefore.
    void Begin(Wire& W, Time NotBefore);
    void OnByte(Wire& W, uint8_t Byte);
    void End();

private:
    enum class Mode : uint8_t { Idle, Name, Password, Menu, Gone };

    void OnLine(Wire& W, const std::string& Line);
    // Each text the board sends, shaped as the next of its deliveries asks.
    void Say(Wire& W, Time Delay, const std::string& Text, std::string_view Key);

    const BoardConfig& Config;
    Log& Record;
    EndCall HangUp;
    Lane Replies;
    Lane Carrier;  // the drop that DropCarrierAfter asks for
    LineReader Reader;
    Mode State = Mode::Idle;
    size_t Said = 0;  // texts sent in this call
};

}  // namespace Sim
