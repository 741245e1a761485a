#include <cstdio>

#include "sim/pcpsim/modes.h"

namespace Pcpsim {

int DryRun(const Options&) {
    std::fprintf(stderr, "pcpsim: run mode is not there yet\n");
    return 1;
}

}  // namespace Pcpsim
