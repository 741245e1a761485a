// The road of one call through the three stages, and the steps they share.

#include "base/console.h"
#include "base/text.h"
#include "comport/comport.h"
#include "dialer/dialer.h"
#include "wait/wait.h"

using Base::Lit;

namespace Dialer {

int16_t RetryCount = 0;
int16_t MatchIndex = 0;

void Dial() {
    LocalCall();
    CityConnect(CityEntry::Login);
    // Each outdial modem given up on sends the call back for a new one; the
    // stages' own limits, Esc and Ctrl-Break are what end this.
    while (RemoteDial() == RemoteOutcome::BackToCity) CityConnect(CityEntry::Attempt);
}

void DrainReceived() {
    uint8_t Byte = 0;
    while (ComPort::ReadChar(Byte)) Base::WriteChar(Byte);
}

void HangupNode() {
    ComPort::SendString(Lit("HANG\r"));
    (void)Wait::WaitFor(Lit("CARRIER"), 2, true);
}

void DisconnectCity() {
    ComPort::SendString(Lit("@\r"));
    (void)Wait::WaitFor(Lit("@"), 3, true);
    ComPort::SendString(Lit("D\r"));
    (void)Wait::WaitFor(Lit("DISC"), 3, true);
}

}  // namespace Dialer
