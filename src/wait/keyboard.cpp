#include "wait/keyboard.h"

#include "platform/platform.h"

namespace Wait {

bool BiosKeyReady() { return Platform::KeyWaiting(); }

uint8_t BiosReadKey() {
    // The scan code in the high byte is of no use to a wait.
    return static_cast<uint8_t>(Platform::ReadKey() & 0xFF);
}

}  // namespace Wait
