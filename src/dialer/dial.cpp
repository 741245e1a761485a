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

namespace {

// The network's hang-up, answered in the end by the local modem's report of
// the lost carrier.
constexpr Base::Text HangCommand = Lit("HANG\r");
constexpr Base::Text HangReply = Lit("CARRIER");
constexpr uint16_t HangSeconds = 2;

// The network's escape from an outdial modem to its own prompt, and its
// disconnect command, answered by a line holding "DISCONNECTED".
constexpr Base::Text EscapeCommand = Lit("@\r");
constexpr Base::Text EscapeReply = Lit("@");
constexpr Base::Text DisconnectCommand = Lit("D\r");
constexpr Base::Text DisconnectReply = Lit("DISC");
constexpr uint16_t DisconnectSeconds = 3;

}  // namespace

void Dial() {
    LocalCall();
    CityConnect(CityEntry::Login);
    // Each outdial modem given up on sends the call back for a new one; the
    // stages' own limits, Esc and Ctrl-Break are what end this.
    while (RemoteDial() == RemoteOutcome::BackToCity) CityConnect(CityEntry::Attempt);
}

void DrainReceived() {
    // What the ring holds, and no more: a far side that keeps sending as fast
    // as the output takes it would otherwise keep this from ever returning.
    uint8_t Byte = 0;
    for (int16_t Taken = 0; Taken < ComPort::RxBufferSize && ComPort::ReadChar(Byte); ++Taken) Base::WriteChar(Byte);
}

void HangupNode() {
    ComPort::SendString(HangCommand);
    (void)Wait::WaitFor(HangReply, HangSeconds, true);
}

void DisconnectCity() {
    ComPort::SendString(EscapeCommand);
    (void)Wait::WaitFor(EscapeReply, DisconnectSeconds, true);
    ComPort::SendString(DisconnectCommand);
    (void)Wait::WaitFor(DisconnectReply, DisconnectSeconds, true);
}

}  // namespace Dialer
