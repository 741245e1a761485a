#include "platform/host/device_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/com_ports.h"
#include "platform/platform.h"

namespace Host {

namespace {

constexpr std::string_view LocalSuffix = ",local";
constexpr std::string_view NetworkScheme = "rfc2217://";

// The header's first line as a port number 1 to 4; 0 for anything else,
// which the header's own findings name.
int HeaderPort(std::string_view Script) {
    const std::string_view First = Script.substr(0, Script.find_first_of("\r\n\x1a"));
    const size_t Start = First.find_first_not_of(' ');
    if (Start == std::string_view::npos || First.size() != Start + 1) return 0;
    const char Digit = First[Start];
    return Digit >= '1' && Digit <= '4' ? Digit - '0' : 0;
}

// The line behind COM Number, as the machine's set-up names it.
std::string DeviceOf(int Number) {
    const std::string Variable = "RINGMATE_COM" + std::to_string(Number);
    const char* Named = std::getenv(Variable.c_str());
    if (Named && *Named) return Named;
    return "/dev/ttyS" + std::to_string(Number - 1);
}

}  // namespace

std::string DeviceProblem(const std::string& Name) {
    std::string Path = Name;
    if (Path.size() > LocalSuffix.size() && Path.compare(Path.size() - LocalSuffix.size(), LocalSuffix.size(), LocalSuffix) == 0)
        Path.resize(Path.size() - LocalSuffix.size());
    if (Path.compare(0, NetworkScheme.size(), NetworkScheme) == 0 || Path.empty()) return {};
    struct stat Info {};
    if (stat(Path.c_str(), &Info) != 0) return std::strerror(errno);
    // A terminal is a character device; a socket is a line served on this
    // machine. A file, a folder or a FIFO is no serial line.
    if (!S_ISCHR(Info.st_mode) && !S_ISSOCK(Info.st_mode)) return "it is not a terminal or a socket";
    if (access(Path.c_str(), R_OK | W_OK) != 0) return std::strerror(errno);
    return {};
}

void PreviewDevice(std::string_view Script) {
    int Number = HeaderPort(Script);
    if (Number == 0) return;
    // As the driver will: a port 2 on a machine without COM2 is COM1.
    if (Number == 2 && !HasCom2()) Number = 1;
    const std::string Device = DeviceOf(Number);
    const std::string Why = DeviceProblem(Device);
    if (Why.empty()) return;
    const std::string Line = "ringmate: COM" + std::to_string(Number) + " (" + Device + ") cannot be opened: " + Why +
                             "; when the start time comes the run stops with \"ERROR opening COM port " +
                             std::to_string(HeaderPort(Script)) + "\" (exit 1), unless it is mended by then\n";
    Platform::WriteStandardError(Line.data(), static_cast<uint16_t>(std::min<size_t>(Line.size(), 65535)));
}

}  // namespace Host
