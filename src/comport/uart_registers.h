// The 8250 register map and the master 8259's ports, as the driver uses them,
// in datasheet order. Offsets are from the UART's base address. No other file
// of the driver writes a register number or a bit as a raw value.
#pragma once

#include <cstdint>

namespace ComPort {

// ---- 8250 UART, DLAB = 0 -------------------------------------------------------
inline constexpr uint8_t Rbr = 0;  // In:  receiver buffer, the byte received
inline constexpr uint8_t Thr = 0;  // Out: transmitter holding, the byte to send

inline constexpr uint8_t Ier = 1;           // Out: interrupt enable
inline constexpr uint8_t IerRxData = 0x01;  //   received data available

inline constexpr uint8_t Iir = 2;               // In:  interrupt identification
inline constexpr uint8_t IirNone = 0x01;        //   no interrupt pending
inline constexpr uint8_t IirAlwaysZero = 0xF8;  //   bits 3 to 7: zero on an 8250 or 16450, set where
                                                //   nothing answers or a 16550's FIFOs are on

inline constexpr uint8_t Lcr = 3;             // Out: line control
inline constexpr uint8_t LcrSevenBits = 0x02; //   word length 7
inline constexpr uint8_t LcrEightBits = 0x03; //   word length 8
inline constexpr uint8_t LcrTwoStop = 0x04;   //   two stop bits
inline constexpr uint8_t LcrOddParity = 0x08; //   parity enable
inline constexpr uint8_t LcrEvenParity = 0x18;//   parity enable, even
inline constexpr uint8_t LcrDlab = 0x80;      //   divisor latch access

inline constexpr uint8_t Mcr = 4;          // Out: modem control
inline constexpr uint8_t McrDtr = 0x01;    //   data terminal ready
inline constexpr uint8_t McrRts = 0x02;    //   request to send
inline constexpr uint8_t McrOut2 = 0x08;   //   on PC boards, gates the interrupt output onto the IRQ line

inline constexpr uint8_t Lsr = 5;          // In:  line status
inline constexpr uint8_t LsrThre = 0x20;   //   transmitter holding register empty

inline constexpr uint8_t Msr = 6;          // In:  modem status
inline constexpr uint8_t MsrCts = 0x10;    //   clear to send
inline constexpr uint8_t MsrDcd = 0x80;    //   data carrier detect

// ---- 8250 UART, DLAB = 1 -------------------------------------------------------
inline constexpr uint8_t Dll = 0;  // Out: divisor latch, low byte
inline constexpr uint8_t Dlm = 1;  // Out: divisor latch, high byte

// The divisor latch divides the 1.8432 MHz crystal by 16 first.
inline constexpr uint32_t UartClock = 115200;

// ---- Master 8259 interrupt controller ------------------------------------------
inline constexpr uint16_t PicCommand = 0x20;  // Out: command port
inline constexpr uint8_t PicEoi = 0x20;       //   non-specific end of interrupt
inline constexpr uint16_t PicMask = 0x21;     // In/Out: interrupt mask, bit n masks IRQ n
inline constexpr uint8_t PicVectorBase = 8;   // IRQ n raises vector 8 + n

}  // namespace ComPort
