// No <termios.h> here: its struct termios and the kernel's clash.
#include "sim/pcpsim/lines/pty_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace Pcpsim {

namespace {

bool Zero(const termios2& T) {
    // CBAUD holds a code, not a rate. BOTHER puts the rate itself in c_ospeed, so 0 there is speed
    // 0 too.
    const unsigned Speed = T.c_cflag & CBAUD;
    return Speed == B0 || (Speed == BOTHER && T.c_ospeed == 0);
}

void SetSpeed9600(termios2& T) {
    // The old code is cleared first, or its bits would mix with those of B9600.
    T.c_cflag = (T.c_cflag & ~CBAUD) | B9600;
    T.c_cflag &= ~(CBAUD << IBSHIFT);  // input speed follows the output speed
    T.c_ispeed = T.c_ospeed = 9600;
}

}  // namespace

bool MakeRaw(int Fd) {
    termios2 T{};
    if (ioctl(Fd, TCGETS2, &T) != 0) return false;
    T.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    T.c_oflag &= ~OPOST;
    T.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    T.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    T.c_cflag |= CS8 | CREAD | CLOCAL;
    // A blocking read of the line returns once one byte is there, with no timer.
    T.c_cc[VMIN] = 1;
    T.c_cc[VTIME] = 0;
    SetSpeed9600(T);
    return ioctl(Fd, TCSETS2, &T) == 0;
}

int SpeedIsZero(int Fd) {
    termios2 T{};
    if (ioctl(Fd, TCGETS2, &T) != 0) return -1;
    return Zero(T) ? 1 : 0;
}

long SpeedOf(int Fd) {
    termios2 T{};
    if (ioctl(Fd, TCGETS2, &T) != 0 || Zero(T)) return 0;
    // The numeric rate comes first, as it also covers rates without a code; the table serves only
    // when c_ospeed is 0. B2400 then gives 2400, and a code not listed gives 0.
    if (T.c_ospeed > 0) return static_cast<long>(T.c_ospeed);
    static constexpr struct {
        unsigned Code;
        long Bits;
    } Rates[] = {{B300, 300},     {B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
                 {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    for (const auto& R : Rates)
        if ((T.c_cflag & CBAUD) == R.Code) return R.Bits;
    return 0;
}

bool RestoreSpeed(int Fd) {
    termios2 T{};
    if (ioctl(Fd, TCGETS2, &T) != 0) return false;
    // A speed the dialer chose is kept; only a zero one becomes 9600.
    if (!Zero(T)) return true;
    SetSpeed9600(T);
    return ioctl(Fd, TCSETS2, &T) == 0;
}

}  // namespace Pcpsim
