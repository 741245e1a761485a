// Reads a tty's speed the way a program on the far side of a pty does, through
// the kernel's termios2 (kept out of the tests that use <termios.h>).
#pragma once

#include <cstdint>

namespace TestSupport {

struct TtySpeed {
    bool Read = false;     // the ioctl worked
    bool Zero = false;     // B0
    bool ByNumber = false; // BOTHER: the rate is Baud exactly
    uint32_t Baud = 0;
};

TtySpeed ReadTtySpeed(int Fd);

}  // namespace TestSupport
