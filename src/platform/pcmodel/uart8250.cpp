#include "platform/pcmodel/uart8250.h"

namespace PcModel {
namespace {

// The 8250 register map (National INS8250 datasheet), kept apart from the
// driver's own header on purpose.
namespace Reg {
constexpr uint8_t Data = 0;       // In: RBR, Out: THR; DLAB=1: DLL
constexpr uint8_t Enable = 1;     // IER; DLAB=1: DLM
constexpr uint8_t Ident = 2;      // In: IIR; Out: FCR on a 16550
constexpr uint8_t LineCtl = 3;    // LCR
constexpr uint8_t ModemCtl = 4;   // MCR
constexpr uint8_t LineStat = 5;   // LSR
constexpr uint8_t ModemStat = 6;  // MSR
[[maybe_unused]] constexpr uint8_t Scratch = 7;  // SCR: nothing but storage, the default case
}  // namespace Reg

constexpr uint8_t IerReceived = 0x01, IerTransmitEmpty = 0x02, IerLineStatus = 0x04, IerModemStatus = 0x08;
constexpr uint8_t IirNone = 0x01, IirModem = 0x00, IirTransmit = 0x02, IirReceived = 0x04, IirLine = 0x06;
constexpr uint8_t IirFifosOn = 0xC0;
constexpr uint8_t FcrEnable = 0x01;
constexpr uint8_t LcrWordLength = 0x03, LcrTwoStop = 0x04, LcrParityOn = 0x08, LcrEven = 0x10, LcrStick = 0x20,
                  LcrDlab = 0x80;
constexpr uint32_t UartClock = 115200;
constexpr uint8_t McrDtr = 0x01, McrRts = 0x02, McrOut2 = 0x08, McrWritable = 0x1F;
constexpr uint8_t LsrDataReady = 0x01, LsrOverrun = 0x02, LsrThrEmpty = 0x20, LsrTransmitterEmpty = 0x40;
constexpr uint8_t MsrDeltaCts = 0x01, MsrDeltaDsr = 0x02, MsrTrailingRi = 0x04, MsrDeltaDcd = 0x08;
constexpr uint8_t MsrCts = 0x10, MsrDsr = 0x20, MsrRi = 0x40, MsrDcd = 0x80;

}  // namespace

Uart8250::Uart8250(Kind Chip) : Chip_(Chip) {}

bool Uart8250::Dlab() const { return (Lcr_ & LcrDlab) != 0; }
bool Uart8250::Dtr() const { return (Mcr_ & McrDtr) != 0; }
bool Uart8250::Rts() const { return (Mcr_ & McrRts) != 0; }

uint8_t Uart8250::InterruptId() const {
    // One cause at a time, by the chip's fixed priority.
    uint8_t Id = IirNone;
    if ((Ier_ & IerLineStatus) && LineErrors_) Id = IirLine;
    else if ((Ier_ & IerReceived) && DataReady_) Id = IirReceived;
    // A transmitter that never empties never says so, by interrupt either.
    else if ((Ier_ & IerTransmitEmpty) && ThrInterrupt_ && !TransmitterStuck_) Id = IirTransmit;
    else if ((Ier_ & IerModemStatus) && MsrDeltas_) Id = IirModem;
    return FifoEnabled_ ? static_cast<uint8_t>(Id | IirFifosOn) : Id;
}

uint8_t Uart8250::LineStatus() const {
    uint8_t Lsr = LineErrors_;
    if (DataReady_) Lsr |= LsrDataReady;
    if (!TransmitterStuck_) Lsr |= LsrThrEmpty | LsrTransmitterEmpty;
    return Lsr;
}

uint8_t Uart8250::ModemStatus() const {
    uint8_t Msr = MsrDeltas_;
    if (Inputs_.Cts) Msr |= MsrCts;
    if (Inputs_.Dsr) Msr |= MsrDsr;
    if (Inputs_.Ri) Msr |= MsrRi;
    if (Inputs_.Dcd) Msr |= MsrDcd;
    return Msr;
}

bool Uart8250::InterruptPending() const { return (InterruptId() & 0x0F) != IirNone; }

// OUT2 drives the buffer between the chip's INTRPT pin and the bus on PC
// boards: without it no interrupt reaches the 8259.
bool Uart8250::IrqLine() const { return InterruptPending() && (Mcr_ & McrOut2); }

uint8_t Uart8250::Read(uint8_t Offset) {
    switch (Offset & 7) {
    case Reg::Data:
        if (Dlab()) return Dll_;
        DataReady_ = false;
        return Rbr_;
    case Reg::Enable:
        return Dlab() ? Dlm_ : Ier_;
    case Reg::Ident: {
        const uint8_t Id = InterruptId();
        // Reading IIR while it names THR empty is what acknowledges that cause.
        if ((Id & 0x0F) == IirTransmit) ThrInterrupt_ = false;
        return Id;
    }
    case Reg::LineCtl:
        return Lcr_;
    case Reg::ModemCtl:
        return Mcr_;
    case Reg::LineStat: {
        const uint8_t Lsr = LineStatus();
        LineErrors_ = 0;
        return Lsr;
    }
    case Reg::ModemStat: {
        const uint8_t Msr = ModemStatus();
        MsrDeltas_ = 0;
        return Msr;
    }
    default:
        return Scr_;
    }
}

void Uart8250::Write(uint8_t Offset, uint8_t Value) {
    switch (Offset & 7) {
    case Reg::Data:
        if (Dlab()) {
            Dll_ = Value;
            NotifyLineSettings();
            return;
        }
        // The byte leaves at once, so THR is empty again straight away.
        if (Line_) Line_->Transmit(Value);
        ThrInterrupt_ = true;
        return;
    case Reg::Enable:
        if (Dlab()) {
            Dlm_ = Value;
            NotifyLineSettings();
            return;
        }
        // Enabling the THR-empty interrupt while THR is empty raises it.
        if ((Value & IerTransmitEmpty) && !(Ier_ & IerTransmitEmpty)) ThrInterrupt_ = true;
        Ier_ = Value & 0x0F;
        return;
    case Reg::Ident:
        if (Chip_ == Kind::Ns16550A) FifoEnabled_ = (Value & FcrEnable) != 0;
        return;
    case Reg::LineCtl: {
        const bool Changed = (Lcr_ & ~LcrDlab) != (Value & ~LcrDlab);
        Lcr_ = Value;
        if (Changed) NotifyLineSettings();
        return;
    }
    case Reg::ModemCtl: {
        const uint8_t Old = Mcr_;
        Mcr_ = Value & McrWritable;
        if (((Old ^ Mcr_) & (McrDtr | McrRts)) && Line_) Line_->ModemControlChanged(Dtr(), Rts());
        return;
    }
    case Reg::LineStat:
    case Reg::ModemStat:
        return;  // factory test use only
    default:
        Scr_ = Value;
        return;
    }
}

void Uart8250::Receive(uint8_t Byte) {
    // An unread byte is overwritten, as the 8250 does, and the loss is flagged.
    if (DataReady_) LineErrors_ |= LsrOverrun;
    Rbr_ = Byte;
    DataReady_ = true;
}

void Uart8250::SetModemInputs(const ModemInputs& New) {
    if (New.Cts != Inputs_.Cts) MsrDeltas_ |= MsrDeltaCts;
    if (New.Dsr != Inputs_.Dsr) MsrDeltas_ |= MsrDeltaDsr;
    if (Inputs_.Ri && !New.Ri) MsrDeltas_ |= MsrTrailingRi;
    if (New.Dcd != Inputs_.Dcd) MsrDeltas_ |= MsrDeltaDcd;
    Inputs_ = New;
}

void Uart8250::PresetModemControl(bool Dtr, bool Rts) {
    Mcr_ = static_cast<uint8_t>((Mcr_ & ~(McrDtr | McrRts)) | (Dtr ? McrDtr : 0) | (Rts ? McrRts : 0));
}

UartRegisters Uart8250::Peek() const {
    return {Rbr_, Ier_, InterruptId(), Lcr_, Mcr_, LineStatus(), ModemStatus(), Scr_, Divisor()};
}

SerialLine::Format Uart8250::Frame() const {
    SerialLine::Format F;
    F.Baud = Divisor() ? UartClock / Divisor() : 0;
    F.DataBits = static_cast<uint8_t>(5 + (Lcr_ & LcrWordLength));
    F.StopBits = (Lcr_ & LcrTwoStop) ? 2 : 1;
    if (!(Lcr_ & LcrParityOn)) F.Parity = 'N';
    else if (Lcr_ & LcrStick) F.Parity = (Lcr_ & LcrEven) ? 'S' : 'M';
    else F.Parity = (Lcr_ & LcrEven) ? 'E' : 'O';
    return F;
}

void Uart8250::NotifyLineSettings() {
    if (Line_) Line_->LineSettingsChanged(Divisor(), Frame());
}

}  // namespace PcModel
