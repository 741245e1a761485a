// The dialer's side of a pseudo-terminal: raw bytes, and DTR dropped as a
// speed of 0. Apart from the rest because termios2 and <termios.h> clash.
#pragma once

namespace PcpsimTest {

bool MakeSlaveRaw(int Fd);
// Speed 0 (DTR down) or 2400 (DTR up).
bool SetSlaveSpeed(int Fd, bool Zero);

}  // namespace PcpsimTest
