// Before a start-time wait: whether the COM port's device can be opened when
// the time comes, found without opening it (an open could hang up a modem
// or wait on a carrier at bedtime).
#pragma once

#include <string>
#include <string_view>

namespace Host {

// Why the line Name (as RINGMATE_COMn gives it, ",local" and all) will not
// open: it is missing, it is neither a terminal nor a socket, or its user
// may not open it. Empty when nothing is known against it; a network serial
// port is known only once it is reached.
std::string DeviceProblem(const std::string& Name);

// The script's header port, as the driver will take it, and its device
// looked at: a problem said on standard error. Script: the file's bytes.
void PreviewDevice(std::string_view Script);

}  // namespace Host
