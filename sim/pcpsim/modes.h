// pcpsim's modes: its ways onto a real line, the dry run and the check of a
// script; each gives the program's exit code.
#pragma once

#include "sim/pcpsim/options.h"

namespace Pcpsim {

int ServePty(const Options& O);
int ServeRfc2217(const Options& O);
int ServeModem(const Options& O);
int ServeNullModem(const Options& O);
int DryRun(const Options& O);
int CheckScript(const Options& O);

}  // namespace Pcpsim
