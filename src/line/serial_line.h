// What passes along a serial line, the same for every party on it: the
// software UART (pcmodel) and the machines that own it, the Linux machine's
// line devices (host), the transcript's tap on the UART (hosted), and the far
// side's models (sim), which share nothing else. The UART model decodes its
// registers into these; nobody else reads an 8250 register to learn what the
// line is doing. A leaf: it includes nothing of the project's, so every one
// of them may build on it without reaching into another; hosted code (it
// holds std::string), never the logic's.
#pragma once

#include <cstdint>
#include <string>

namespace SerialLine {

// Microseconds, in whatever time the party keeps (virtual or real).
using Time = int64_t;
constexpr Time Microsecond = 1;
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

// The frame the UART's registers ask for.
struct Format {
    uint32_t Baud = 9600;  // 115200 / divisor; 0 while the divisor is 0
    uint8_t DataBits = 8;  // 5 to 8
    char Parity = 'N';     // N, O, E, M, S
    uint8_t StopBits = 1;  // 1 or 2 (2 with 5 data bits is 1.5 on the wire)
    bool operator==(const Format&) const = default;
};

// The far end of one line, as whoever is there sees it: a model of the far
// side, a test's script.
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

// What the program's side does, delivered to the far end: a model of the
// far side, a test's script. Each call comes at the Wire's Now.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    virtual void Start(Wire&) {}
    // A byte the program sent, as it arrives at the far end.
    virtual void OnByte(Wire&, uint8_t) {}
    virtual void OnModemControl(Wire&, bool /*Dtr*/, bool /*Rts*/) {}
    // The frame the program set on its UART, whenever it sets one.
    virtual void OnLineSettings(Wire&, const Format& /*Frame*/) {}
    virtual void OnWake(Wire&) {}
};

}  // namespace SerialLine
