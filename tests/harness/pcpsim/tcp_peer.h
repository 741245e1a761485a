// The TCP end DOSBox plays against pcpsim's listening modes.
#pragma once

#include <string>
#include <string_view>

#include "harness/pcpsim/child.h"

namespace PcpsimTest {

// Connects to "127.0.0.1:PORT" as pcpsim prints it (-1 on failure).
// Window, when given, is the receive buffer, fixed before the handshake
// (after it, too late to narrow the window offered): what the test leaves
// unread stays with pcpsim, not in a buffer the system lets grow to megabytes.
int ConnectTo(const std::string& Address, int Window = 0);
// The whole of Bytes in one write.
bool Put(int Fd, std::string_view Bytes);

// What came until the peer closed, and whether it closed within Ms.
struct Rest {
    std::string Bytes;
    bool Closed = false;
};
Rest ReadToClose(int Fd, int Ms = Patience);

}  // namespace PcpsimTest
