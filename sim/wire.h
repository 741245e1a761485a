// The far end of one serial line, as the models of the far side see it.
//
// Whoever hosts the models (the virtual PC in the tests, pcpsim in real time)
// provides a Wire and feeds the models what the program does on its side.
// Nothing here knows about the program or about the software PC.
#pragma once

#include <cstdint>
#include <string>

namespace Sim {

// Microseconds, in whatever time the host keeps (virtual or real).
using Time = int64_t;
constexpr Time Millisecond = 1000;
constexpr Time Second = 1000000;

// The modem status lines as the far side drives them.
struct ModemInputs {
    bool Cts = false;
    bool Dsr = false;
    bool Ri = false;
    bool Dcd = false;
    bool operator==(const ModemInputs&) const = default;
};

class Wire {
public:
    virtual ~Wire() = default;
    virtual Time Now() const = 0;
    // Puts bytes on the wire now, behind whatever is still going out; each
    // takes the line's byte time to reach the program.
    virtual void Send(const std::string& Bytes) = 0;
    virtual void SetModemInputs(const ModemInputs& Inputs) = 0;
    // Asks for OnWake at At (or as soon after as the host can). Several may
    // be pending at once; a wake may find nothing due.
    virtual void WakeAt(Time At) = 0;
};

// What the program's side does, delivered to the far side.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    virtual void Start(Wire&) {}
    // A byte the program sent, as it arrives at the far end.
    virtual void OnByte(Wire&, uint8_t) {}
    virtual void OnModemControl(Wire&, bool /*Dtr*/, bool /*Rts*/) {}
    virtual void OnWake(Wire&) {}
};

}  // namespace Sim
