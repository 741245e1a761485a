#include "platform/host/lines/lines.h"

namespace Host::Lines {

std::unique_ptr<LineDevice> OpenNetworkLine(const std::string&, const std::string&, const std::string& Label,
                                            bool, std::string& Reason) {
    Reason = Label + ": network lines are not built yet";
    return nullptr;
}

}  // namespace Host::Lines
