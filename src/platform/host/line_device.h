// What stands at the far side of a COM port on Linux: a tty device (a real
// serial port, a USB adapter, a pseudo-terminal) or a network serial port.
//
// The host's software UART talks to one of these. A device is not
// thread-safe: the host serialises every call to it. No call blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "line/serial_line.h"

namespace Host {

using LineInputs = SerialLine::ModemInputs;
// The frame the UART's registers ask for, as the UART model decodes it.
using LineFormat = SerialLine::Format;

class LineDevice {
public:
    virtual ~LineDevice() = default;  // closes; the modem lines as KeepCallOnClose or HangUp left them

    // The descriptor to poll: POLLIN for data or hang-up; POLLOUT while WantsWrite.
    virtual int Fd() const = 0;
    // What one Receive appends at most: one read of this many bytes, of
    // which a protocol's own bytes only take away.
    static constexpr size_t ReceiveMost = 4096;
    // Called when Fd is readable or hung up: appends the data bytes that came
    // (protocol bytes taken out), at most ReceiveMost. Gives false once the
    // device is gone (EIO, end of file, a closed connection); from then on
    // Inputs has DCD off, and nothing more is read.
    virtual bool Receive(std::string& Data) = 0;
    // Whether the last Receive's read took as much as one read takes: then
    // more may be waiting, where a shorter read left nothing behind.
    virtual bool ReadFilled() const = 0;
    // Queues bytes for the line and writes what the device takes now.
    virtual void Transmit(std::string_view Data) = 0;
    virtual bool WantsWrite() const = 0;
    // Called when Fd is writable: writes what the device takes now.
    virtual void Flush() = 0;

    virtual void SetFormat(const LineFormat& Format) = 0;
    virtual void SetControl(bool Dtr, bool Rts) = 0;
    // The modem inputs as they are now. A device without modem lines gives
    // CTS, DSR and DCD on.
    virtual LineInputs Inputs() = 0;
    // DTR and RTS as the device had them when it opened, so the UART's MCR
    // starts as the line stands.
    virtual void InitialControl(bool& Dtr, bool& Rts) const = 0;

    // The release that keeps the call: after the close the lines stay as they are.
    virtual void KeepCallOnClose() = 0;
    // Hangs up now: DTR and RTS down, and down after the close.
    virtual void HangUp() = 0;
};

// Opens Name, a device path or "rfc2217://HOST:PORT", either optionally
// followed by ",local" (a line whose modem inputs are not wired: CTS, DSR and
// DCD read as on). Gives nullptr and a one-line Reason that names the device
// and the system's cause ("/dev/ttyS0: No such file or directory") when it
// cannot be opened, also when another program holds it.
std::unique_ptr<LineDevice> OpenLine(const std::string& Name, std::string& Reason);

}  // namespace Host
