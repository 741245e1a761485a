// The one seam between Ringmate's logic and the machine it runs on.
//
// Every backend folder (dos, host, virtual) defines all of these; the
// build links exactly one of them, so a missing operation is a link error.
// Each contract below is what the logic relies on, on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace Platform {

// A real-mode interrupt vector: segment and offset, as the vector table
// holds them. Two addresses are the same vector only if both halves match.
struct FarAddress {
    uint16_t Segment = 0;
    uint16_t Offset = 0;
    constexpr bool operator==(const FarAddress&) const = default;
};

// A handler of the program's own, entered in interrupt context: every
// register saved, the program's data reachable, interrupts disabled on entry.
using InterruptHandler = void (*)();

// ---- Hardware access --------------------------------------------------------

// One byte from an I/O port. An address where no device answers reads 0xFF.
uint8_t PortIn(uint16_t Port);
// One byte to an I/O port.
void PortOut(uint16_t Port, uint8_t Value);
// One 16-bit output: the low byte reaches Port, the high byte Port + 1, in that
// order, as a word output to an 8-bit device does on the PC bus.
void PortOutWord(uint16_t Port, uint16_t Value);

// A word of the BIOS data area at segment 0x0040 (offset 0 to 0xFE).
uint16_t ReadBiosWord(uint16_t Offset);
void WriteBiosWord(uint16_t Offset, uint16_t Value);

// Interrupt vector Number as it stands now, and replacing it. A vector set to
// an address made by InterruptEntry runs that handler when the interrupt comes.
FarAddress GetVector(uint8_t Number);
void SetVector(uint8_t Number, FarAddress Address);
// The far address through which the machine enters Handler. The same handler
// always gives the same address.
FarAddress InterruptEntry(InterruptHandler Handler);

// The processor's interrupt-enable flag. While it is clear no interrupt
// handler runs; a request raised meanwhile waits, and runs once it is set.
void DisableInterrupts();
void EnableInterrupts();

// ---- DOS and BIOS services ---------------------------------------------------

struct TimeOfDay {
    uint8_t Hour = 0;        // 0 to 23
    uint8_t Minute = 0;      // 0 to 59
    uint8_t Second = 0;      // 0 to 59
    uint8_t Hundredths = 0;  // 0 to 99
};
// The local time of day.
TimeOfDay GetTimeOfDay();

// The BIOS count of timer ticks since local midnight, 0 to 1,573,039 (the BIOS
// counts 1,573,040 a day), as the timer service hands it over in two halves.
struct TickCount {
    uint16_t High = 0;
    uint16_t Low = 0;
};
TickCount ReadTickCount();

// The BIOS keyboard. KeyWaiting tells whether a keystroke is queued and leaves
// it queued; ReadKey removes the next one and gives the scan code in the high
// byte and the character code in the low byte (0 for a key with none, such as
// a function or cursor key). ReadKey is only called after KeyWaiting said yes;
// where no keystroke can ever come it gives 0 rather than hang.
bool KeyWaiting();
uint16_t ReadKey();

// The system's Ctrl-C checking at its calls generally (on), or only during
// console input and output (off).
void SetBreakChecking(bool On);

// The words of the command tail, split at runs of characters 0 to 32, with no
// quoting. ArgText(1) is the first word; a number past ArgCount gives an empty
// text. The bytes stay valid for the whole run.
uint16_t ArgCount();
Base::Text ArgText(uint16_t Number);

// The value of the first environment entry named Name (upper-cased before the
// search), cut to Capacity bytes; its length, 0 when there is none.
uint16_t GetEnvVar(Base::Text Name, char* Value, uint16_t Capacity);

// Runs Program with the command tail Tail (at most 126 bytes of it are kept)
// and waits for it to end. While it runs the system's own Ctrl-Break, Ctrl-C
// and critical-error handlers are in place and the program's interrupt
// handlers go on running. Gives 0, or the system's reason it could not start.
uint16_t RunCommand(Base::Text Program, Base::Text Tail);

// The one text file, opened for reading only. OpenTextFile gives 0 when it is
// open, else the system's nonzero reason; how much of Name a file name can use
// is the machine's own limit. ReadTextFile fills at most Capacity bytes and
// gives how many it read, 0 at the end of the file, or -1 when the read failed.
uint16_t OpenTextFile(Base::Text Name);
int32_t ReadTextFile(char* Buffer, uint16_t Capacity);
void CloseTextFile();

// Standard output, which may be redirected. Every call hands its bytes on at
// once, also without an end of line.
void WriteStandardOutput(const char* Data, uint16_t Length);

// Standard error: a line of advice for the user, apart from the program's
// output so that a redirected transcript stays as it is.
void WriteStandardError(const char* Data, uint16_t Length);

// ---- What the logic is doing --------------------------------------------------

// Moments of a run at which the program goes on without a word, as it must,
// though its user may want to hear of them: a machine that keeps a record of
// the run, or advises its user, learns of them here. Nothing the logic does
// depends on what the machine makes of them, and no operation of the seam
// behaves otherwise for having heard of one.
enum class Activity : uint8_t {
    // The start-time wait begins. Value: the minute of the day it waits for,
    // hour * 60 + minute (neither part range-tested); Text: the start time as
    // typed.
    StartTimeWait,
    // A wait line's text did not come in time; the script goes on. Line: the
    // line's number in the file; Value: its seconds; Text: the whole line.
    WaitTimedOut,
    // A line was taken as a comment, a wait line that could not be read among
    // them. Line and Text as above; Value 0.
    Comment,
    // The header's connect command, read and not yet sent. Its text after
    // the second comma is the network password, which no record of the line
    // may show. Text: the command as it will be sent; Line and Value 0.
    ConnectCommand,
};
// A machine that keeps no record and gives no advice does nothing here.
void NoteActivity(Activity What, uint16_t Line, int16_t Value, Base::Text Text);

// Ends the process with Code. The vectors saved when the process started are
// put back first and standard output is flushed.
[[noreturn]] void ExitProcess(uint8_t Code);

// The yield point of a polling loop: called in a pass in which nothing
// arrived. It may give the processor away until something could have changed
// (a received byte, a key, a Ctrl-Break, the next clock tick), never longer.
void Idle();

// Idle for a wait that ends of itself: Limit is the last reading of the
// seconds clock that is still within the wait's time, so the first pass that
// finds the clock past it ends the wait, and until then nothing the wait
// looks at changes but by a received byte, a key or a Ctrl-Break. The
// seconds clock is the tick count divided by 18.2 and rounded, from 0 at
// midnight to 86,431; a Limit past the day's last value is counted on into
// the next day (86,431 + 1 is the next midnight's 0). It may give the
// processor away until one of those things comes or the clock has passed
// Limit, never longer; a machine whose every tick wakes it anyway may take
// it as Idle.
void IdleUntil(int32_t Limit);

// Idle for the start-time wait, which looks at nothing but the time of day's
// hour and minute and a Ctrl-Break: Minute is the minute of the day it waits
// for, hour * 60 + minute (neither part range-tested, so perhaps one the clock
// never shows). When the time of day shows Minute already it waits no longer
// than Idle would. Otherwise it may give the processor away until the time of day shows
// another minute (or the clock is set), a key or a Ctrl-Break comes, never
// longer; a machine whose every tick wakes it anyway may take it as Idle.
void IdleUntilClock(int32_t Minute);

}  // namespace Platform

// The logic's process entry. Each backend's own start-up saves the system's
// vectors and then calls it; it ends through Platform::ExitProcess only.
[[noreturn]] void ProgramEntry();
