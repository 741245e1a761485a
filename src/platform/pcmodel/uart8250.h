// A software 8250-family UART, register for register.
//
// It decodes its eight registers from its own table, written from the
// datasheet, and never from the driver's header: if the two shared a wrong
// constant, driver and model would agree and every test would pass.
//
// The serial side is a LineSide: what the program writes to THR and MCR goes
// out to it, with the frame LCR asks for decoded here, and whoever holds the
// other end calls Receive and SetModemInputs. Time is not modelled here; the machine that owns the UART
// decides when a byte has crossed the wire.
#pragma once

#include <cstdint>

#include "line/serial_line.h"

namespace PcModel {

using ModemInputs = SerialLine::ModemInputs;

class LineSide {
public:
    virtual ~LineSide() = default;
    // A byte the program wrote to THR, now on its way out.
    virtual void Transmit(uint8_t Byte) = 0;
    // DTR or RTS changed (MCR bits 0 and 1).
    virtual void ModemControlChanged(bool Dtr, bool Rts) = 0;
    // The divisor latch or LCR changed: speed is 115200 / Divisor bps (0
    // while the latch is on its way to a new value), in Frame's shape.
    virtual void LineSettingsChanged(uint16_t Divisor, const SerialLine::Format& Frame) = 0;
};

// What the registers hold, read without the side effects of a real read.
struct UartRegisters {
    uint8_t Rbr, Ier, Iir, Lcr, Mcr, Lsr, Msr, Scr;
    uint16_t Divisor;
};

class Uart8250 {
public:
    enum class Kind {
        Ins8250,  // no FIFO; a write to offset 2 goes nowhere
        Ns16550A  // FCR at offset 2; FIFOs left enabled show in IIR bits 6 and 7
    };

    explicit Uart8250(Kind Chip = Kind::Ins8250);

    void Connect(LineSide* Line) { Line_ = Line; }

    // The processor's side: offset 0 to 7 from the base address.
    uint8_t Read(uint8_t Offset);
    void Write(uint8_t Offset, uint8_t Value);

    // The serial side.
    bool ReceiverHolding() const { return DataReady_; }  // a received byte not yet read
    void Receive(uint8_t Byte);                          // a byte completes on the wire
    void SetModemInputs(const ModemInputs& Inputs);
    ModemInputs Inputs() const { return Inputs_; }
    // DTR and RTS as the previous user of the port left them, which a fresh
    // process finds in MCR; no change reaches the line side.
    void PresetModemControl(bool Dtr, bool Rts);
    // A transmitter that never reports ready, for the tests of a stuck line:
    // LSR then reads THRE and TEMT clear (the written byte still goes out).
    void SetTransmitterStuck(bool Stuck) { TransmitterStuck_ = Stuck; }

    // The INTRPT pin, and what reaches the IRQ line once OUT2 gates it.
    bool InterruptPending() const;
    bool IrqLine() const;

    UartRegisters Peek() const;
    uint16_t Divisor() const { return static_cast<uint16_t>(Dlm_ << 8 | Dll_); }
    // The frame the divisor and LCR ask for.
    SerialLine::Format Frame() const;
    bool Dtr() const;
    bool Rts() const;

private:
    uint8_t InterruptId() const;
    uint8_t LineStatus() const;
    uint8_t ModemStatus() const;
    bool Dlab() const;
    void NotifyLineSettings();

    Kind Chip_;
    LineSide* Line_ = nullptr;
    uint8_t Rbr_ = 0;
    bool DataReady_ = false;
    uint8_t LineErrors_ = 0;   // OE, PE, FE, BI: cleared by reading LSR
    bool ThrInterrupt_ = false;
    bool TransmitterStuck_ = false;
    uint8_t Ier_ = 0;
    uint8_t Lcr_ = 0;
    uint8_t Mcr_ = 0;
    uint8_t Scr_ = 0;
    uint8_t Dll_ = 0;
    uint8_t Dlm_ = 0;
    bool FifoEnabled_ = false;
    ModemInputs Inputs_;
    uint8_t MsrDeltas_ = 0;  // DCTS, DDSR, TERI, DDCD: cleared by reading MSR
};

}  // namespace PcModel
