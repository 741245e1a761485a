#include "sim/pcpsim/bounded_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace Pcpsim {

BoundedRead ReadAtMost(const std::string& Path, size_t Limit) {
    BoundedRead R;
    std::FILE* In = std::fopen(Path.c_str(), "rb");
    if (!In) {
        R.Error = errno;
        return R;
    }
    R.Opened = true;
    char Block[4096];
    // One byte past the limit tells a file of exactly the limit from a longer one.
    while (R.Text.size() <= Limit) {
        const size_t Want = std::min(sizeof Block, Limit + 1 - R.Text.size());
        const size_t Got = std::fread(Block, 1, Want, In);
        if (Got == 0) break;
        R.Text.append(Block, Got);
    }
    if (R.Text.size() > Limit) {
        R.TooLong = true;
        R.Text.resize(Limit);
    } else if (std::ferror(In)) {
        R.Error = errno ? errno : EIO;
    }
    std::fclose(In);
    return R;
}

}  // namespace Pcpsim
