// A header line as the stages send it: its bytes unchanged, then CR.
#pragma once

#include "base/console.h"
#include "base/text.h"
#include "comport/comport.h"

namespace Dialer {

inline void SendLine(Base::Text Line) {
    ComPort::SendString(Line);
    ComPort::SendChar(Base::Cr);
}

}  // namespace Dialer
