#include "sim/pcpsim/resources.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "sim/pcpsim/realtime.h"

namespace Pcpsim::Resources {

namespace {

uint64_t Count = 0;
int Reserve = -1;

}  // namespace

void TurnedAway(const std::string& What) {
    ++Count;
    Log(What + "; " + std::to_string(Count) + " turned away for want of descriptors or threads");
}

uint64_t TurnedAwayCount() { return Count; }

// An eventfd: it needs no file, and a unit without devices has one too.
bool HoldReserve() {
    if (Reserve < 0) Reserve = eventfd(0, EFD_CLOEXEC);
    return Reserve >= 0;
}

void LetGoReserve() {
    if (Reserve >= 0) close(Reserve);
    Reserve = -1;
}

}  // namespace Pcpsim::Resources
