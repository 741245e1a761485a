// VECTORS.COM, the DOS tests' checker. With no argument it prints the
// vectors a run of Ringmate takes over for a while (the two serial IRQs,
// Ctrl-Break, Ctrl-C, critical error) and the 8259's mask on one line, so a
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
//                       next program to find.

#include "comport/comport.h"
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

}  // namespace

[[noreturn]] void ProgramEntry() {
    const Base::Text Mode = Platform::ArgText(1);
    if (Base::SameBytes(Mode, Base::Lit("ESC"))) {
        uint16_t Status = 0x0500;  // store a keystroke; AL comes back 0 when it fit
        asm volatile("int $0x16" : "+a"(Status) : "c"(uint16_t{0x011B}) : "memory", "cc");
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
    if (Mode.Length > 0) {
        Write("VECTORS.COM [CTRLC | HANGUP | ESC]\r\n");
        Platform::ExitProcess(2);
    }
    constexpr uint8_t Shown[] = {0x0B, 0x0C, 0x1B, 0x23, 0x24};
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
