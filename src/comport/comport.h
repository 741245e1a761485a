// The serial port driver: one 8250-family UART at a time, chosen from the
// BIOS table, receiving by interrupt into a ring and sending by polling.
//
// Everything reaches the machine through the seam's hardware operations, so
// the same driver runs on a PC, on the host's software PC and in tests.
// The state below is the module's own; other modules read it, never write it.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/text.h"
#include "platform/platform.h"

namespace ComPort {

inline constexpr int16_t RxBufferSize = 4096;

// ---- Port set-up and release --------------------------------------------------

extern bool PortOpen;
extern int16_t PortIndex;     // the port actually used, 1 to 4
extern uint16_t PortBase;     // I/O address of the UART
extern int16_t PortIrq;       // 3 or 4 at the standard addresses
extern Platform::FarAddress OldVector;

// Programs port Port (1 to 4; anything else, or a COM2 the BIOS lacks, means
// COM1) for Baud bits per second and the framing given, and starts receiving.
// False when no UART answers at the chosen address, or when Baud is 0, which
// has no divisor; nothing is installed then. An open port is closed first.
bool OpenPort(uint8_t Port, uint16_t Baud, char Parity, int16_t DataBits, int16_t StopBits);
// Full release: the interrupt off and the modem lines dropped, so the modem hangs up.
void ClosePort();
// Release that leaves the UART and the modem lines as they are: the modem stays on line.
void ReleasePort();
// The receive ring's record back to a fresh start: no overflow, no count.
void ResetStats();

// The values OpenPort derives, for a caller that wants to know them.
uint16_t Divisor(uint16_t Baud);
uint8_t LineControl(char Parity, int16_t DataBits, int16_t StopBits);

// ---- Receive ring ---------------------------------------------------------------

// Shared with RxInterrupt, which may run on another processor thread on the
// host: each index has one writer, the handler RxHead and ReadChar RxTail.
extern uint8_t RxBuffer[RxBufferSize];
extern std::atomic<int16_t> RxHead;
extern std::atomic<int16_t> RxTail;
extern std::atomic<int16_t> RxCount;
// Written only by the handler (and cleared by OpenPort before it runs).
extern std::atomic<int16_t> RxMaxCount;
extern std::atomic<bool> RxOverflow;

// The receive interrupt handler that OpenPort installs: one byte per interrupt.
void RxInterrupt();
// The oldest byte held, which leaves the ring; false, with C untouched, when
// the ring is empty. Never waits; any time, open port or not.
bool ReadChar(uint8_t& C);

// ---- Transmit and modem lines ---------------------------------------------------

inline constexpr uint16_t SendWaitReads = 32767;

// Raises DTR and RTS, waits a bounded number of reads for CTS and then THRE,
// and writes C whether or not they came.
void SendChar(uint8_t C);
void SendString(Base::Text S);
// Drops DTR and RTS, which hangs up the modem; OUT2 stays, so reception goes on.
void DropDtr();
uint8_t ModemStatus();
bool CarrierDetect();

}  // namespace ComPort
