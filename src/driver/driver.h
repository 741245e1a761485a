// The program driver: process entry, the start-time wait, the script header
// and the shared exits. It is the only module that ends the process.
#pragma once

#include <atomic>
#include <cstdint>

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

// Opens the script named by argument 1, reads its header and opens the port.
void ReadScriptHeader();

}  // namespace Driver
