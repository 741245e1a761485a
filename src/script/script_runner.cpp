// The script runner: each line is a send, a wait, a hang-up, a quit, a DOS
// command, or a comment.

#include "script/script_runner.h"

#include "base/console.h"
#include "base/text.h"
#include "comport/comport.h"
#include "driver/driver.h"
#include "driver/parse_integer.h"
#include "driver/script_file.h"
#include "platform/platform.h"
#include "wait/wait.h"

using Base::Lit;
using Base::Text;

namespace Script {

Base::ShortString<2> LineCommand;
int16_t WaitTime = 0;
int32_t HangupStart = 0;

namespace {

constexpr uint16_t CommandLength = 2;
// The carrier may take a while to go after DTR drops; more than 15 steps of
// the clock is long enough for any modem that is going to hang up at all.
constexpr int32_t HangupSeconds = 15;

// "/C " and the command: a DOS command tail holds 126 bytes.
constexpr uint16_t TailCapacity = 126;
// Room for any path DOS can name, and one byte more to tell a longer value,
// which cut short would name some other program.
constexpr uint16_t ProgramCapacity = 128;

// The number in the file of the line being run, for the machine's record.
uint16_t LineNumber = HeaderLines;

// What the line did, where it is not what it seems to ask, for the machine.
void NoteLine(Platform::Activity What, int16_t Value) {
    Platform::NoteActivity(What, LineNumber, Value, Driver::ScriptLine.View());
}

// What follows the command letter and its colon.
Text Argument() { return Driver::ScriptLine.View().From(CommandLength); }

void SendLine() {
    const Text Message = Argument();
    Driver::TestCarrier();
    Wait::Pause(1);
    // At most 253 bytes of text, so CR and LF always fit.
    Base::String255 Out;
    Out.Assign(Message);
    Out.Append(Base::Cr);
    Out.Append(Base::Lf);
    ComPort::SendString(Out.View());
}

void WaitLine() {
    const Text Rest = Argument();
    uint16_t Colon = 0;
    while (Colon < Rest.Length && Rest[Colon] != ':') ++Colon;
    const Driver::ParsedInteger Seconds = Driver::ParseInteger(Rest.Head(Colon));
    // A line without its second colon, or whose seconds cannot be read, is a
    // comment, however much it looks like a wait.
    if (Colon == Rest.Length || Seconds.ErrorPos != 0 || Seconds.Value < 1 || Seconds.Value > MaxWaitTime) {
        NoteLine(Platform::Activity::Comment, 0);
        return;
    }
    WaitTime = static_cast<int16_t>(Seconds.Value);
    // The script goes on either way; only the record hears of a text that
    // did not come.
    if (!Wait::WaitFor(Rest.From(static_cast<uint16_t>(Colon + 1)), static_cast<uint16_t>(WaitTime), true))
        NoteLine(Platform::Activity::WaitTimedOut, WaitTime);
    Driver::TestCarrier();
}

void HangupLine() {
    Base::WriteText(Lit("\r\n  Hanging up phone...\r\n"));
    Base::WriteEndOfLine();
    HangupStart = Wait::Secs();
    ComPort::DropDtr();
    // Nothing is taken from the ring meanwhile: what arrives is for the next
    // wait. The count of steps runs through midnight, so a hang-up then
    // waits as long as at any other time.
    for (;;) {
        if (!ComPort::CarrierDetect()) break;
        if (Wait::SecsSince(HangupStart) > HangupSeconds) break;
        Platform::Idle();
    }
    Driver::Online = false;
}

[[noreturn]] void QuitLine() {
    Driver::CloseScript();
    Base::WriteText(Lit("\r\n  Quitting script\r\n"));
    Base::WriteEndOfLine();
    ComPort::ClosePort();
    Platform::ExitProcess(Driver::ExitByUser);
}

void DosLine() {
    Wait::Pause(1);
    Base::ShortString<TailCapacity> Tail;
    Tail.Assign(Lit("/C "));
    Tail.Append(Argument());
    char Program[ProgramCapacity + 1];
    const uint16_t ProgramLength = Platform::GetEnvVar(Lit("COMSPEC"), Program, ProgramCapacity + 1);
    // An empty program name cannot be started, so no interpreter is an error
    // like any other. What the command itself returns is its own business.
    const bool Started =
        ProgramLength <= ProgramCapacity && Platform::RunCommand({Program, ProgramLength}, Tail.View()) == 0;
    if (!Started) {
        Base::WriteText(Lit("\r\n\n ERROR on Dos Exec !\a\n"));
        Base::WriteEndOfLine();
    }
}

// The modem stays on line after the process: the script meant to leave it so.
[[noreturn]] void EndOfScript() {
    Driver::CloseScript();
    ComPort::ReleasePort();
    Platform::ExitProcess(Driver::ExitByUser);
}

bool Is(Text Command) { return Base::SameBytes(LineCommand.View(), Command); }

}  // namespace

void ScriptRunner() {
    for (;;) {
        if (Driver::ScriptAtEnd()) EndOfScript();
        Driver::CheckBreak();
        // A file that fails part way has no more script to give; going on
        // would only run a cut line or read failures without end.
        if (!Driver::ReadScriptLine()) EndOfScript();
        ++LineNumber;

        LineCommand.Assign(Driver::ScriptLine.View().Head(CommandLength));
        if (LineCommand.Length > 0 && LineCommand[0] >= 'a' && LineCommand[0] <= 'z')
            LineCommand.Data[0] = static_cast<char>(LineCommand[0] - 'a' + 'A');

        if (Is(Lit("S:")))
            SendLine();
        else if (Is(Lit("W:")))
            WaitLine();
        else if (Is(Lit("H:")))
            HangupLine();
        else if (Is(Lit("Q:")))
            QuitLine();
        else if (Is(Lit("D:")))
            DosLine();
        else
            NoteLine(Platform::Activity::Comment, 0);
    }
}

}  // namespace Script
