// The pseudo-terminals of pty mode, as lines of the loop beside its
// listeners.
#pragma once

#include "sim/pcpsim/options.h"

namespace Pcpsim {

// Makes the lines --lines asks for (one without it), prints their paths and
// watches them for calls; false after telling why on standard error.
bool OpenPtyLines(const Options& O);
// Ends their calls and the lines; false when one could not be made again
// after a hang-up.
bool ClosePtyLines();

}  // namespace Pcpsim
