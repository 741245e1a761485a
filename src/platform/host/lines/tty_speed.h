// Line speeds by number, for any rate a divisor gives (6063, 110...), not only
// the fixed constants the C library knows. Kept apart from <termios.h>: the
// kernel's own termios header cannot share a file with it.
#pragma once

#include <cstdint>

namespace Host::Lines {

// Each gives 0 or minus the errno.
int SetTtySpeed(int Fd, uint32_t Baud);  // exactly Baud, both directions
int SetTtySpeedZero(int Fd);             // B0: "hang up"; on a pty the far side sees it
int GetTtySpeed(int Fd, uint32_t& Baud); // the output speed; 0 while at B0

}  // namespace Host::Lines
