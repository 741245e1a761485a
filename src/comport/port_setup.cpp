// Choosing the port, programming it, and the two ways of letting it go.

#include "comport/comport.h"
#include "comport/port_access.h"
#include "comport/uart_registers.h"
#include "platform/platform.h"

namespace ComPort {

bool PortOpen = false;
int16_t PortIndex = 0;
uint16_t PortBase = 0;
int16_t PortIrq = 0;
Platform::FarAddress OldVector;

namespace {

// The BIOS data area keeps COM1 to COM4's base addresses as four words from
// offset 0. It only finds COM1 and COM2 on many machines, so COM3 and COM4
// are written in at their standard addresses when asked for.
constexpr uint16_t BiosComTable = 0x0000;
constexpr uint16_t Com3Standard = 0x03E8;
constexpr uint16_t Com4Standard = 0x02E8;

uint16_t BiosEntry(int16_t Index) { return static_cast<uint16_t>(BiosComTable + 2 * (Index - 1)); }

uint8_t IrqVector() { return static_cast<uint8_t>(PicVectorBase + PortIrq); }
uint8_t IrqMaskBit() { return static_cast<uint8_t>(1u << PortIrq); }

void ChoosePort(uint8_t Port) {
    if (Port == 2 && Platform::ReadBiosWord(BiosEntry(2)) != 0) {
        PortIndex = 2;
    } else if (Port == 3) {
        Platform::WriteBiosWord(BiosEntry(3), Com3Standard);
        PortIndex = 3;
    } else if (Port == 4) {
        Platform::WriteBiosWord(BiosEntry(4), Com4Standard);
        PortIndex = 4;
    } else {
        PortIndex = 1;
    }
    PortBase = Platform::ReadBiosWord(BiosEntry(PortIndex));
    // The PC's wiring: the ports in the 3xxh block interrupt on IRQ 4, the
    // ones in the 2xxh block on IRQ 3.
    PortIrq = static_cast<int16_t>((PortBase >> 8) + 1);
}

// Nothing answering reads 0xFF, and a 16550 whose FIFOs someone left on
// shows them in the top bits; the driver takes one byte per interrupt and
// needs neither.
bool UartPresent() {
    if (PortBase == 0) return false;
    return (ReadReg(Iir) & IirAlwaysZero) == 0;
}

void MaskIrq() {
    Platform::PortOut(PicMask, static_cast<uint8_t>(Platform::PortIn(PicMask) | IrqMaskBit()));
}

}  // namespace

uint16_t Divisor(uint16_t Baud) {
    if (Baud == 0) return 0;
    return static_cast<uint16_t>(UartClock / Baud);
}

uint8_t LineControl(char Parity, int16_t DataBits, int16_t StopBits) {
    uint8_t Value = 0;
    if (Parity == 'E' || Parity == 'e')
        Value = LcrEvenParity;
    else if (Parity == 'O' || Parity == 'o')
        Value = LcrOddParity;
    Value |= DataBits == 7 ? LcrSevenBits : LcrEightBits;
    if (StopBits == 2) Value |= LcrTwoStop;
    return Value;
}

void ResetStats() {
    RxOverflow.store(false, std::memory_order_relaxed);
    RxCount.store(0, std::memory_order_relaxed);
    RxMaxCount.store(0, std::memory_order_relaxed);
}

bool OpenPort(uint8_t Port, uint16_t Baud, char Parity, int16_t DataBits, int16_t StopBits) {
    // No divisor exists for 0; refusing before anything is touched keeps an
    // open port open.
    if (Baud == 0) return false;

    if (PortOpen) ClosePort();
    // Closed from here until the port answers and is set up.
    PortOpen = false;
    ResetStats();

    ChoosePort(Port);
    if (!UartPresent()) return false;

    // The handler is not installed yet, so the ring can be emptied freely;
    // ResetStats has already cleared its record.
    RxHead.store(0, std::memory_order_relaxed);
    RxTail.store(0, std::memory_order_relaxed);

    const uint16_t Latch = Divisor(Baud);

    // While DLAB is set, offsets 0 and 1 are the divisor latch: a receive
    // interrupt in between would read the latch instead of RBR.
    Platform::DisableInterrupts();
    WriteReg(Lcr, static_cast<uint8_t>(ReadReg(Lcr) | LcrDlab));
    Platform::PortOutWord(static_cast<uint16_t>(PortBase + Dll), Latch);
    WriteReg(Lcr, static_cast<uint8_t>(ReadReg(Lcr) & ~LcrDlab));
    Platform::EnableInterrupts();

    Platform::DisableInterrupts();
    WriteReg(Lcr, LineControl(Parity, DataBits, StopBits));
    Platform::EnableInterrupts();

    // The vector first: once the IRQ is unmasked and IER is on, the next
    // byte interrupts at once.
    OldVector = Platform::GetVector(IrqVector());
    Platform::SetVector(IrqVector(), Platform::InterruptEntry(RxInterrupt));

    Platform::DisableInterrupts();
    WriteReg(Lcr, static_cast<uint8_t>(ReadReg(Lcr) & ~LcrDlab));
    // Reading LSR and RBR clears a line-status or received-data condition
    // left from before, which would otherwise hold the interrupt output.
    (void)ReadReg(Lsr);
    (void)ReadReg(Rbr);
    Platform::PortOut(PicMask, static_cast<uint8_t>(Platform::PortIn(PicMask) & ~IrqMaskBit()));
    WriteReg(Ier, IerRxData);
    // DTR and RTS stay as they were; the first byte sent raises them.
    WriteReg(Mcr, static_cast<uint8_t>(ReadReg(Mcr) | McrOut2));
    Platform::EnableInterrupts();

    PortOpen = true;
    return true;
}

void ClosePort() {
    if (!PortOpen) return;
    // Masked before the vector goes back, so no interrupt can reach a
    // handler that is no longer ours.
    Platform::DisableInterrupts();
    MaskIrq();
    WriteReg(Ier, 0);
    WriteReg(Mcr, 0);
    Platform::EnableInterrupts();
    Platform::SetVector(IrqVector(), OldVector);
    PortOpen = false;
}

void ReleasePort() {
    if (!PortOpen) return;
    // The UART is left alone: DTR and RTS held up keep the call, and the
    // next program to open the port finds it as we used it.
    Platform::DisableInterrupts();
    MaskIrq();
    Platform::EnableInterrupts();
    Platform::SetVector(IrqVector(), OldVector);
    PortOpen = false;
}

}  // namespace ComPort
