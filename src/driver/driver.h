// The program driver: process entry, the start-time wait, the script header,
// the shared exits, and the exit codes every way out of the process uses.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/short_string.h"

namespace Driver {

// The process exit codes, one meaning each.
enum ExitCode : uint8_t {
    ExitByUser = 0,         // Ctrl-Break, Esc while dialling, a quit line, the end of the script
    ExitError = 1,          // bad command line or header, port failure, retries exhausted, carrier lost
    ExitScriptNotOpened = 2,
    ExitSystemBreak = 255,  // Ctrl-C seen by the system; the program writes nothing
};

// Set by BreakHandler in interrupt context, never cleared; the main flow only
// reads it, at fixed points.
extern std::atomic<bool> BreakFlag;
// True from the local call's connect until a hang-up line.
extern bool Online;

// Installed on vector 1Bh; sets BreakFlag and does nothing else.
void BreakHandler();

// The line speeds a header may ask for: multiples of BaudStep up to MaxBaud.
constexpr uint16_t BaudStep = 1200;
constexpr uint16_t MaxBaud = 64800;

// The six header lines of the script, as read and tested.
struct ScriptHeaderFields {
    uint8_t PortNumber = 0;   // 1 to 4
    uint16_t BaudRate = 0;    // a multiple of 1200 from 1200 to 64800
    Base::ShortString<80> ModemInit;
    Base::ShortString<80> LocalDial;
    Base::ShortString<80> PcpConnect;  // "C D/CITY/Baud,UserID,Password"
    Base::ShortString<12> RemotePhone;
};
extern ScriptHeaderFields ScriptHeader;

// Opens the script named by argument 1, reads and tests its header and opens
// the port. It returns only with the port open and the script at line 7;
// every failure ends the process with its message.
void ReadScriptHeader();

// Ends the run if Ctrl-Break has been pressed: the modem hangs up, the port
// is released, exit 0. Otherwise returns at once and changes nothing.
void CheckBreak();
// The connection is gone: the message, the script closed, the port released
// (which hangs up), exit 1.
[[noreturn]] void CarrierLost();
// While the call is meant to be up, a lost carrier ends the run through
// CarrierLost; otherwise returns at once.
void TestCarrier();
// The dial stages' check before each step that sends to the far side: Ctrl-Break
// first, then the carrier. A network that has hung up takes nothing more, and
// a local modem back in command mode would echo every connect command, the
// network password with it, until the retries ran out.
void CheckBreakAndCarrier();

}  // namespace Driver
