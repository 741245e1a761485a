// The network that many calls share, as one call's models meet it: the
// cities' outdial modems, the boards' lines and the accounts are scarce,
// and every connect command and dial asks for its share. A host (pcpsim
// with a network file) gives each call one of these; without one, the
// network has room for everybody and takes any login.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/wire.h"

namespace Sim {

// What the network makes of a connect command.
enum class Admission : uint8_t {
    Through,       // an outdial modem of the city is this call's
    Busy,          // all of the city's outdials are in use (or the account's calls)
    NotOperating,  // the city is down or outside its hours (or the account's)
    Refused,       // the user and password are no account's
    // The verdict takes a while (a password's hash runs elsewhere): the
    // host tells the node later (FarSide::Decided), and holds the call's
    // other bytes back until then.
    Pending,
};

struct Verdict {
    Admission What = Admission::Through;
    // Added to the node's answer: an address that was refused again and
    // again is slowed down.
    Time Delay = 0;
};

// One call's share of the network. Whatever the call holds goes back when
// it is given up here, and at the latest when the call itself is gone.
class NetworkCall {
public:
    virtual ~NetworkCall() = default;
    // The connect command for City with the login it carries. Through holds
    // one outdial of City for this call until LeaveCity; anything held from
    // an earlier command goes back first.
    virtual Verdict Connect(std::string_view City, std::string_view User, std::string_view Password) = 0;
    virtual void LeaveCity() = 0;
    // The outdial of City dials Number: false when it reaches a board whose
    // lines are all taken. True holds a line (if the board has a limit)
    // until LeaveBoard.
    virtual bool TakeLine(std::string_view City, std::string_view Number) = 0;
    virtual void LeaveBoard() = 0;
    // The call has left the network (hung up, cleared): the account it
    // logged in with is free for another call, as is everything else.
    virtual void LeaveNetwork() = 0;
};

}  // namespace Sim
