// pcpsim's real-time modes as one service: the inputs read, the network
// made, and every line (listeners and pseudo-terminals) in one loop until
// SIGINT or SIGTERM.
#pragma once

#include <string>

#include "sim/pcpsim/options.h"

namespace Pcpsim {

// check-phonebook and check-network: every entry, or every bad line and 1.
int CheckPhonebookFile(const std::string& Path);
int CheckNetworkFile(const std::string& Path);
// Reads what the command line names (phonebook, network file, records)
// into O; -1 to go on, else the exit code after telling why.
int ReadInputs(Options& O);
// Serves every line O asks for; the exit code.
int ServeLines(const Options& O);

}  // namespace Pcpsim
