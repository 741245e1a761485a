// The keyboard as the waits see it: straight from the BIOS buffer, never
// from standard input, so redirection does not change what a wait sees.
// Only the waits and their tests include this.
#pragma once

#include <cstdint>

namespace Wait {

// A keystroke is waiting; it stays in the buffer.
bool BiosKeyReady();
// Takes the next keystroke and gives its character code: 0 for a function or
// cursor key, which has none. Called only after BiosKeyReady said yes.
uint8_t BiosReadKey();

}  // namespace Wait
