// A seam for the receive ring's thread test: a COM1 that answers the
// presence test, and an RBR that reads whatever byte the interrupt thread
// put there last. Everything else does nothing; the interrupt flag has no
// meaning when the handler runs on a thread of its own.
#pragma once

#include <cstdint>

namespace ThreadPlatform {

// Set by the thread that calls RxInterrupt, just before it calls it.
void SetReceivedByte(uint8_t Byte);

}  // namespace ThreadPlatform
