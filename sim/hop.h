// What the models of one call have in common: each is a hop of the call's
// data path, and each tells the log what it saw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/far_side.h"

namespace Sim {

// The next hop of a call, as the one before it sees it.
class Hop {
public:
    virtual ~Hop() = default;
    // The call has reached this hop.
    virtual void Begin(Wire&) = 0;
    // A byte from the program, passed on by the hops before.
    virtual void OnByte(Wire&, uint8_t) = 0;
    // The call behind this hop is gone: forget it, and everything still due.
    virtual void End() = 0;
};

// Ends the whole call from the far side, as the network does when it hangs up.
using EndCall = std::function<void(Wire&)>;

// A byte from the program sent back Copies times (none when 0).
inline void Echo(Wire& W, uint8_t Byte, int Copies) {
    if (Copies > 0) W.Send(std::string(static_cast<size_t>(Copies), static_cast<char>(Byte)));
}

// The record of events. Observers hear of an event only once the models are
// done with the byte or wake that caused it, so an observer that acts on the
// far side at once finds every model in a settled state.
class Log {
public:
    void Note(Wire& W, const char* What) {
        History.push_back({W.Now(), What});
        ++Unheard;
    }
    void Tell(Wire& W) {
        while (Unheard > 0) {
            const Event Heard = History[History.size() - Unheard];
            --Unheard;
            if (Observer) Observer(W, Heard);
        }
    }

    std::vector<Event> History;
    std::function<void(Wire&, const Event&)> Observer;

private:
    size_t Unheard = 0;
};

}  // namespace Sim
