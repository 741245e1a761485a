// The --link a pty line made, removed as pcpsim lets the line go: only while
// it is still its own. Another pcpsim started since with the same --link has
// made it anew for its own line, and a user may have put something else
// there; either stays.
#pragma once

#include <string>

namespace Pcpsim {

// Removes Link when it is a symbolic link to Slave; whether it did.
bool RemoveOwnLink(const std::string& Link, const std::string& Slave);

}  // namespace Pcpsim
