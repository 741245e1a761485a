#include "sim/pcpsim/lines/own_link.h"

#include <limits.h>
#include <unistd.h>

namespace Pcpsim {

bool RemoveOwnLink(const std::string& Link, const std::string& Slave) {
    if (Link.empty()) return false;
    char Target[PATH_MAX];
    // readlink answers only for a symbolic link: a file or a folder there is
    // no link of ours.
    const ssize_t Length = readlink(Link.c_str(), Target, sizeof Target);
    if (Length < 0 || static_cast<size_t>(Length) >= sizeof Target) return false;
    if (std::string(Target, static_cast<size_t>(Length)) != Slave) return false;
    return unlink(Link.c_str()) == 0;
}

}  // namespace Pcpsim
