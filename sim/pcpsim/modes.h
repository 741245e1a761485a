// pcpsim's runs in virtual time; each gives the program's exit code. The
// real-time lines are service.h's.
#pragma once

#include "sim/pcpsim/options.h"

namespace Pcpsim {

int DryRun(const Options& O);
int CheckScript(const Options& O);

}  // namespace Pcpsim
