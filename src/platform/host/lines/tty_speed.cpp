// The only file that sees struct termios2.
#include "platform/host/lines/tty_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace Host::Lines {

namespace {

int Store(int Fd, tcflag_t Rate, uint32_t Baud) {
    struct termios2 T;
    if (ioctl(Fd, TCGETS2, &T) != 0) return -errno;
    // The input rate follows the output rate (its bits left at zero).
    T.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    T.c_cflag |= Rate;
    T.c_ispeed = Baud;
    T.c_ospeed = Baud;
    return ioctl(Fd, TCSETS2, &T) != 0 ? -errno : 0;
}

}  // namespace

int SetTtySpeed(int Fd, uint32_t Baud) {
    if (Baud == 0) return -EINVAL;
    return Store(Fd, BOTHER, Baud);
}

int SetTtySpeedZero(int Fd) { return Store(Fd, B0, 0); }

int GetTtySpeed(int Fd, uint32_t& Baud) {
    struct termios2 T;
    if (ioctl(Fd, TCGETS2, &T) != 0) return -errno;
    Baud = (T.c_cflag & CBAUD) == B0 ? 0 : T.c_ospeed;
    return 0;
}

}  // namespace Host::Lines
