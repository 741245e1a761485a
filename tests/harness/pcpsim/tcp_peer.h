// The TCP end DOSBox plays against pcpsim's listening modes.
#pragma once

#include <string>
#include <string_view>

#include "harness/pcpsim/child.h"

namespace PcpsimTest {

// Connects to "127.0.0.1:PORT" as pcpsim prints it (-1 on failure).
int ConnectTo(const std::string& Address);
// The whole of Bytes in one write.
bool Put(int Fd, std::string_view Bytes);

// What came until the peer closed, and whether it closed within Ms.
struct Rest {
    std::string Bytes;
    bool Closed = false;
};
Rest ReadToClose(int Fd, int Ms = Patience);

}  // namespace PcpsimTest
