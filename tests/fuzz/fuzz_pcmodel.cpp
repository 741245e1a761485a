// The software PC's 8250s and 8259 under any sequence of register reads and
// writes, bytes arriving, modem inputs changing and interrupts being taken,
// held after every step against what the chips' datasheets promise: a plain
// model of each register kept beside the real one, and the invariants that
// tie the interrupt lines to the registers.
//
// Three UARTs: COM1 (an 8250) and COM3 (a 16550) share IRQ 4, COM2 (an 8250)
// has IRQ 3. The input is a stream of operations, one opcode byte and its
// operands each; an interrupt handler takes one byte of the stream, when it
// runs, for what it does.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pcmodel/pc.h"
#include "platform/pcmodel/pic8259.h"
#include "platform/pcmodel/uart8250.h"

namespace {

using PcModel::ModemInputs;
using PcModel::Uart8250;


[[noreturn]] void Broken(const char* Format, unsigned A = 0, unsigned B = 0, unsigned C = 0) {
    std::fprintf(stderr, "pcmodel: ");
    std::fprintf(stderr, Format, A, B, C);
    std::fprintf(stderr, "\n");
    std::abort();
}

// ---- The 8250 as its datasheet reads -------------------------------------------

struct UartPlain {
    bool Is16550 = false;
    uint8_t Rbr = 0;
    bool DataReady = false;
    bool Overrun = false;
    bool ThrPending = false;  // THR empty, not yet acknowledged by an IIR read
    bool Stuck = false;
    uint8_t Ier = 0, Lcr = 0, Mcr = 0, Scr = 0, Dll = 0, Dlm = 0;
    bool Fifo = false;
    ModemInputs In;
    uint8_t Deltas = 0;

    bool Dlab() const { return Lcr & 0x80; }
    uint8_t Iir() const {
        uint8_t Id = 0x01;
        if ((Ier & 0x04) && Overrun) Id = 0x06;
        else if ((Ier & 0x01) && DataReady) Id = 0x04;
        else if ((Ier & 0x02) && ThrPending && !Stuck) Id = 0x02;  // a stuck THR never empties
        else if ((Ier & 0x08) && Deltas) Id = 0x00;
        return Fifo ? static_cast<uint8_t>(Id | 0xC0) : Id;
    }
    uint8_t Lsr() const {
        return static_cast<uint8_t>((DataReady ? 0x01 : 0) | (Overrun ? 0x02 : 0) | (Stuck ? 0 : 0x60));
    }
    uint8_t Msr() const {
        return static_cast<uint8_t>(Deltas | (In.Cts ? 0x10 : 0) | (In.Dsr ? 0x20 : 0) | (In.Ri ? 0x40 : 0) |
                                    (In.Dcd ? 0x80 : 0));
    }
    bool IrqLine() const { return (Iir() & 0x01) == 0 && (Mcr & 0x08); }
};

// What the line side was told, so each report can be checked as it comes.
struct Side : PcModel::LineSide {
    std::vector<uint8_t> Sent;
    int ModemChanges = 0;
    bool Dtr = false, Rts = false;
    int SettingsChanges = 0;
    uint16_t Divisor = 0;
    SerialLine::Format Frame;
    void Transmit(uint8_t Byte) override { Sent.push_back(Byte); }
    void ModemControlChanged(bool D, bool R) override {
        ++ModemChanges;
        Dtr = D;
        Rts = R;
    }
    void LineSettingsChanged(uint16_t D, const SerialLine::Format& F) override {
        ++SettingsChanges;
        Divisor = D;
        Frame = F;
    }
};

// The frame an LCR and a divisor ask for, from the datasheet's LCR table.
SerialLine::Format FrameOf(uint16_t Divisor, uint8_t Lcr) {
    static constexpr char Parities[8] = {'N', 'O', 'N', 'E', 'N', 'M', 'N', 'S'};  // bits 3 to 5
    return {Divisor ? 115200u / Divisor : 0u, static_cast<uint8_t>(5 + (Lcr & 3)), Parities[(Lcr >> 3) & 7],
            static_cast<uint8_t>(Lcr & 4 ? 2 : 1)};
}

// ---- The 8259 as the BIOS leaves it: edge triggered, fully nested -------------

struct PicPlain {
    uint8_t Mask = 0xB8, Irr = 0, Isr = 0, Lines = 0, Base = 8;
    bool ReadIsr = false;
    int Step = 0;  // initialisation words still to come: 2 ICW2, 3 ICW3, 4 ICW4
    bool NeedIcw3 = false, NeedIcw4 = false;

    static int Highest(uint8_t Bits) {
        for (int n = 0; n < 8; ++n)
            if (Bits & (1u << n)) return n;
        return -1;
    }
    int Pending() const {
        const int Irq = Highest(static_cast<uint8_t>(Irr & ~Mask));
        if (Irq < 0) return -1;
        const int Serving = Highest(Isr);
        return Serving >= 0 && Serving <= Irq ? -1 : Irq;
    }
    uint8_t Acknowledge() {
        const int Irq = Pending();
        if (Irq < 0) return static_cast<uint8_t>(Base + 7);
        Irr &= static_cast<uint8_t>(~(1u << Irq));
        Isr |= static_cast<uint8_t>(1u << Irq);
        return static_cast<uint8_t>(Base + Irq);
    }
    void Line(int Irq, bool High) {
        const uint8_t Bit = static_cast<uint8_t>(1u << Irq);
        if (High && !(Lines & Bit)) Irr |= Bit;
        if (High)
            Lines |= Bit;
        else {
            Lines &= static_cast<uint8_t>(~Bit);
            Irr &= static_cast<uint8_t>(~Bit);
        }
    }
    uint8_t Read(int Offset) const { return Offset ? Mask : (ReadIsr ? Isr : Irr); }
    void Write(int Offset, uint8_t V) {
        if (Offset) {
            if (Step == 0) {
                Mask = V;
                return;
            }
            if (Step == 2) Base = V & 0xF8;
            ++Step;
            if (Step == 3 && !NeedIcw3) ++Step;
            if (Step == 4 && !NeedIcw4) ++Step;
            if (Step > 4) Step = 0;
            return;
        }
        if (V & 0x10) {  // ICW1
            Mask = Irr = Isr = 0;
            ReadIsr = false;
            NeedIcw3 = !(V & 0x02);
            NeedIcw4 = V & 0x01;
            Step = 2;
        } else if (V & 0x08) {  // OCW3
            if (V & 0x02) ReadIsr = V & 0x01;
        } else if (V & 0x20) {  // OCW2 with an end of interrupt
            const int Irq = (V & 0x40) ? (V & 7) : Highest(Isr);
            if (Irq >= 0) Isr &= static_cast<uint8_t>(~(1u << Irq));
        }
    }
};

// ---- The machine under test and its plain twin ----------------------------------

struct Unit {
    uint16_t Base;
    uint8_t Irq;
    Uart8250 Chip;
    UartPlain Plain;
    Side Line;
};

class Bench {
public:
    Bench() : Units_{{0x3F8, 4, Uart8250(Uart8250::Kind::Ins8250), {}, {}},
                     {0x2F8, 3, Uart8250(Uart8250::Kind::Ins8250), {}, {}},
                     {0x3E8, 4, Uart8250(Uart8250::Kind::Ns16550A), {}, {}}} {
        Units_[2].Plain.Is16550 = true;
        for (Unit& U : Units_) {
            U.Chip.Connect(&U.Line);
            Pc_.AttachUart(U.Base, U.Irq, &U.Chip);
        }
        Current = this;
        Check();
    }
    ~Bench() { Current = nullptr; }

    void Run(const uint8_t* Data, size_t Size) {
        Data_ = Data;
        Size_ = Size;
        At_ = 0;
        while (At_ < Size_ && Ops_ < 4000) {
            ++Ops_;
            Operation(Byte());
            Check();
        }
    }

private:
    uint8_t Byte() { return At_ < Size_ ? Data_[At_++] : 0; }

    // A port: one of the three UARTs' eight registers, the 8259's two, or an
    // address where nothing answers.
    uint16_t PickPort(uint8_t B) {
        if (B < 24) return static_cast<uint16_t>(Units_[B / 8].Base + B % 8);
        if (B < 28) return static_cast<uint16_t>(0x20 + (B & 1));
        return static_cast<uint16_t>(0x2E8 + B % 16);
    }
    Unit* UnitAt(uint16_t Port) {
        for (Unit& U : Units_)
            if (Port >= U.Base && Port < U.Base + 8) return &U;
        return nullptr;
    }

    // ---- The processor's side ----

    uint8_t In(uint16_t Port) {
        const uint8_t Got = Pc_.In(Port);
        uint8_t Want = 0xFF;
        if (Port == 0x20 || Port == 0x21) {
            Want = Pic_.Read(Port - 0x20);
        } else if (Unit* U = UnitAt(Port)) {
            Want = ReadPlain(*U, static_cast<uint8_t>(Port - U->Base));
            Lines();
        }
        if (Got != Want) Broken("reading port %03X gave %02X; the datasheet gives %02X", Port, Got, Want);
        return Got;
    }

    uint8_t ReadPlain(Unit& U, uint8_t Offset) {
        UartPlain& P = U.Plain;
        switch (Offset) {
        case 0:
            if (P.Dlab()) return P.Dll;
            // RBR holds one byte: the last to arrive, read or not.
            P.DataReady = false;
            return P.Rbr;
        case 1: return P.Dlab() ? P.Dlm : P.Ier;
        case 2: {
            const uint8_t Id = P.Iir();
            if ((Id & 0x0F) == 0x02) P.ThrPending = false;
            return Id;
        }
        case 3: return P.Lcr;
        case 4: return P.Mcr;
        case 5: {
            const uint8_t Lsr = P.Lsr();
            P.Overrun = false;
            return Lsr;
        }
        case 6: {
            const uint8_t Msr = P.Msr();
            P.Deltas = 0;
            return Msr;
        }
        default: return P.Scr;
        }
    }

    // What a write must tell the line side.
    struct Told {
        std::vector<uint8_t> Sent;
        int Settings = 0, Modem = 0;
    };
    struct Heard {
        size_t Sent;
        int Settings, Modem;
    };
    static Heard Now(const Unit* U) {
        return U ? Heard{U->Line.Sent.size(), U->Line.SettingsChanges, U->Line.ModemChanges} : Heard{0, 0, 0};
    }

    void Out(uint16_t Port, uint8_t V) {
        Unit* U = UnitAt(Port);
        const Heard Before = Now(U);
        Pc_.Out(Port, V);
        Told T;
        Twin(Port, V, T);
        if (U) Compare(*U, Before, T);
        Lines();
    }

    // One word: two byte cycles, the low byte to Port and the high one to
    // Port + 1, which may be two chips, or one chip twice.
    void OutWord(uint16_t Port, uint16_t Word) {
        const uint16_t Next = static_cast<uint16_t>(Port + 1);
        Unit* U = UnitAt(Port);
        Unit* V = UnitAt(Next);
        const Heard BeforeU = Now(U), BeforeV = Now(V);
        Pc_.OutWord(Port, Word);
        Told TU, TV;
        Twin(Port, static_cast<uint8_t>(Word & 0xFF), TU);
        Twin(Next, static_cast<uint8_t>(Word >> 8), U == V ? TU : TV);
        if (U) Compare(*U, BeforeU, TU);
        if (V && V != U) Compare(*V, BeforeV, TV);
        Lines();
    }

    void Twin(uint16_t Port, uint8_t V, Told& T) {
        if (Port == 0x20 || Port == 0x21) return Pic_.Write(Port - 0x20, V);
        Unit* U = UnitAt(Port);
        if (!U) return;
        UartPlain& P = U->Plain;
        switch (Port - U->Base) {
        case 0:
            if (P.Dlab()) {
                P.Dll = V;
                ++T.Settings;
            } else {
                // Out at once, so THR is empty again and says so.
                T.Sent.push_back(V);
                P.ThrPending = true;
            }
            break;
        case 1:
            if (P.Dlab()) {
                P.Dlm = V;
                ++T.Settings;
            } else {
                // Enabling the THR-empty interrupt while THR is empty raises it.
                if ((V & 0x02) && !(P.Ier & 0x02)) P.ThrPending = true;
                P.Ier = V & 0x0F;
            }
            break;
        case 2:
            if (P.Is16550) P.Fifo = V & 0x01;
            break;
        case 3:
            if ((P.Lcr & 0x7F) != (V & 0x7F)) ++T.Settings;
            P.Lcr = V;
            break;
        case 4: {
            const uint8_t Old = P.Mcr;
            P.Mcr = V & 0x1F;
            if ((Old ^ P.Mcr) & 0x03) ++T.Modem;
            break;
        }
        case 7: P.Scr = V; break;
        default: break;  // LSR and MSR: factory test only
        }
    }

    void Compare(const Unit& U, const Heard& Before, const Told& T) {
        const Side& S = U.Line;
        const UartPlain& P = U.Plain;
        if (S.Sent.size() != Before.Sent + T.Sent.size() ||
            !std::equal(T.Sent.begin(), T.Sent.end(), S.Sent.begin() + static_cast<long>(Before.Sent)))
            Broken("UART %03X: the bytes sent are not the THR writes", U.Base);
        if (S.SettingsChanges != Before.Settings + T.Settings)
            Broken("UART %03X: line settings reported %u times, %u expected", U.Base, S.SettingsChanges - Before.Settings,
                   T.Settings);
        const uint16_t Divisor = static_cast<uint16_t>(P.Dlm << 8 | P.Dll);
        if (T.Settings && (S.Divisor != Divisor || !(S.Frame == FrameOf(Divisor, P.Lcr))))
            Broken("UART %03X: line settings reported as divisor %04X, or not the frame LCR %02X asks for", U.Base,
                   S.Divisor, P.Lcr);
        if (S.ModemChanges != Before.Modem + T.Modem)
            Broken("UART %03X: DTR/RTS changes reported %u times, %u expected", U.Base, S.ModemChanges - Before.Modem,
                   T.Modem);
        if (T.Modem && (S.Dtr != ((P.Mcr & 1) != 0) || S.Rts != ((P.Mcr & 2) != 0)))
            Broken("UART %03X: DTR/RTS reported wrong", U.Base);
    }

    // After a change on a line side: the machine re-reads the request lines.
    void Lines() {
        for (int Irq : {3, 4}) {
            bool High = false;
            for (const Unit& U : Units_)
                if (U.Irq == Irq && U.Plain.IrqLine()) High = true;
            Pic_.Line(Irq, High);
        }
    }

    // ---- Interrupts ----

    // The processor at an instruction boundary, as the twin sees it: IRQs
    // whose vector is the system's are ended at the 8259 by the BIOS; the
    // first whose vector is a handler of ours must be the one that runs.
    // Enabled: whether the processor took interrupts; inside a handler it
    // did, though the flag is clear by then.
    void CatchUp(bool Enabled) {
        while (Enabled && Depth_ < 16 && Pic_.Pending() >= 0) {
            if (Ours_[Pic_.Base + Pic_.Pending()]) return;
            Pic_.Acknowledge();
            Pic_.Write(0, 0x20);
        }
    }

    // The one handler of ours, on whichever vectors the stream puts it.
    static void Handler() {
        Bench& B = *Current;
        int Irq = -1;
        if (B.SoftwareInt_) {
            B.SoftwareInt_ = false;
        } else {
            B.CatchUp(true);
            Irq = B.Pic_.Pending();
            if (Irq < 0) Broken("a handler ran for an IRQ the 8259 does not have pending");
            // Only while the processor, the mask, and (for a UART's IRQ) OUT2
            // and an enabled cause allow it.
            if (B.Pic_.Mask & (1u << Irq)) Broken("IRQ %u taken while masked", Irq);
            B.Pic_.Acknowledge();
            if (Irq == 3 || Irq == 4) {
                bool Any = false;
                for (const Unit& U : B.Units_)
                    if (U.Irq == Irq && U.Chip.IrqLine()) Any = true;
                if (!Any) Broken("IRQ %u taken with no UART driving it", Irq);
            }
        }
        if (B.Pc_.InterruptFlag()) Broken("a handler entered with interrupts enabled");
        B.Check();
        ++B.Depth_;
        // What this handler does, from the stream.
        const uint8_t Does = B.Byte();
        const uint16_t Base = Irq == 3 ? 0x2F8 : (Does & 0x80 ? 0x3E8 : 0x3F8);
        if (Does & 0x01) B.In(Base + 2);
        if (Does & 0x02) B.In(Base);
        if (Does & 0x04) B.In(Base + 5);
        if (Does & 0x08) B.In(Base + 6);
        if (Does & 0x10) B.Out(Base, 0x55);
        if (Does & 0x20) {
            // Lets a higher priority through, as RxInterrupt does.
            B.Pc_.SetInterruptFlag(true);
            B.Pc_.ServiceInterrupts();
            B.CatchUp(true);
            B.Check();
            B.Pc_.SetInterruptFlag(false);
        }
        if (Does & 0x40) B.Out(0x20, 0x20);
        --B.Depth_;
        B.Check();
    }

    // A vector: one of the eight the 8259 now raises, or of the eight the
    // BIOS set it up for.
    uint8_t PickVector(uint8_t B) { return static_cast<uint8_t>((B & 0x40 ? Pic_.Base : 8) + (B & 7)); }

    void Operation(uint8_t Op) {
        switch (Op % 14) {
        case 0: In(PickPort(Byte())); break;
        case 1: {
            const uint16_t Port = PickPort(Byte());
            Out(Port, Byte());
            break;
        }
        case 2: {
            const uint16_t Port = PickPort(Byte());
            const uint8_t Low = Byte(), High = Byte();
            OutWord(Port, static_cast<uint16_t>(High << 8 | Low));
            break;
        }
        case 3: {
            Unit& U = Units_[Byte() % 3];
            const uint8_t B = Byte();
            U.Chip.Receive(B);
            Pc_.UpdateRequestLines();
            // An unread byte is overwritten, and the loss flagged.
            if (U.Plain.DataReady) U.Plain.Overrun = true;
            U.Plain.Rbr = B;
            U.Plain.DataReady = true;
            Lines();
            break;
        }
        case 4: {
            Unit& U = Units_[Byte() % 3];
            const uint8_t B = Byte();
            const ModemInputs New{(B & 1) != 0, (B & 2) != 0, (B & 4) != 0, (B & 8) != 0};
            U.Chip.SetModemInputs(New);
            Pc_.UpdateRequestLines();
            UartPlain& P = U.Plain;
            if (New.Cts != P.In.Cts) P.Deltas |= 0x01;
            if (New.Dsr != P.In.Dsr) P.Deltas |= 0x02;
            if (P.In.Ri && !New.Ri) P.Deltas |= 0x04;
            if (New.Dcd != P.In.Dcd) P.Deltas |= 0x08;
            P.In = New;
            Lines();
            break;
        }
        case 5:
            Pc_.ServiceInterrupts();
            CatchUp(Pc_.InterruptFlag());
            // Nothing of ours is left waiting at the boundary, unless the
            // processor's flag holds it off.
            if (Pc_.InterruptFlag() && Pic_.Pending() >= 0)
                Broken("IRQ %u left pending with interrupts enabled", static_cast<unsigned>(Pic_.Pending()));
            break;
        case 6: Pc_.SetInterruptFlag(Byte() & 1); break;
        case 7: {
            // The IRQs no UART drives.
            static constexpr int Free[] = {0, 1, 2, 5, 6, 7};
            const uint8_t B = Byte();
            const int Irq = Free[B % 6];
            Pc_.Pic().SetRequestLine(static_cast<uint8_t>(Irq), B & 0x80);
            Pic_.Line(Irq, B & 0x80);
            break;
        }
        case 8: {
            const uint8_t Got = Pc_.Pic().Acknowledge();
            const uint8_t Want = Pic_.Acknowledge();
            if (Got != Want) Broken("INTA gave vector %02X; the 8259 gives %02X", Got, Want);
            break;
        }
        case 9: {
            Unit& U = Units_[Byte() % 3];
            const bool Stuck = Byte() & 1;
            U.Chip.SetTransmitterStuck(Stuck);
            U.Plain.Stuck = Stuck;
            // A THR-empty cause comes and goes with it, and the IRQ line too.
            Pc_.UpdateRequestLines();
            Lines();
            break;
        }
        case 10: {
            Unit& U = Units_[Byte() % 3];
            const uint8_t B = Byte();
            const int Changes = U.Line.ModemChanges;
            U.Chip.PresetModemControl(B & 1, B & 2);
            U.Plain.Mcr = static_cast<uint8_t>((U.Plain.Mcr & ~0x03) | (B & 3));
            if (U.Line.ModemChanges != Changes) Broken("a preset of DTR/RTS reached the line side");
            Pc_.UpdateRequestLines();
            Lines();
            break;
        }
        case 11: {
            const uint8_t B = Byte();
            const uint8_t Vector = PickVector(B);
            if (B & 0x80)
                Pc_.SetVector(Vector, Pc_.EntryFor(Handler));
            else
                Pc_.SetVector(Vector, {PcModel::Pc::SystemSegment, static_cast<uint16_t>(Vector * 4)});
            Ours_[Vector] = B & 0x80;
            break;
        }
        case 12: {
            const uint8_t Vector = PickVector(Byte());
            const bool Flag = Pc_.InterruptFlag();
            SoftwareInt_ = Ours_[Vector];
            const bool Ran = Pc_.Interrupt(Vector);
            SoftwareInt_ = false;
            if (Ran != Ours_[Vector]) Broken("INT %02X ran a handler: %u, expected %u", Vector, Ran, Ours_[Vector]);
            if (Pc_.InterruptFlag() != Flag) Broken("INT did not put the interrupt flag back");
            break;
        }
        default:
            // Time passes: nothing in the chips moves by itself.
            Pc_.UpdateRequestLines();
            break;
        }
    }

    // ---- After every step: the registers, the lines, the 8259 ----

    void Check() {
        for (const Unit& U : Units_) {
            const PcModel::UartRegisters R = U.Chip.Peek();
            const UartPlain& P = U.Plain;
            // What holds whatever the history: the interrupt's identity agrees
            // with the causes the registers show and the enables in IER.
            const uint8_t Id = R.Iir & 0x0F;
            const bool Errors = (R.Lsr & 0x1E) != 0;
            if (Id != 0x00 && Id != 0x01 && Id != 0x02 && Id != 0x04 && Id != 0x06) Broken("IIR %02X names no cause", R.Iir);
            if (Id == 0x06 && !((R.Ier & 0x04) && Errors)) Broken("IIR says line status with IER %02X LSR %02X", R.Ier, R.Lsr);
            if (Id == 0x04 && !((R.Ier & 0x01) && (R.Lsr & 0x01))) Broken("IIR says received data with IER %02X LSR %02X", R.Ier, R.Lsr);
            if (Id == 0x02 && !(R.Ier & 0x02)) Broken("IIR says THR empty with IER %02X", R.Ier);
            if (Id == 0x02 && !(R.Lsr & 0x20)) Broken("IIR says THR empty while LSR %02X says it is not", R.Lsr);
            if (Id == 0x00 && !((R.Ier & 0x08) && (R.Msr & 0x0F))) Broken("IIR says modem status with IER %02X MSR %02X", R.Ier, R.Msr);
            if ((R.Ier & 0x04) && Errors && Id != 0x06) Broken("a line error with its interrupt enabled, and IIR %02X", R.Iir);
            if ((R.Ier & 0x01) && (R.Lsr & 0x01) && !((R.Ier & 0x04) && Errors) && Id != 0x04)
                Broken("received data with its interrupt enabled, and IIR %02X", R.Iir);
            if ((R.Ier & 0x08) && (R.Msr & 0x0F) && Id == 0x01) Broken("a modem change with its interrupt enabled, and IIR %02X", R.Iir);
            if ((R.Iir & 0x01) != (U.Chip.InterruptPending() ? 0 : 1)) Broken("IIR bit 0 and the INTRPT pin disagree");
            if (U.Chip.IrqLine() != (U.Chip.InterruptPending() && (R.Mcr & 0x08))) Broken("the IRQ line is not INTRPT gated by OUT2");
            if ((R.Iir & 0x30) || (!P.Is16550 && (R.Iir & 0xC0)) || ((R.Iir & 0xC0) != 0 && (R.Iir & 0xC0) != 0xC0))
                Broken("IIR %02X has bits no chip of this kind sets", R.Iir);
            if ((R.Ier & 0xF0) || (R.Mcr & 0xE0)) Broken("IER %02X or MCR %02X holds bits the chip does not have", R.Ier, R.Mcr);
            if ((R.Lsr & 0x01) != U.Chip.ReceiverHolding()) Broken("LSR data ready and the receiver disagree");
            if (R.Lsr & 0x9C) Broken("LSR %02X shows an error the line never made", R.Lsr);
            if (U.Chip.Divisor() != R.Divisor || U.Chip.Dtr() != ((R.Mcr & 1) != 0) || U.Chip.Rts() != ((R.Mcr & 2) != 0))
                Broken("the chip's own accessors disagree with its registers");
            const ModemInputs I = U.Chip.Inputs();
            if ((R.Msr >> 4) != ((I.Cts ? 1 : 0) | (I.Dsr ? 2 : 0) | (I.Ri ? 4 : 0) | (I.Dcd ? 8 : 0)))
                Broken("MSR %02X does not show the modem inputs", R.Msr);

            // And the registers exactly as the datasheet's twin has them.
            if (R.Rbr != P.Rbr || R.Ier != P.Ier || R.Iir != P.Iir() || R.Lcr != P.Lcr || R.Mcr != P.Mcr ||
                R.Lsr != P.Lsr() || R.Msr != P.Msr() || R.Scr != P.Scr || R.Divisor != (P.Dlm << 8 | P.Dll))
                Broken("UART %03X: IIR %02X LSR %02X ... differs from the datasheet's (IIR %02X)", U.Base, R.Iir, P.Iir());
            if (U.Chip.IrqLine() != P.IrqLine()) Broken("UART %03X: the IRQ line differs from the datasheet's", U.Base);
        }
        const PcModel::Pic8259& Pic = Pc_.Pic();
        if (Pic.Mask() != Pic_.Mask || Pic.Requests() != Pic_.Irr || Pic.InService() != Pic_.Isr ||
            Pic.VectorBase() != Pic_.Base)
            Broken("8259: IRR %02X ISR %02X mask %02X differ from the datasheet's", Pic.Requests(), Pic.InService(), Pic.Mask());
        if (Pic.PendingIrq() != Pic_.Pending()) Broken("8259: pending IRQ %d, expected %d", Pic.PendingIrq(), Pic_.Pending());
        // A request stands only while its line is high.
        if (Pic.Requests() & ~Pic_.Lines) Broken("8259: a request %02X on a low line (%02X)", Pic.Requests(), Pic_.Lines);
    }

    PcModel::Pc Pc_;
    Unit Units_[3];
    PicPlain Pic_;
    bool Ours_[256] = {};
    bool SoftwareInt_ = false;
    int Depth_ = 0;
    int Ops_ = 0;
    const uint8_t* Data_ = nullptr;
    size_t Size_ = 0;
    size_t At_ = 0;
    static Bench* Current;
};

Bench* Bench::Current = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    Bench B;
    B.Run(Data, Size);
    return 0;
}
