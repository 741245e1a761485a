/*
 * Sets a terminal's modes and speed through the termios2 ioctls.
 */
#include "harness/pcpsim/slave_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace PcpsimTest {

bool MakeSlaveRaw(int Fd) {
    termios2 T{};
    if (ioctl(Fd, TCGETS2, &T) != 0) return false;
    T.c_iflag = 0;
    T.c_oflag = 0;
    T.c_lflag = 0;
    T.c_cflag = CS8 | CREAD | CLOCAL | B2400;
    T.c_ispeed = T.c_ospeed = 2400;
    // A blocking read returns as soon as one byte is there, with no timer.
    T.c_cc[VMIN] = 1;
    T.c_cc[VTIME] = 0;
    return ioctl(Fd, TCSETS2, &T) == 0;
}

bool SetSlaveSpeed(int Fd, bool Zero) {
    termios2 T{};
    if (ioctl(Fd, TCGETS2, &T) != 0) return false;
    // Only the speed bits change, so the raw settings stay as they were.
    T.c_cflag = (T.c_cflag & ~CBAUD) | (Zero ? B0 : B2400);
    T.c_ispeed = T.c_ospeed = Zero ? 0 : 2400;
    return ioctl(Fd, TCSETS2, &T) == 0;
}

}  // namespace PcpsimTest
