// The two kinds of line device, each opened by its own function; OpenLine
// picks one from the name.
#pragma once

#include <memory>
#include <string>

#include "platform/host/line_device.h"

namespace Host::Lines {

// Local: the modem inputs are not wired; CTS, DSR and DCD read as on.
std::unique_ptr<LineDevice> OpenTtyLine(const std::string& Path, bool Local, std::string& Reason);

// Label names the line in Reason ("rfc2217://HOST:PORT").
std::unique_ptr<LineDevice> OpenNetworkLine(const std::string& HostName, const std::string& Port,
                                            const std::string& Label, bool Local, std::string& Reason);

}  // namespace Host::Lines
