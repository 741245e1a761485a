// The Hayes-style modem at the PC's end of the line: its serial side is the
// wire. In command mode it echoes and answers AT lines; once a dial connects
// it carries the program's bytes to the network node.
#pragma once

#include <cstdint>
#include <string>

#include "sim/far_side.h"
#include "sim/hop.h"
#include "sim/lines.h"
#include "sim/schedule.h"

namespace Sim {

class LocalModem {
public:
    LocalModem(const LocalModemConfig& Config, Schedule& S, Log& L, Hop& Node);

    void Start(Wire& W);
    void OnByte(Wire& W, uint8_t Byte);
    void OnModemControl(Wire& W, bool Dtr);
    // The far end of the call hung up: carrier off, "NO CARRIER".
    void CallEnded(Wire& W);

private:
    // Gone: a call that was up at the start has ended; nobody is left to
    // talk to, since the host's own modem has the command side.
    enum class Mode : uint8_t { Command, Dialing, Online, Gone };

    void OnLine(Wire& W, const std::string& Line);
    void Dial(Wire& W);
    void Result(Wire& W, Time Delay, const LocalDial& Choice);
    void Abort(Wire& W);
    void SetCarrier(Wire& W, bool On);
    // Where the modem is once a call is over.
    Mode AfterCall() const { return Config.UpAtStart ? Mode::Gone : Mode::Command; }

    const LocalModemConfig& Config;
    Log& Record;
    Hop& Node;
    Lane Replies;  // everything of the current command or dial
    LineReader Reader;
    ModemInputs Inputs;
    Mode State = Mode::Command;
    // Some ways onto the line carry no modem lines at all, so DTR counts as
    // high until the host says otherwise.
    bool Dtr = true;
    size_t Dials = 0;
};

}  // namespace Sim
