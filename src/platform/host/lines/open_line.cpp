// From the name on the command line to a line device.
#include <string_view>

#include "platform/host/lines/lines.h"

namespace Host {

namespace {

constexpr std::string_view LocalSuffix = ",local";
constexpr std::string_view NetworkScheme = "rfc2217://";

// A port given as a number is one from 1 to 65535, digits alone: the
// resolver would take 99999 for 34463 (its low 16 bits) and let a sign or a
// blank in. A name (telnet) is a service's, for the resolver to look up.
bool GoodPort(std::string_view Port) {
    if ((Port[0] >= 'a' && Port[0] <= 'z') || (Port[0] >= 'A' && Port[0] <= 'Z')) return true;
    if (Port.size() > 5) return false;
    unsigned Value = 0;
    for (const char C : Port) {
        if (C < '0' || C > '9') return false;
        Value = Value * 10 + static_cast<unsigned>(C - '0');
    }
    return Value >= 1 && Value <= 65535;
}

// HOST:PORT, HOST possibly a bracketed IPv6 address.
bool SplitHostPort(std::string_view Address, std::string& HostName, std::string& Port) {
    size_t Colon = Address.rfind(':');
    if (Colon == std::string_view::npos) return false;
    std::string_view Name = Address.substr(0, Colon);
    std::string_view Number = Address.substr(Colon + 1);
    if (Name.size() >= 2 && Name.front() == '[' && Name.back() == ']') Name = Name.substr(1, Name.size() - 2);
    if (Name.empty() || Number.empty() || !GoodPort(Number)) return false;
    HostName.assign(Name);
    Port.assign(Number);
    return true;
}

}  // namespace

std::unique_ptr<LineDevice> OpenLine(const std::string& Name, std::string& Reason) {
    std::string_view Rest = Name;
    bool Local = false;
    if (Rest.size() > LocalSuffix.size() && Rest.substr(Rest.size() - LocalSuffix.size()) == LocalSuffix) {
        Local = true;
        Rest.remove_suffix(LocalSuffix.size());
    }
    if (Rest.substr(0, NetworkScheme.size()) == NetworkScheme) {
        std::string Label(Rest);
        std::string HostName, Port;
        if (!SplitHostPort(Rest.substr(NetworkScheme.size()), HostName, Port)) {
            Reason = Label + ": not of the form rfc2217://HOST:PORT";
            return nullptr;
        }
        return Lines::OpenNetworkLine(HostName, Port, Label, Local, Reason);
    }
    if (Rest.empty()) {
        Reason = Name + ": no device named";
        return nullptr;
    }
    return Lines::OpenTtyLine(std::string(Rest), Local, Reason);
}

}  // namespace Host
