// The last part of a dry run's report: the script's findings.
#pragma once

#include <string>

#include "platform/virtual/machine.h"
#include "sim/pcpsim/options.h"

namespace Pcpsim {

// Prints "script findings:" and a line for each script line that did not do
// what it seems to ask: what check finds in Script (the file's bytes), and
// each W: line whose text did not come in the run R.
void PrintRunFindings(const Options& O, const std::string& Script, const VirtualPc::RunResult& R);

}  // namespace Pcpsim
