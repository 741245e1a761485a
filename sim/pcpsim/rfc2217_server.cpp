/*
 * Turns down the rfc2217 mode with one line on standard error and exit status 1, before it looks
 * at an option or opens a socket.
 */
#include <cstdio>

#include "sim/pcpsim/modes.h"

namespace Pcpsim {

int ServeRfc2217(const Options&) {
    std::fprintf(stderr, "pcpsim: rfc2217 mode is not there yet\n");
    return 1;
}

}  // namespace Pcpsim
