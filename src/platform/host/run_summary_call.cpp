// The logic's own state, as the run's summary reads it: in a file of its
// own, linked only into the program, so that what stands on the machine's
// side alone links without the logic.
#include <string>

#include "driver/driver.h"
#include "platform/host/run_summary.h"
#include "platform/platform.h"

namespace Host::Summary {

namespace {

std::string Of(Base::Text T) { return std::string(T.Data, T.Length); }

bool CallUp() { return Driver::Online; }

::Transcript::DialLines HeaderDialLines() {
    const Driver::ScriptHeaderFields& H = Driver::ScriptHeader;
    return {Of(H.LocalDial.View()), Of(H.PcpConnect.View()), "D" + Of(H.RemotePhone.View())};
}

bool ScriptGiven() { return Platform::ArgCount() > 0; }

// Named before main runs: the program's own start stays as it is.
const bool Watching = (Watch({CallUp, HeaderDialLines, ScriptGiven}), true);

}  // namespace

}  // namespace Host::Summary
