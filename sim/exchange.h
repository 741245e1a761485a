// Boards beyond the models: numbers that a host (pcpsim with a phonebook)
// reaches over a real network. The outdial modem hands such a dial to the
// exchange and reports what becomes of it; the exchange carries the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/wire.h"

namespace Sim {

// What the exchange reports of a call it was given; each at most once a
// call, Ringing before Answered, and nothing after Closed or a failure.
class ExchangeCall {
public:
    virtual ~ExchangeCall() = default;
    virtual void Ringing(Wire&) = 0;     // the connection is on its way
    virtual void Answered(Wire&) = 0;    // the board is on line
    virtual void Refused(Wire&) = 0;     // the board's host turned the call away
    virtual void Unreached(Wire&) = 0;   // its name or address leads nowhere
    // Bytes from the board, for the program, in the order they came.
    virtual void Received(Wire&, const std::string& Bytes) = 0;
    // The board closed the connection, after everything it sent.
    virtual void Closed(Wire&) = 0;
};

class Exchange {
public:
    virtual ~Exchange() = default;
    // Whether any number of City is reachable (else the node has no outdial there).
    virtual bool Serves(std::string_view City) const = 0;
    // Whether Number dialled in City goes to a board of the exchange.
    virtual bool Maps(std::string_view City, std::string_view Number) const = 0;
    // Number dialled in City maps to none of its boards; Answer is what the
    // dial gets instead ("FAILED CALL", "BUSY" or the board model). For the
    // host to tell its user of: a typo in a number is found here.
    virtual void Unlisted(std::string_view City, std::string_view Number, std::string_view Answer) {
        (void)City, (void)Number, (void)Answer;
    }
    // Places the call; its news goes to Back, possibly before Dial returns.
    virtual void Dial(Wire&, std::string_view City, std::string_view Number, ExchangeCall& Back) = 0;
    // A byte from the program, once the board has answered.
    virtual void Send(Wire&, uint8_t Byte) = 0;
    // The call is given up (the program hung up, the dial ran out of time):
    // the connection goes, and Back hears nothing more.
    virtual void HangUp() = 0;
};

// The outdial modem's time limit for a board's connection to come up.
inline constexpr Time ExchangeConnectLimit = 30 * Second;

}  // namespace Sim
