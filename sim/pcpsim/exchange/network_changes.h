// What a reload of the network file changes, in the lines an operator
// reads in the log: each city, board and account added, removed or changed,
// and the idle bound. Never a password or its hash: that one changed is all
// a line says of it.
#pragma once

#include <string>
#include <vector>

#include "sim/pcpsim/exchange/network_file.h"

namespace Pcpsim {

// In the order cities, boards, accounts, idle; none when nothing changed.
std::vector<std::string> Changes(const NetworkFile& Old, const NetworkFile& New);

}  // namespace Pcpsim
