#include "platform/pcmodel/pic8259.h"

namespace PcModel {
namespace {

// Command words on port 0x20 (Intel 8259A datasheet): bit 4 set is ICW1;
// otherwise bit 3 tells OCW3 (set) from OCW2 (clear).
constexpr uint8_t Icw1Flag = 0x10, Icw1NeedIcw4 = 0x01, Icw1Single = 0x02;
constexpr uint8_t Ocw3Flag = 0x08;
constexpr uint8_t Ocw2Eoi = 0x20, Ocw2Specific = 0x40, Ocw2LevelMask = 0x07;
constexpr uint8_t Ocw3ReadRegister = 0x02, Ocw3ReadIsr = 0x01;

// IRQ 0 is the highest: the lowest bit set.
int HighestPriority(uint8_t Bits) { return Bits ? __builtin_ctz(Bits) : -1; }

}  // namespace

Pic8259::Pic8259(uint8_t InitialMask) : Mask_(InitialMask) {}

uint8_t Pic8259::Read(uint8_t Offset) {
    if (Offset & 1) return Mask_;
    return ReadInService_ ? InService_ : Requests_;
}

void Pic8259::Write(uint8_t Offset, uint8_t Value) {
    if (Offset & 1) {
        switch (InitStep_) {
        case 0:
            Mask_ = Value;  // OCW1
            return;
        case 2:
            VectorBase_ = Value & 0xF8;
            break;
        default:
            break;  // ICW3 and ICW4 change nothing this model keeps
        }
        ++InitStep_;
        // Steps whose word ICW1 did not announce are skipped: after 0x13 the base takes step 2 to
        // 3 and on to 4, so one more write returns to 0, where offset 1 is the mask again.
        if (InitStep_ == 3 && !ExpectIcw3_) ++InitStep_;
        if (InitStep_ == 4 && !ExpectIcw4_) ++InitStep_;
        if (InitStep_ > 4) InitStep_ = 0;
        return;
    }
    if (Value & Icw1Flag) {
        Mask_ = 0;
        // Lines_ is kept, so a line already high must fall and rise before it requests again.
        Requests_ = 0;
        InService_ = 0;
        ReadInService_ = false;
        ExpectIcw3_ = !(Value & Icw1Single);
        ExpectIcw4_ = (Value & Icw1NeedIcw4) != 0;
        InitStep_ = 2;
        return;
    }
    if (Value & Ocw3Flag) {
        if (Value & Ocw3ReadRegister) ReadInService_ = (Value & Ocw3ReadIsr) != 0;
        return;
    }
    if (Value & Ocw2Eoi) {
        // Handlers nest by priority, so the lowest number in service is the innermost: with 3 over
        // 4, 0x20 ends 3, while 0x64 names 4.
        const int Irq = (Value & Ocw2Specific) ? (Value & Ocw2LevelMask) : HighestPriority(InService_);
        if (Irq >= 0) InService_ &= static_cast<uint8_t>(~(1u << Irq));
    }
}

void Pic8259::SetRequestLine(uint8_t Irq, bool High) {
    const uint8_t Bit = static_cast<uint8_t>(1u << (Irq & 7));
    if (High && !(Lines_ & Bit)) Requests_ |= Bit;
    if (!High) {
        Requests_ &= static_cast<uint8_t>(~Bit);
        Lines_ &= static_cast<uint8_t>(~Bit);
    } else {
        Lines_ |= Bit;
    }
}

int Pic8259::PendingIrq() const {
    // Asked at every instruction boundary the machine plays, and nearly
    // always with nothing requested: that answer comes first.
    if (!Requested()) return -1;
    const int Irq = HighestPriority(Requests_ & static_cast<uint8_t>(~Mask_));
    if (InService_ == 0) return Irq;
    const int Serving = HighestPriority(InService_);
    // Fully nested: only a higher priority (a lower number) interrupts one in service.
    if (Serving >= 0 && Serving <= Irq) return -1;
    return Irq;
}

uint8_t Pic8259::Acknowledge() {
    const int Irq = PendingIrq();
    // No in-service bit is set here, so a non-specific EOI would end some other IRQ.
    if (Irq < 0) return static_cast<uint8_t>(VectorBase_ + 7);  // a spurious IRQ 7
    const uint8_t Bit = static_cast<uint8_t>(1u << Irq);
    Requests_ &= static_cast<uint8_t>(~Bit);
    InService_ |= Bit;
    return static_cast<uint8_t>(VectorBase_ + Irq);
}

}  // namespace PcModel
