// The ways onto the line that listen on the loopback interface: one
// connection at a time, each a call, until SIGINT or SIGTERM.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/pcpsim/options.h"

namespace Pcpsim {

// Listens on 127.0.0.1 at O.Port (0: any free port) and prints Scheme +
// "127.0.0.1:PORT" as the first line of standard output. Each connection,
// non-blocking, goes to Serve with the number of calls before it, and is
// closed once Serve returns. Gives 0 after a signal, 1 when it cannot listen.
int ServeConnections(const Options& O, const std::string& Scheme,
                     const std::function<void(uint64_t Call, int Fd)>& Serve);

}  // namespace Pcpsim
