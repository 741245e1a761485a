// The master 8259A interrupt controller of a PC, as the BIOS leaves it:
// edge triggered, fully nested, IRQ n raising vector base + n (base 8).
#pragma once

#include <cstdint>

namespace PcModel {

class Pic8259 {
public:
    explicit Pic8259(uint8_t InitialMask = 0xB8);

    // The processor's side: offset 0 is port 0x20, offset 1 port 0x21.
    uint8_t Read(uint8_t Offset);
    void Write(uint8_t Offset, uint8_t Value);

    // A device's request line. A rising edge latches the request; a line that
    // falls before the request is taken withdraws it.
    void SetRequestLine(uint8_t Irq, bool High);

    // The IRQ the processor would be interrupted by now, or -1: requested,
    // unmasked, and of higher priority than anything in service.
    int PendingIrq() const;
    // Whether any unmasked request is latched, in service or not: false
    // means PendingIrq is -1.
    bool Requested() const { return (Requests_ & static_cast<uint8_t>(~Mask_)) != 0; }
    // The processor takes it (INTA): the request moves to in-service and the
    // vector number is given.
    uint8_t Acknowledge();

    uint8_t Mask() const { return Mask_; }
    uint8_t InService() const { return InService_; }
    uint8_t Requests() const { return Requests_; }
    uint8_t VectorBase() const { return VectorBase_; }

private:
    uint8_t Mask_;
    uint8_t Requests_ = 0;
    uint8_t InService_ = 0;
    uint8_t Lines_ = 0;
    uint8_t VectorBase_ = 8;
    bool ReadInService_ = false;
    // Initialisation words still expected after an ICW1: 0 when none.
    uint8_t InitStep_ = 0;
    bool ExpectIcw3_ = false;
    bool ExpectIcw4_ = false;
};

}  // namespace PcModel
