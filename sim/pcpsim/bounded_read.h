// pcpsim's input files (a script, a phonebook) are short texts. One named by
// mistake may be a device that never ends (/dev/zero) or something huge:
// it is read only up to a limit, never to its end.
#pragma once

#include <cstddef>
#include <string>

namespace Pcpsim {

// The most of an input file pcpsim reads.
inline constexpr size_t InputLimit = 1024 * 1024;

struct BoundedRead {
    bool Opened = false;
    int Error = 0;         // errno of the failed open or read, or 0
    bool TooLong = false;  // more than the limit; Text holds the first part
    std::string Text;
};

BoundedRead ReadAtMost(const std::string& Path, size_t Limit = InputLimit);

}  // namespace Pcpsim
