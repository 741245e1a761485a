// VECTORS.COM, the DOS tests' checker. With no argument it prints the
// vectors a run of Ringmate takes over for a while (the two serial IRQs,
// Ctrl-Break, Ctrl-C, critical error) and the user timer tick that the
// checker's own key modes borrow, and the 8259's mask on one line, so a
// test can compare them before and after a run, and COM1's modem status on
// a second line (bit 7, carrier, tells whether a call is still up).
//
// With an argument it does what a test cannot do from a headless DOSBox's
// keyboard or modem:
//   VECTORS.COM CTRLC   opens COM1 as Ringmate does and then takes the
//                       Ctrl-C exit, which a DOS that checks for Ctrl-C would
//                       take at its next call;
//   VECTORS.COM HANGUP  raises COM1's DTR for a moment and drops it, so a
//                       modem that a run left on line hangs up;
//   VECTORS.COM ESC     puts an Esc into the BIOS keyboard buffer, for the
//                       next program to find;
//   VECTORS.COM WAIT N  waits N timer ticks (55 ms each), a DOS command that
//                       takes its time;
//   VECTORS.COM BREAK T[,T...] PROGRAM [ARGUMENTS]
//   VECTORS.COM ESC T[,T...] PROGRAM [ARGUMENTS]
//                       runs PROGRAM (its exit code becomes ours) and, T
//                       timer ticks after it was started, presses Ctrl-Break
//                       (or Esc) as the BIOS keyboard handler would: for
//                       Ctrl-Break the key buffer emptied, bit 7 of 0040:0071
//                       set, INT 1Bh called and a 0000 keystroke stored; for
//                       Esc its keystroke stored. The timer hook goes once
//                       the last key is pressed, or when PROGRAM ends.
//                       KEYS.TXT then tells, a line per key, its tick and
//                       whose Ctrl-Break handler it met: PROGRAM (one that
//                       PROGRAM installed), COMMAND (the one that was there
//                       before, back after PROGRAM's had been seen: while a
//                       command of PROGRAM runs, or as PROGRAM ends), SYSTEM
//                       (that one, before PROGRAM had put in its own), KEY
//                       for an Esc, or NONE when PROGRAM ended first.

#include "comport/comport.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

void Write(const char* Text) {
    uint16_t Length = 0;
    while (Text[Length]) ++Length;
    Platform::WriteStandardOutput(Text, Length);
}

void WriteHex(uint16_t Value, int Digits) {
    char Out[4];
    for (int i = Digits - 1; i >= 0; --i) {
        Out[i] = "0123456789ABCDEF"[Value & 0xF];
        Value = static_cast<uint16_t>(Value >> 4);
    }
    Platform::WriteStandardOutput(Out, static_cast<uint16_t>(Digits));
}

// About half a second at nine ticks; a tick is 55 ms.
void WaitTicks(uint16_t Ticks) {
    const uint16_t Start = Platform::ReadTickCount().Low;
    while (static_cast<uint16_t>(Platform::ReadTickCount().Low - Start) < Ticks) Platform::Idle();
}

// A decimal number of at most 65535; false for anything else.
bool ParseTicks(Base::Text Digits, uint16_t& Value) {
    if (Digits.Length == 0 || Digits.Length > 5) return false;
    uint32_t V = 0;
    for (uint16_t i = 0; i < Digits.Length; ++i) {
        if (Digits[i] < '0' || Digits[i] > '9') return false;
        V = V * 10 + (Digits[i] - '0');
    }
    if (V > 0xFFFF) return false;
    Value = static_cast<uint16_t>(V);
    return true;
}

[[noreturn]] void Usage() {
    Write("VECTORS.COM [CTRLC | HANGUP | ESC | WAIT TICKS | BREAK|ESC TICK[,TICK...] PROGRAM [ARGUMENTS]]\r\n");
    Platform::ExitProcess(2);
}

// ---- Keys pressed from the timer tick ----------------------------------------

constexpr uint8_t UserTimerVector = 0x1C;
constexpr uint8_t CtrlBreakVector = 0x1B;
constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t KeyHead = 0x1A, KeyTail = 0x1C;
constexpr uint16_t KeyBufferStart = 0x80, KeyBufferEnd = 0x82;
constexpr uint16_t BreakByte = 0x71;
constexpr uint16_t EscKeystroke = 0x011B;
constexpr uint16_t BreakKeystroke = 0x0000;

// As lcall wants a far pointer in memory: the offset first.
struct FarPointer {
    uint16_t Offset = 0, Segment = 0;
};
FarPointer OldTimer;
bool Hooked = false;
bool PressEsc = false;
constexpr uint16_t MaxKeys = 8;
uint16_t KeyAt[MaxKeys];
char Met[MaxKeys];  // P, C, S or K, as KEYS.TXT spells it out
uint16_t Keys = 0;
uint16_t Pressed = 0;
uint16_t TicksSeen = 0;
Platform::FarAddress SystemBreak;  // INT 1Bh before PROGRAM ran
bool ProgramBreakSeen = false;     // PROGRAM's own INT 1Bh seen at a tick

// The vector table itself: no DOS call may be made from a timer tick.
Platform::FarAddress VectorNow(uint8_t Number) {
    const uint16_t At = static_cast<uint16_t>(Number * 4);
    return {Dos::FarReadWord(0, static_cast<uint16_t>(At + 2)), Dos::FarReadWord(0, At)};
}

uint16_t BufferStart() {
    const uint16_t Start = Platform::ReadBiosWord(KeyBufferStart);
    return Start != 0 ? Start : 0x1E;
}
uint16_t BufferEnd() {
    const uint16_t End = Platform::ReadBiosWord(KeyBufferEnd);
    return End != 0 ? End : 0x3E;
}

// Stores a keystroke at the buffer's tail, unless the buffer is full.
void StoreKey(uint16_t Keystroke) {
    const uint16_t Tail = Platform::ReadBiosWord(KeyTail);
    uint16_t Next = static_cast<uint16_t>(Tail + 2);
    if (Next >= BufferEnd()) Next = BufferStart();
    if (Next == Platform::ReadBiosWord(KeyHead)) return;
    Dos::FarWriteWord(BiosDataSegment, Tail, Keystroke);
    Platform::WriteBiosWord(KeyTail, Next);
}

// What the BIOS keyboard handler does when Ctrl-Break is struck.
void StrikeCtrlBreak() {
    const uint16_t Start = BufferStart();
    Platform::WriteBiosWord(KeyHead, Start);
    Platform::WriteBiosWord(KeyTail, Start);
    Dos::FarWriteByte(BiosDataSegment, BreakByte,
                      static_cast<uint8_t>(Dos::FarReadByte(BiosDataSegment, BreakByte) | 0x80));
    asm volatile("int $0x1b" ::: "memory", "cc");
    StoreKey(BreakKeystroke);
}

void Unhook() {
    Dos::FarWriteWord(0, UserTimerVector * 4, OldTimer.Offset);
    Dos::FarWriteWord(0, UserTimerVector * 4 + 2, OldTimer.Segment);
    Hooked = false;
}

// Entered from the BIOS's timer interrupt, interrupts disabled throughout.
void TimerTick() {
    asm volatile("pushfw\n\tlcallw *%0" : : "m"(OldTimer) : "memory", "cc");
    ++TicksSeen;
    const bool SystemsNow = VectorNow(CtrlBreakVector) == SystemBreak;
    ProgramBreakSeen = ProgramBreakSeen || !SystemsNow;
    while (Pressed < Keys && TicksSeen >= KeyAt[Pressed]) {
        if (PressEsc) {
            StoreKey(EscKeystroke);
            Met[Pressed] = 'K';
        } else {
            Met[Pressed] = !SystemsNow ? 'P' : ProgramBreakSeen ? 'C' : 'S';
            StrikeCtrlBreak();
        }
        ++Pressed;
    }
    // Nobody hooks the user tick after us while PROGRAM runs; were one to,
    // the hook stays and the checker's listing shows it.
    if (Pressed == Keys && VectorNow(UserTimerVector) == Platform::InterruptEntry(TimerTick)) Unhook();
}

void WriteNote() {
    const Dos::Registers Created = Dos::Call(0x3C00, 0, 0, Dos::Near("KEYS.TXT"));
    if (Created.Carry()) return;
    const uint16_t Handle = Created.Ax;
    for (uint16_t i = 0; i < Keys; ++i) {
        char Line[16];
        uint16_t Length = 0;
        char Digits[5];
        uint16_t Count = 0;
        for (uint16_t V = KeyAt[i]; Count == 0 || V != 0; V = static_cast<uint16_t>(V / 10))
            Digits[Count++] = static_cast<char>('0' + V % 10);
        while (Count > 0) Line[Length++] = Digits[--Count];
        const char* Word = i >= Pressed     ? " NONE"
                           : Met[i] == 'K' ? " KEY"
                           : Met[i] == 'S' ? " SYSTEM"
                           : Met[i] == 'C' ? " COMMAND"
                                           : " PROGRAM";
        while (*Word) Line[Length++] = *Word++;
        Line[Length++] = '\r';
        Line[Length++] = '\n';
        (void)Dos::Call(0x4000, Handle, Length, Dos::Near(Line));
    }
    (void)Dos::Call(0x3E00, Handle);
}

[[noreturn]] void RunPressing(bool Esc) {
    PressEsc = Esc;
    const Base::Text List = Platform::ArgText(2);
    for (uint16_t From = 0; From < List.Length;) {
        uint16_t To = From;
        while (To < List.Length && List[To] != ',') ++To;
        if (Keys == MaxKeys || !ParseTicks(List.From(From).Head(static_cast<uint16_t>(To - From)), KeyAt[Keys])) Usage();
        if (Keys > 0 && KeyAt[Keys] < KeyAt[Keys - 1]) Usage();
        ++Keys;
        From = static_cast<uint16_t>(To + 1);
    }
    const Base::Text Program = Platform::ArgText(3);
    if (Keys == 0 || Program.Length == 0) Usage();
    // PROGRAM's own command tail: a blank, then the words after its name.
    char Tail[128];
    uint16_t TailLength = 0;
    if (Platform::ArgCount() >= 4) {
        const Base::Text First = Platform::ArgText(4);
        const Base::Text Last = Platform::ArgText(Platform::ArgCount());
        const uint16_t Span = static_cast<uint16_t>(Last.Data + Last.Length - First.Data);
        Tail[TailLength++] = ' ';
        for (uint16_t i = 0; i < Span && TailLength < sizeof Tail; ++i) Tail[TailLength++] = First.Data[i];
    }

    SystemBreak = Platform::GetVector(CtrlBreakVector);
    const Platform::FarAddress Old = Platform::GetVector(UserTimerVector);
    OldTimer = {Old.Offset, Old.Segment};
    Platform::DisableInterrupts();
    Hooked = true;
    Platform::SetVector(UserTimerVector, Platform::InterruptEntry(TimerTick));
    Platform::EnableInterrupts();
    const uint16_t Failed = Platform::RunCommand(Program, {Tail, TailLength});
    Platform::DisableInterrupts();
    if (Hooked) Unhook();
    Platform::EnableInterrupts();
    // DOS hands the child's exit code over once, before anything else.
    const uint8_t Code = Failed != 0 ? 254 : static_cast<uint8_t>(Dos::Call(0x4D00).Ax & 0xFF);
    WriteNote();
    if (Failed != 0) Write("VECTORS.COM: PROGRAM did not start\r\n");
    Platform::ExitProcess(Code);
}

}  // namespace

[[noreturn]] void ProgramEntry() {
    const Base::Text Mode = Platform::ArgText(1);
    if (Base::SameBytes(Mode, Base::Lit("ESC")) && Platform::ArgCount() == 1) {
        uint16_t Status = 0x0500;  // store a keystroke; AL comes back 0 when it fit
        asm volatile("int $0x16" : "+a"(Status) : "c"(EscKeystroke) : "memory", "cc");
        Platform::ExitProcess(0);
    }
    if (Base::SameBytes(Mode, Base::Lit("ESC"))) RunPressing(true);
    if (Base::SameBytes(Mode, Base::Lit("BREAK"))) RunPressing(false);
    if (Base::SameBytes(Mode, Base::Lit("WAIT"))) {
        uint16_t Ticks = 0;
        if (Platform::ArgCount() != 2 || !ParseTicks(Platform::ArgText(2), Ticks)) Usage();
        WaitTicks(Ticks);
        Platform::ExitProcess(0);
    }
    if (Base::SameBytes(Mode, Base::Lit("HANGUP"))) {
        // A modem sees a fall only where DTR was up, so it goes up first.
        constexpr uint16_t Com1Mcr = 0x3FC;
        Platform::PortOut(Com1Mcr, 0x03);
        WaitTicks(9);
        Platform::PortOut(Com1Mcr, 0x00);
        WaitTicks(9);
        Platform::ExitProcess(0);
    }
    if (Base::SameBytes(Mode, Base::Lit("CTRLC"))) {
        if (!ComPort::OpenPort(1, 9600, 'N', 8, 1)) Platform::ExitProcess(1);
        asm volatile("int $0x23");
        Platform::ExitProcess(0);
    }
    if (Mode.Length > 0) Usage();
    constexpr uint8_t Shown[] = {0x0B, 0x0C, 0x1B, 0x1C, 0x23, 0x24};
    for (const uint8_t Number : Shown) {
        const Platform::FarAddress V = Platform::GetVector(Number);
        WriteHex(Number, 2);
        Write("=");
        WriteHex(V.Segment, 4);
        Write(":");
        WriteHex(V.Offset, 4);
        Write(" ");
    }
    Write("IMR=");
    WriteHex(Platform::PortIn(0x21), 2);
    Write("\r\nMSR=");
    WriteHex(Platform::PortIn(0x3FE), 2);
    Write("\r\n");
    Platform::ExitProcess(0);
}
