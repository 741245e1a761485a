// The software PC that the host and virtual machines put behind the seam: an
// I/O bus with up to four 8250s and the master 8259, the BIOS data area, the
// interrupt vector table, the processor's interrupt flag, and the processor's
// way of taking an interrupt through its vector.
//
// It has no clock: the machine that owns it decides when the line side moves
// and calls ServiceInterrupts at the points where a processor would look.
// Not thread-safe; a machine with threads serialises every call.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pcmodel/pic8259.h"
#include "platform/pcmodel/uart8250.h"
#include "platform/platform.h"

namespace PcModel {

using Platform::FarAddress;
using Platform::InterruptHandler;

// One operation on the hardware, as a test reads the driver's sequences.
struct Access {
    enum class Kind : uint8_t { In, Out, OutWord, InterruptsOff, InterruptsOn, GetVector, SetVector };
    Kind Op;
    uint16_t Port;    // the port, or the vector number
    uint32_t Value;   // the byte or word; a vector as segment << 16 | offset
    bool operator==(const Access&) const = default;
};

class Pc {
public:
    static constexpr uint16_t MasterPicPort = 0x20;
    // Where the program's own handlers appear in the vector table, as if they
    // lived in its code segment; the system's vectors point elsewhere.
    static constexpr uint16_t ProgramSegment = 0x1000;
    static constexpr uint16_t SystemSegment = 0xF000;

    Pc();

    // A UART decoding Base to Base + 7, wired to IRQ Irq. The Pc does not own it.
    void AttachUart(uint16_t Base, uint8_t Irq, Uart8250* Uart);
    Uart8250* UartAt(uint16_t Base) const;

    uint8_t In(uint16_t Port);
    void Out(uint16_t Port, uint8_t Value);
    void OutWord(uint16_t Port, uint16_t Value);

    uint16_t BiosWord(uint16_t Offset) const;
    void SetBiosWord(uint16_t Offset, uint16_t Value);

    FarAddress Vector(uint8_t Number);
    void SetVector(uint8_t Number, FarAddress Address);
    FarAddress Peek(uint8_t Number) const { return Vectors_[Number]; }
    FarAddress EntryFor(InterruptHandler Handler);
    // The program's handler that Address enters, or nullptr for the system's.
    InterruptHandler HandlerAt(FarAddress Address) const;

    bool InterruptFlag() const { return InterruptFlag_; }
    void SetInterruptFlag(bool Enabled);

    // Everything the processor would do at an instruction boundary: each IRQ
    // that is requested and allowed is taken through its vector, one after
    // the other, while the interrupt flag stays set.
    void ServiceInterrupts();
    // An INT instruction: runs the program's handler on vector Number with the
    // interrupt flag cleared, and gives true; false when the vector still
    // belongs to the system, whose handler the machine must play itself.
    bool Interrupt(uint8_t Number);

    // The vectors a process saves when it starts and puts back when it ends.
    void SaveProcessVectors();
    void RestoreProcessVectors();
    // Exchanges those vectors with the saved ones: what running a child
    // program does around the call, so the child runs under the system's own.
    void SwapProcessVectors();

    Pic8259& Pic() { return Pic_; }
    const Pic8259& Pic() const { return Pic_; }

    // Every hardware operation from now on, in order, until StopRecording.
    void StartRecording() { Recording_ = true; Log_.clear(); }
    void StopRecording() { Recording_ = false; }
    const std::vector<Access>& Recorded() const { return Log_; }

    // Re-reads each UART's interrupt output into the 8259; the machine calls it
    // after it changes anything on a line side.
    void UpdateRequestLines();

private:
    struct Slot {
        uint16_t Base;
        uint8_t Irq;
        Uart8250* Uart;
    };
    Slot* SlotFor(uint16_t Port);
    void Record(Access::Kind Op, uint16_t Port, uint32_t Value);

    std::vector<Slot> Uarts_;
    Pic8259 Pic_;
    uint8_t BiosData_[256] = {};
    FarAddress Vectors_[256];
    FarAddress Saved_[256];
    std::vector<InterruptHandler> Handlers_;
    bool InterruptFlag_ = true;
    int Depth_ = 0;
    bool Recording_ = false;
    std::vector<Access> Log_;
};

}  // namespace PcModel
