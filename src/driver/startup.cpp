// Process entry: break handling, banner, usage, and the start-time wait.

#include "base/console.h"
#include "dialer/dialer.h"
#include "driver/driver.h"
#include "driver/parse_integer.h"
#include "platform/platform.h"
#include "script/script_runner.h"

using Base::Lit;
using Base::Text;

namespace Driver {

std::atomic<bool> BreakFlag{false};
bool Online = false;

namespace {

constexpr uint8_t CtrlBreakVector = 0x1B;

constexpr Text Banner = Lit("  Ringmate v1.0      by the Ringmate authors");

constexpr Text UsageHead = Lit("  Usage:  Ringmate  ScriptFile.Ext  <HHMM>");
constexpr Text UsageLines[] = {
    Lit("     where HHMMSS is optional start time in 24hr (Military) format"),
    Lit("          if current time > HHMM then it will wait until the time"),
    Lit("          comes around again !!!"),
    Lit("          1st line of script file is COM Port(1-4)"),
    Lit("          2nd line of script file is Baud Rate"),
    Lit("          3rd line of script file is Modem Initialization String"),
    Lit("          4th line of script file is PCPursuit Local Dial String"),
    Lit("          5th line of script file is PCPursuit C D/CITY/Baud,UserID,Password"),
    Lit("          6th line of script file is Phone Number in Remote City"),
    Lit("          7th - ???? lines are script lines, must have one of the following"),
    Lit("                formats or the line is considered a comment:"),
    Lit("          S:String      | Sends string out the serial port"),
    Lit("          W:NNN:String  | Waits NNN seconds for String from serial port"),
    Lit("          H:            | Hangs up the phone (lowers DTR on modem)"),
    Lit("          D:String      | Runs Dos Command String"),
    Lit("          Q:            | Quits the script and resets the modem"),
    Lit("                          If Q not present at the end of your script"),
    Lit("                          the modem will be left 'on-line' at exit"),
};

void WriteBanner() {
    Base::WriteText(Lit("\r\n\n"));
    Base::WriteText(Banner);
    Base::WriteText(Lit("\r\n"));
    Base::WriteEndOfLine();
}

[[noreturn]] void UsageExit() {
    Base::WriteText(UsageHead);
    Base::WriteChar(Base::Lf);
    Base::WriteEndOfLine();
    for (const Text& Line : UsageLines) {
        Base::WriteText(Line);
        Base::WriteEndOfLine();
    }
    Platform::ExitProcess(ExitError);
}

[[noreturn]] void StartTimeError() {
    Base::WriteText(Lit("\r\n\a  ERROR in start time, must be in HHMM format."));
    Base::WriteText(Lit("\r\n"));
    Base::WriteEndOfLine();
    Platform::ExitProcess(ExitError);
}

// Waits until the clock shows the hour and minute of StartTime (HHMM, any
// characters after the fourth ignored). Neither part is range-tested: a total
// the clock never shows waits until Ctrl-Break.
void WaitForStartTime(Text StartTime) {
    const Text HourPart = StartTime.Head(2);
    const Text MinutePart = StartTime.From(2).Head(2);

    const ParsedInteger Hour = ParseInteger(HourPart);
    if (Hour.ErrorPos != 0) StartTimeError();
    const ParsedInteger Minute = ParseInteger(MinutePart);
    if (Minute.ErrorPos != 0) StartTimeError();
    // Two characters each, so both fit the 16-bit fields they stand for.
    const int16_t StartHour = static_cast<int16_t>(Hour.Value);
    const int16_t StartMinute = static_cast<int16_t>(Minute.Value);
    const int32_t Target = int32_t{StartHour} * 60 + StartMinute;
    // Two digits each way keep the total within 16 bits. A total the clock
    // never shows is the machine's to tell its user of; the wait is the same.
    Platform::NoteActivity(Platform::Activity::StartTimeWait, 0, static_cast<int16_t>(Target), StartTime);

    Base::WriteText(Lit("\r\n  Waiting for "));
    Base::WriteText(HourPart);
    Base::WriteChar(':');
    Base::WriteText(MinutePart);
    Base::WriteText(Lit("....."));

    for (;;) {
        const Platform::TimeOfDay Now = Platform::GetTimeOfDay();
        if (BreakFlag.load(std::memory_order_relaxed)) {
            Base::WriteText(Lit("\r\n\n  Control-Break Pressed, halting.."));
            Base::WriteText(Lit("\r\n"));
            Base::WriteEndOfLine();
            Platform::ExitProcess(ExitByUser);
        }
        if (int32_t{Now.Hour} * 60 + Now.Minute == Target) return;
        // Nothing but the minute and a break can end the wait.
        Platform::IdleUntilClock(Target);
    }
}

}  // namespace

void BreakHandler() { BreakFlag.store(true, std::memory_order_relaxed); }

}  // namespace Driver

[[noreturn]] void ProgramEntry() {
    using namespace Driver;
    Online = false;
    BreakFlag.store(false, std::memory_order_relaxed);
    Platform::SetVector(CtrlBreakVector, Platform::InterruptEntry(BreakHandler));
    Platform::SetBreakChecking(true);

    WriteBanner();
    if (Platform::ArgCount() == 0) UsageExit();
    if (Platform::ArgCount() >= 2) WaitForStartTime(Platform::ArgText(2));
    Base::WriteText(Lit("\r\n"));
    Base::WriteEndOfLine();

    ReadScriptHeader();
    Dialer::Dial();
    Script::ScriptRunner();
}
