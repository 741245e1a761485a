// The one signal a pseudo-terminal carries from the dialer: a speed of 0
// (B0) means DTR is down. Kept apart because the kernel's termios2 and the C
// library's termios cannot share a translation unit.
#pragma once

namespace Pcpsim {

// Raw bytes both ways at 9600, as a dialer expects to find a fresh line.
bool MakeRaw(int Fd);
// 1 when the line's speed is 0, 0 when it has one, -1 when it cannot be read.
int SpeedIsZero(int Fd);
// The line's speed in bits per second; 0 when it is 0 or cannot be read.
long SpeedOf(int Fd);
// Gives a line left at speed 0 its speed back, so the next call starts with
// DTR up.
bool RestoreSpeed(int Fd);

}  // namespace Pcpsim
