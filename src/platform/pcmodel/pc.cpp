#include "platform/pcmodel/pc.h"

namespace PcModel {
namespace {

constexpr uint8_t NonSpecificEoi = 0x20;
// The offset of each program handler within ProgramSegment, as the entry stubs
// of a real build would be laid out.
constexpr uint16_t FirstEntryOffset = 0x0100;
constexpr uint16_t EntryStride = 0x10;

// The vectors a DOS process keeps for itself and hands back at its end.
constexpr uint8_t ProcessVectors[] = {0x00, 0x02, 0x1B, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37, 0x38,
                                      0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};

// Nested interrupts are bounded by the 8259's priorities; more than this is a
// handler that re-enters itself.
constexpr int MaxNesting = 16;

uint32_t Packed(FarAddress A) { return static_cast<uint32_t>(A.Segment) << 16 | A.Offset; }

}  // namespace

Pc::Pc() {
    for (int n = 0; n < 256; ++n) Vectors_[n] = {SystemSegment, static_cast<uint16_t>(n * 4)};
    for (int n = 0; n < 256; ++n) Saved_[n] = Vectors_[n];
}

void Pc::AttachUart(uint16_t Base, uint8_t Irq, Uart8250* Uart) { Uarts_.push_back({Base, Irq, Uart}); }

Uart8250* Pc::UartAt(uint16_t Base) const {
    for (const Slot& S : Uarts_)
        if (S.Base == Base) return S.Uart;
    return nullptr;
}

Pc::Slot* Pc::SlotFor(uint16_t Port) {
    for (Slot& S : Uarts_)
        if (Port >= S.Base && Port < S.Base + 8) return &S;
    return nullptr;
}

void Pc::Record(Access::Kind Op, uint16_t Port, uint32_t Value) {
    if (Recording_) Log_.push_back({Op, Port, Value});
}

uint8_t Pc::In(uint16_t Port) {
    uint8_t Value = 0xFF;  // nothing drives the bus: it floats high
    if (Port == MasterPicPort || Port == MasterPicPort + 1) {
        Value = Pic_.Read(static_cast<uint8_t>(Port - MasterPicPort));
    } else if (Slot* S = SlotFor(Port)) {
        Value = S->Uart->Read(static_cast<uint8_t>(Port - S->Base));
        UpdateRequestLines();
    }
    Record(Access::Kind::In, Port, Value);
    return Value;
}

void Pc::Out(uint16_t Port, uint8_t Value) {
    Record(Access::Kind::Out, Port, Value);
    if (Port == MasterPicPort || Port == MasterPicPort + 1) {
        Pic_.Write(static_cast<uint8_t>(Port - MasterPicPort), Value);
    } else if (Slot* S = SlotFor(Port)) {
        S->Uart->Write(static_cast<uint8_t>(Port - S->Base), Value);
        UpdateRequestLines();
    }
}

void Pc::OutWord(uint16_t Port, uint16_t Value) {
    Record(Access::Kind::OutWord, Port, Value);
    const bool WasRecording = Recording_;
    Recording_ = false;  // one word operation in the log, two byte cycles on the bus
    Out(Port, static_cast<uint8_t>(Value & 0xFF));
    Out(static_cast<uint16_t>(Port + 1), static_cast<uint8_t>(Value >> 8));
    Recording_ = WasRecording;
}

uint16_t Pc::BiosWord(uint16_t Offset) const {
    const uint8_t At = static_cast<uint8_t>(Offset);
    return static_cast<uint16_t>(BiosData_[At] | BiosData_[static_cast<uint8_t>(At + 1)] << 8);
}

void Pc::SetBiosWord(uint16_t Offset, uint16_t Value) {
    const uint8_t At = static_cast<uint8_t>(Offset);
    BiosData_[At] = static_cast<uint8_t>(Value & 0xFF);
    BiosData_[static_cast<uint8_t>(At + 1)] = static_cast<uint8_t>(Value >> 8);
}

FarAddress Pc::Vector(uint8_t Number) {
    Record(Access::Kind::GetVector, Number, Packed(Vectors_[Number]));
    return Vectors_[Number];
}

void Pc::SetVector(uint8_t Number, FarAddress Address) {
    Record(Access::Kind::SetVector, Number, Packed(Address));
    Vectors_[Number] = Address;
}

FarAddress Pc::EntryFor(InterruptHandler Handler) {
    size_t Index = 0;
    while (Index < Handlers_.size() && Handlers_[Index] != Handler) ++Index;
    if (Index == Handlers_.size()) Handlers_.push_back(Handler);
    return {ProgramSegment, static_cast<uint16_t>(FirstEntryOffset + Index * EntryStride)};
}

InterruptHandler Pc::HandlerAt(FarAddress Address) const {
    if (Address.Segment != ProgramSegment || Address.Offset < FirstEntryOffset) return nullptr;
    const uint16_t Delta = static_cast<uint16_t>(Address.Offset - FirstEntryOffset);
    if (Delta % EntryStride != 0 || Delta / EntryStride >= Handlers_.size()) return nullptr;
    return Handlers_[Delta / EntryStride];
}

void Pc::SetInterruptFlag(bool Enabled) {
    Record(Enabled ? Access::Kind::InterruptsOn : Access::Kind::InterruptsOff, 0, 0);
    InterruptFlag_ = Enabled;
}

bool Pc::Interrupt(uint8_t Number) {
    const InterruptHandler Handler = HandlerAt(Vectors_[Number]);
    if (!Handler) return false;
    // As INT and IRET do: the flags are pushed, IF cleared, and put back on return.
    const bool Saved = InterruptFlag_;
    InterruptFlag_ = false;
    ++Depth_;
    Handler();
    --Depth_;
    InterruptFlag_ = Saved;
    return true;
}

void Pc::ServiceInterrupts() {
    // The usual look, between two of the program's steps: nothing asked.
    if (!InterruptFlag_ || !Pic_.Requested()) return;
    while (InterruptFlag_ && Depth_ < MaxNesting && Pic_.PendingIrq() >= 0) {
        const uint8_t Number = Pic_.Acknowledge();
        // With no handler of the program's, the BIOS's catch-all for an
        // unexpected IRQ ends it at the 8259 and returns.
        if (!Interrupt(Number)) Pic_.Write(0, NonSpecificEoi);
    }
}

void Pc::SaveProcessVectors() {
    for (uint8_t n : ProcessVectors) Saved_[n] = Vectors_[n];
}

void Pc::RestoreProcessVectors() {
    for (uint8_t n : ProcessVectors) Vectors_[n] = Saved_[n];
}

void Pc::SwapProcessVectors() {
    for (uint8_t n : ProcessVectors) {
        const FarAddress Current = Vectors_[n];
        Vectors_[n] = Saved_[n];
        Saved_[n] = Current;
    }
}

void Pc::UpdateRequestLines() {
    // Two UARTs on one IRQ (COM1 and COM3 both use 4) drive one line: it is
    // high while either drives it.
    uint8_t High = 0, Wired = 0;
    for (const Slot& S : Uarts_) {
        Wired |= static_cast<uint8_t>(1u << S.Irq);
        if (S.Uart->IrqLine()) High |= static_cast<uint8_t>(1u << S.Irq);
    }
    for (uint8_t Irq = 0; Irq < 8; ++Irq)
        if (Wired & (1u << Irq)) Pic_.SetRequestLine(Irq, (High & (1u << Irq)) != 0);
}

}  // namespace PcModel
