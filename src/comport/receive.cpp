// The receive ring and the interrupt handler that fills it.
//
// On a PC the handler interrupts the main flow; on the host it runs on a
// thread of its own. Both are served without a lock: RxHead has one writer
// (the handler) and RxTail another (ReadChar), each stored whole and already
// wrapped, and each side publishes a slot only after it is done with it.

#include "comport/comport.h"
#include "comport/port_access.h"
#include "comport/uart_registers.h"
#include "platform/platform.h"

namespace ComPort {

uint8_t RxBuffer[RxBufferSize];
std::atomic<int16_t> RxHead{0};
std::atomic<int16_t> RxTail{0};
std::atomic<int16_t> RxCount{0};
std::atomic<int16_t> RxMaxCount{0};
std::atomic<bool> RxOverflow{false};

namespace {

constexpr int16_t Following(int16_t Index) { return Index == RxBufferSize - 1 ? 0 : static_cast<int16_t>(Index + 1); }

}  // namespace

void RxInterrupt() {
    // The timer and the keyboard outrank us at the 8259 and must not wait
    // for this; our own IRQ stays blocked until the end of interrupt.
    Platform::EnableInterrupts();

    // One byte per interrupt, and no status read: a line error is taken as
    // whatever byte RBR holds.
    const uint8_t Byte = ReadReg(Rbr);
    const int16_t Head = RxHead.load(std::memory_order_relaxed);
    // The slot at RxHead is never one ReadChar can be reading.
    RxBuffer[Head] = Byte;
    const int16_t Next = Following(Head);
    if (Next == RxTail.load(std::memory_order_acquire)) {
        // Full: one slot stays free so that full differs from empty. The
        // byte just stored is dropped; the next arrival overwrites it.
        RxOverflow.store(true, std::memory_order_relaxed);
    } else {
        // Counted before it is published, so that a reader on another thread
        // can never take the count below zero. The add's own result is not
        // used: a 386 has no exchange-and-add, and a plain locked add is all
        // the count needs.
        RxCount.fetch_add(1, std::memory_order_relaxed);
        const int16_t Count = RxCount.load(std::memory_order_relaxed);
        if (Count > RxMaxCount.load(std::memory_order_relaxed)) RxMaxCount.store(Count, std::memory_order_relaxed);
        RxHead.store(Next, std::memory_order_release);
    }

    // Disabled again so that the end of interrupt and the return are one:
    // our IRQ cannot come back while this handler still holds its stack.
    Platform::DisableInterrupts();
    Platform::PortOut(PicCommand, PicEoi);
}

bool ReadChar(uint8_t& C) {
    const int16_t Tail = RxTail.load(std::memory_order_relaxed);
    if (RxHead.load(std::memory_order_acquire) == Tail) return false;
    C = RxBuffer[Tail];
    // One indivisible decrement: an increment by the handler in between is
    // never lost. It comes before the slot is freed: a handler that filled
    // the freed slot first would count a byte more than the ring can hold.
    RxCount.fetch_sub(1, std::memory_order_relaxed);
    RxTail.store(Following(Tail), std::memory_order_release);
    return true;
}

}  // namespace ComPort
