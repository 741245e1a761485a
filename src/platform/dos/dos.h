// What the DOS backend's files share: the register image of a service call,
// the calls themselves (entries.S), and the program's own segment.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace Dos {

struct Registers {
    uint16_t Ax = 0, Bx = 0, Cx = 0, Dx = 0, Si = 0, Di = 0, Ds = 0, Es = 0;
    uint16_t Flags = 0;
    bool Carry() const { return (Flags & 0x0001) != 0; }
    bool Zero() const { return (Flags & 0x0040) != 0; }
};

// The segment that holds the whole program: code, data, stack, the PSP.
uint16_t Segment();
// The near address of an object of ours, as DOS wants it beside Segment().
inline uint16_t Near(const void* P) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(P)); }
// Bytes and words anywhere in the first megabyte.
uint8_t FarReadByte(uint16_t Seg, uint16_t Offset);
uint16_t FarReadWord(uint16_t Seg, uint16_t Offset);
void FarWriteByte(uint16_t Seg, uint16_t Offset, uint8_t Value);
void FarWriteWord(uint16_t Seg, uint16_t Offset, uint16_t Value);

// A DOS call with DS already our segment, as nearly every call wants.
Registers Call(uint16_t Ax, uint16_t Bx = 0, uint16_t Cx = 0, uint16_t Dx = 0);

// Puts back the vectors saved at start, or swaps them with the current ones.
void RestoreVectors();
void SwapVectors();

}  // namespace Dos

extern "C" {
void DosCall(Dos::Registers* R);
void KeyboardCall(Dos::Registers* R);
void TimerCall(Dos::Registers* R);
void MultiplexCall(Dos::Registers* R);
uint16_t DosExec(const char* Path, const void* Block);

// The slots through which the machine enters the program's handlers.
void DosSlot0();
void DosSlot1();
void DosSlot2();
extern Platform::InterruptHandler DosSlotHandler[3];
// Where each slot's stack starts, as the slot loads it into SS:ESP.
struct SlotStackTop {
    uint32_t Offset;
    uint16_t Segment;
    uint16_t Unused;
};
extern SlotStackTop DosSlotTop[3];
void DosCriticalError();
[[noreturn]] void DosStart();
}
