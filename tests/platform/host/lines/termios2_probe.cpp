/*
 * Asks the kernel for a tty's termios2 settings and sorts the speed into plain fields, which keep
 * their defaults on failure.
 */
#include "termios2_probe.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace TestSupport {

TtySpeed ReadTtySpeed(int Fd) {
    TtySpeed Speed;
    struct termios2 T;
    if (ioctl(Fd, TCGETS2, &T) != 0) return Speed;
    Speed.Read = true;
    Speed.Zero = (T.c_cflag & CBAUD) == B0;
    Speed.ByNumber = (T.c_cflag & CBAUD) == BOTHER;
    Speed.Baud = T.c_ospeed;
    return Speed;
}

}  // namespace TestSupport
