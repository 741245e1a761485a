// What more than one stage sends or writes.
#pragma once

#include "base/console.h"
#include "base/text.h"
#include "comport/comport.h"

namespace Dialer {

// A header line as the stages send it: its bytes unchanged, then CR.
inline void SendLine(Base::Text Line) {
    ComPort::SendString(Line);
    ComPort::SendChar(Base::Cr);
}

// A space and CR: a key that ends whatever the modem or the node is doing.
inline constexpr Base::Text Abandon = Base::Lit(" \r");

// Esc in a result wait of stage 1 or 2 ends the run with this.
inline constexpr Base::Text DialingAborted = Base::Lit(" Dialing aborted ......\n");

}  // namespace Dialer
