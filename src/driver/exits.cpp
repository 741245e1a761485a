// The two exits that the dial stages and the script runner share.

#include "base/console.h"
#include "comport/comport.h"
#include "driver/driver.h"
#include "driver/script_file.h"
#include "platform/platform.h"

using Base::Lit;

namespace Driver {

// Both exits end the process, so a caller continues only when no break is pending and no carrier
// is lost; BreakHandler merely sets the flag polled here.
void CheckBreak() {
    if (!BreakFlag.load(std::memory_order_relaxed)) return;
    Base::WriteText(Lit("\a\r\n\n  Control Break pressed, aborting....\r\n\n"));
    Base::WriteEndOfLine();
    // Lowering DTR hangs up the modem, so it comes before the port closes.
    ComPort::DropDtr();
    ComPort::ClosePort();
    Platform::ExitProcess(ExitByUser);
}

void CarrierLost() {
    Base::WriteText(Lit("\r\n  CARRIER LOST\r\n"));
    Base::WriteEndOfLine();
    CloseScript();
    ComPort::ClosePort();
    Platform::ExitProcess(ExitError);
}

void TestCarrier() {
    // Online starts false, and until it is set a missing carrier ends nothing.
    if (Online && !ComPort::CarrierDetect()) CarrierLost();
}

void CheckBreakAndCarrier() {
    // Tested first, so a break that coincides with a lost carrier exits with ExitByUser, not
    // ExitError.
    CheckBreak();
    TestCarrier();
}

}  // namespace Driver
