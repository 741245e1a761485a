// Sending by polling, and the modem lines.

#include "comport/comport.h"
#include "comport/port_access.h"
#include "comport/uart_registers.h"
#include "platform/platform.h"

namespace ComPort {

namespace {

// Reads Offset until Bit shows, at most SendWaitReads times. The bound is a
// count of reads, not time: a modem that never raises CTS costs a byte a
// fixed, short delay instead of a hang. No Idle here, as a yield per read
// would stretch that delay from milliseconds to many clock ticks.
bool WaitForBit(uint8_t Offset, uint8_t Bit) {
    for (uint16_t Reads = 0; Reads < SendWaitReads; ++Reads)
        if (ReadReg(Offset) & Bit) return true;
    return false;
}

}  // namespace

void SendChar(uint8_t C) {
    // A plain write before every byte, so sending after a hang-up raises
    // DTR and RTS again.
    WriteReg(Mcr, McrDtr | McrRts | McrOut2);
    if (WaitForBit(Msr, MsrCts)) (void)WaitForBit(Lsr, LsrThre);
    Platform::DisableInterrupts();
    WriteReg(Thr, C);
    Platform::EnableInterrupts();
}

void SendString(Base::Text S) {
    for (uint16_t i = 0; i < S.Length; ++i) SendChar(S[i]);
}

void DropDtr() {
    WriteReg(Mcr, static_cast<uint8_t>(ReadReg(Mcr) & ~(McrDtr | McrRts)));
}

uint8_t ModemStatus() { return ReadReg(Msr); }

bool CarrierDetect() { return (ModemStatus() & MsrDcd) != 0; }

}  // namespace ComPort
