// The hardware operations and the BIOS services: port I/O, the BIOS data
// area, vectors, the interrupt flag, the timer tick, the keyboard, and the
// yield of a polling loop.

#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace Dos {
namespace {

constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t TickCountOffset = 0x006C;
constexpr uint16_t MidnightFlag = 0x0070;

}  // namespace

// gcc never uses FS, so the far accesses borrow it and put it back.
uint8_t FarReadByte(uint16_t Seg, uint16_t Offset) {
    uint8_t Value;
    asm volatile("pushw %%fs\n\tmovw %w1, %%fs\n\tmovb %%fs:(%%bx), %0\n\tpopw %%fs"
                 : "=q"(Value)
                 : "r"(Seg), "b"(Offset)
                 : "memory");
    return Value;
}

uint16_t FarReadWord(uint16_t Seg, uint16_t Offset) {
    uint16_t Value;
    asm volatile("pushw %%fs\n\tmovw %w1, %%fs\n\tmovw %%fs:(%%bx), %w0\n\tpopw %%fs"
                 : "=r"(Value)
                 : "r"(Seg), "b"(Offset)
                 : "memory");
    return Value;
}

void FarWriteByte(uint16_t Seg, uint16_t Offset, uint8_t Value) {
    asm volatile("pushw %%fs\n\tmovw %w0, %%fs\n\tmovb %b1, %%fs:(%%bx)\n\tpopw %%fs"
                 :
                 : "r"(Seg), "q"(Value), "b"(Offset)
                 : "memory");
}

void FarWriteWord(uint16_t Seg, uint16_t Offset, uint16_t Value) {
    asm volatile("pushw %%fs\n\tmovw %w0, %%fs\n\tmovw %w1, %%fs:(%%bx)\n\tpopw %%fs"
                 :
                 : "r"(Seg), "r"(Value), "b"(Offset)
                 : "memory");
}

uint16_t Segment() {
    uint16_t Value;
    asm("movw %%cs, %w0" : "=r"(Value));
    return Value;
}

Registers Call(uint16_t Ax, uint16_t Bx, uint16_t Cx, uint16_t Dx) {
    Registers R;
    R.Ax = Ax;
    R.Bx = Bx;
    R.Cx = Cx;
    R.Dx = Dx;
    R.Ds = R.Es = Segment();
    DosCall(&R);
    return R;
}

}  // namespace Dos

namespace Platform {

uint8_t PortIn(uint16_t Port) {
    uint8_t Value;
    asm volatile("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
    return Value;
}

void PortOut(uint16_t Port, uint8_t Value) { asm volatile("outb %b0, %w1" : : "a"(Value), "Nd"(Port)); }

void PortOutWord(uint16_t Port, uint16_t Value) { asm volatile("outw %w0, %w1" : : "a"(Value), "Nd"(Port)); }

uint16_t ReadBiosWord(uint16_t Offset) { return Dos::FarReadWord(Dos::BiosDataSegment, Offset); }

void WriteBiosWord(uint16_t Offset, uint16_t Value) { Dos::FarWriteWord(Dos::BiosDataSegment, Offset, Value); }

FarAddress GetVector(uint8_t Number) {
    const Dos::Registers R = Dos::Call(static_cast<uint16_t>(0x3500 | Number));
    return {R.Es, R.Bx};
}

void SetVector(uint8_t Number, FarAddress Address) {
    Dos::Registers R;
    R.Ax = static_cast<uint16_t>(0x2500 | Number);
    R.Dx = Address.Offset;
    R.Ds = Address.Segment;
    R.Es = Dos::Segment();
    DosCall(&R);
}

FarAddress InterruptEntry(InterruptHandler Handler) {
    static void (*const Slots[])() = {DosSlot0, DosSlot1, DosSlot2};
    for (uint16_t i = 0; i < 3; ++i) {
        if (DosSlotHandler[i] != Handler && DosSlotHandler[i] != nullptr) continue;
        DosSlotHandler[i] = Handler;
        DosSlotTop[i].Segment = Dos::Segment();
        return {Dos::Segment(), Dos::Near(reinterpret_cast<const void*>(Slots[i]))};
    }
    // The program has three handlers: the serial IRQ, Ctrl-Break and Ctrl-C.
    // A fourth would be a fault of the program; a null vector stands for
    // it, and SetVector is never handed one by a program that works.
    return {};
}

void DisableInterrupts() { asm volatile("cli" ::: "memory"); }
void EnableInterrupts() { asm volatile("sti" ::: "memory"); }

TimeOfDay GetTimeOfDay() {
    const Dos::Registers R = Dos::Call(0x2C00);
    return {static_cast<uint8_t>(R.Cx >> 8), static_cast<uint8_t>(R.Cx & 0xFF), static_cast<uint8_t>(R.Dx >> 8),
            static_cast<uint8_t>(R.Dx & 0xFF)};
}

TickCount ReadTickCount() {
    // A wait asks many times a tick, and a call of the timer service costs a
    // real PC far more than a look at the count it keeps: the service is
    // called only when the count has moved since it was last called. The
    // look reads both halves in one instruction, so no tick can come between
    // them; a count that is back where it was means no time has passed, or
    // whole days, which read the same.
    static uint32_t Seen = 0xFFFFFFFF;  // never a count: the high half stops at 0x18
    static TickCount Count;
    uint32_t Now;
    asm volatile("pushw %%fs\n\tmovw %w1, %%fs\n\tmovl %%fs:(%%bx), %0\n\tpopw %%fs"
                 : "=r"(Now)
                 : "r"(Dos::BiosDataSegment), "b"(Dos::TickCountOffset)
                 : "memory");
    if (Now == Seen) return Count;
    Seen = Now;
    Dos::Registers R;
    R.Ds = R.Es = Dos::Segment();
    TimerCall(&R);
    // The call hands over and clears the BIOS flag that tells DOS a day has
    // passed; DOS reads it to move its date on. A run that goes through
    // midnight would stop the calendar, so the flag goes back.
    if ((R.Ax & 0xFF) != 0) Dos::FarWriteByte(Dos::BiosDataSegment, Dos::MidnightFlag, 1);
    Count = {R.Cx, R.Dx};
    return Count;
}

bool KeyWaiting() {
    Dos::Registers R;
    R.Ax = 0x0100;
    R.Ds = R.Es = Dos::Segment();
    KeyboardCall(&R);
    return !R.Zero();
}

uint16_t ReadKey() {
    Dos::Registers R;
    R.Ds = R.Es = Dos::Segment();
    KeyboardCall(&R);
    return R.Ax;
}

void SetBreakChecking(bool On) { (void)Dos::Call(0x3301, 0, 0, On ? 1 : 0); }

void Idle() {
    // Windows, OS/2 and other multitaskers take the rest of our time slice.
    Dos::Registers R;
    R.Ax = 0x1680;
    R.Ds = R.Es = Dos::Segment();
    MultiplexCall(&R);
    if ((R.Ax & 0xFF) == 0) return;
    // Plain DOS: sleep until the next interrupt. Every byte, key and clock
    // tick is one, so nothing the loop waits for comes any later.
    asm volatile("sti\n\thlt" ::: "memory");
}

// The timer's tick is an interrupt, which ends the halt in Idle: a wait
// that knows its end wakes no less often for saying so.
void IdleUntil(int32_t) { Idle(); }

// The same for the start-time wait: the next tick ends the halt, and the
// wait reads the time of day again.
void IdleUntilClock(int32_t) { Idle(); }

}  // namespace Platform
