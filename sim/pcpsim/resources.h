// What a call needs of the machine beside the loop's own: a descriptor, a
// thread. Without one, that one connection (or that one dial) is turned
// away, logged and counted, and the service goes on.
#pragma once

#include <cstdint>
#include <string>

namespace Pcpsim::Resources {

// Logs What with the count so far: "EVENT; N turned away for want of
// descriptors or threads".
void TurnedAway(const std::string& What);
// How many so far.
uint64_t TurnedAwayCount();

// One descriptor held back for the moment the process (or the system) has
// no other: LetGo gives it up for a connection to be taken and closed, Hold
// takes it again; false while it cannot be had.
bool HoldReserve();
void LetGoReserve();

}  // namespace Pcpsim::Resources
