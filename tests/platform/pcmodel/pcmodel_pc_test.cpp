// The software PC around the UARTs: the I/O bus, the 8259 and the way an IRQ
// reaches the program's handler, the BIOS data area, the vector table, and
// the record of accesses that the driver's tests read its sequences from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/pcmodel/pc.h"
#include "platform/pcmodel/uart8250.h"

namespace {

using Platform::FarAddress;
using PcModel::Access;
using PcModel::Pc;
using PcModel::Uart8250;

// Ports, offsets and bits as the driver names them, kept apart from the
// model's own tables.
constexpr uint16_t PicCommand = 0x20;
constexpr uint16_t PicMask = 0x21;
constexpr uint8_t NonSpecificEoi = 0x20;
constexpr uint16_t Com1 = 0x3F8, Com2 = 0x2F8, Com3 = 0x3E8, Com4 = 0x2E8;
constexpr uint8_t Irq3 = 3, Irq4 = 4;
constexpr uint8_t Irq3Vector = 0x0B, Irq4Vector = 0x0C;
constexpr uint8_t CtrlBreakVector = 0x1B, CtrlCVector = 0x23, CriticalErrorVector = 0x24;

constexpr uint8_t RbrThr = 0, Ier = 1, Dll = 0, Dlm = 1, Iir = 2, Lcr = 3, Mcr = 4, Lsr = 5, Scr = 7;
constexpr uint8_t LcrDlab = 0x80, Lcr8N1 = 0x03;
constexpr uint8_t IerReceive = 0x01;
constexpr uint8_t McrDtr = 0x01, McrRts = 0x02, McrOut2 = 0x08;
constexpr uint8_t LsrOverrun = 0x02;

std::string Hex(uint32_t Value, int Digits) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%0*X", Digits, static_cast<unsigned>(Value));
    return Text;
}

// What the program's handlers did, for the test to read afterwards.
struct HandlerState {
    Pc* Machine = nullptr;
    uint16_t Base[256] = {};  // the UART each vector's handler serves
    bool SendEoi = true;
    // A UART that receives a byte while this vector's handler runs with
    // interrupts enabled again, as a handler that lets others in does.
    Uart8250* RaiseDuring[256] = {};
    std::vector<std::string> Events;  // "0C<" on entry, "0C>" before the EOI
    std::vector<uint8_t> Bytes;
    std::vector<bool> FlagInside;
};
HandlerState State;

template <uint8_t Vector>
void Serve() {
    HandlerState& S = State;
    Pc& M = *S.Machine;
    S.Events.push_back(Hex(Vector, 2) + "<");
    S.FlagInside.push_back(M.InterruptFlag());
    S.Bytes.push_back(M.In(static_cast<uint16_t>(S.Base[Vector] + RbrThr)));
    if (Uart8250* Other = std::exchange(S.RaiseDuring[Vector], nullptr)) {
        M.SetInterruptFlag(true);
        Other->Receive('n');
        M.UpdateRequestLines();
        M.ServiceInterrupts();
        M.SetInterruptFlag(false);
    }
    S.Events.push_back(Hex(Vector, 2) + ">");
    if (S.SendEoi) M.Out(PicCommand, NonSpecificEoi);
}

// What the driver does to let a UART interrupt: receive interrupt on, OUT2
// on, the IRQ unmasked at the 8259.
void Arm(Pc& M, uint16_t Base, uint8_t Irq) {
    M.Out(static_cast<uint16_t>(Base + Ier), IerReceive);
    M.Out(static_cast<uint16_t>(Base + Mcr), McrDtr | McrRts | McrOut2);
    M.Out(PicMask, static_cast<uint8_t>(M.In(PicMask) & ~(1u << Irq)));
}

// A byte completes on the wire and the processor reaches its next boundary.
void Feed(Pc& M, Uart8250& Uart, uint8_t Byte) {
    Uart.Receive(Byte);
    M.UpdateRequestLines();
    M.ServiceInterrupts();
}

// A PC with COM1 on IRQ 4 and COM2 on IRQ 3, a program handler on each vector.
struct Rig {
    Rig() {
        State = HandlerState{};
        State.Machine = &Machine;
        Machine.AttachUart(Com1, Irq4, &Com1Uart);
        Machine.AttachUart(Com2, Irq3, &Com2Uart);
        State.Base[Irq4Vector] = Com1;
        State.Base[Irq3Vector] = Com2;
        SystemIrq4 = Machine.Vector(Irq4Vector);
        Machine.SetVector(Irq4Vector, Machine.EntryFor(&Serve<Irq4Vector>));
        Machine.SetVector(Irq3Vector, Machine.EntryFor(&Serve<Irq3Vector>));
    }
    ~Rig() { State.Machine = nullptr; }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Pc Machine;
    Uart8250 Com1Uart, Com2Uart;
    FarAddress SystemIrq4;
};

class PcModelInterrupts : public ::testing::Test, public Rig {};

using Strings = std::vector<std::string>;

TEST(PcModelBus, PortsWithNoUartReadFloatingHigh) {
    Pc Bare;
    for (uint16_t Port : {Com1 + Iir, Com2 + Iir, Com3 + Iir, Com4 + Iir, Com1 + Lsr, Com4 + Scr}) {
        SCOPED_TRACE(Hex(Port, 3));
        EXPECT_EQ(Bare.In(static_cast<uint16_t>(Port)), 0xFF);
    }

    Pc Machine;
    Uart8250 Uart;
    Machine.AttachUart(Com1, Irq4, &Uart);
    struct Case {
        uint16_t Port;
        uint8_t Value;
    };
    const Case Cases[] = {
        {Com1 + Iir, 0x01},   // the UART: nothing pending
        {Com1 + Lsr, 0x60},   // the UART: transmitter empty
        {Com1 - 1, 0xFF},     // just below its eight registers
        {Com1 + 8, 0xFF},     // just above
        {Com2 + Iir, 0xFF},
        {Com3 + Iir, 0xFF},
        {Com4 + Iir, 0xFF},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(Hex(C.Port, 3));
        EXPECT_EQ(Machine.In(C.Port), C.Value);
    }
    // A write to a port nobody decodes reaches no UART either.
    Machine.Out(Com3 + Scr, 0x5A);
    Machine.Out(Com1 + 8 + Scr, 0xA5);
    EXPECT_EQ(Uart.Read(Scr), 0x00);
    Machine.Out(Com1 + Scr, 0x3C);
    EXPECT_EQ(Uart.Read(Scr), 0x3C);
}

TEST(Pic8259Model, MaskRegisterAtPort21) {
    Pc Machine;
    // The BIOS leaves the serial IRQs masked: the driver has to unmask its own.
    EXPECT_NE(Machine.In(PicMask) & (1u << Irq3), 0u);
    EXPECT_NE(Machine.In(PicMask) & (1u << Irq4), 0u);
    for (uint8_t Mask : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0xA5}, uint8_t{0x5A}, uint8_t{0xEF}, uint8_t{0xB8}}) {
        SCOPED_TRACE(Hex(Mask, 2));
        Machine.Out(PicMask, Mask);
        EXPECT_EQ(Machine.In(PicMask), Mask);
        EXPECT_EQ(Machine.Pic().Mask(), Mask);
    }
}

TEST(PcModelGating, ReceivedByteInterruptWaitsForEachOfItsConditions) {
    using Action = void (*)(Rig&);
    struct Case {
        const char* Name;
        Action Block;    // after arming, before the byte; none: nothing in the way
        Action Release;  // what lets the waiting byte's interrupt through
    };
    const Case Cases[] = {
        {"nothing blocks", nullptr, nullptr},
        {"IRQ 4 masked",
         [](Rig& R) { R.Machine.Out(PicMask, static_cast<uint8_t>(R.Machine.In(PicMask) | (1u << Irq4))); },
         [](Rig& R) { R.Machine.Out(PicMask, static_cast<uint8_t>(R.Machine.In(PicMask) & ~(1u << Irq4))); }},
        {"interrupt flag clear", [](Rig& R) { R.Machine.SetInterruptFlag(false); },
         [](Rig& R) { R.Machine.SetInterruptFlag(true); }},
        {"OUT2 clear", [](Rig& R) { R.Machine.Out(Com1 + Mcr, McrDtr | McrRts); },
         [](Rig& R) { R.Machine.Out(Com1 + Mcr, McrDtr | McrRts | McrOut2); }},
        {"IER receive clear", [](Rig& R) { R.Machine.Out(Com1 + Ier, 0x00); },
         [](Rig& R) { R.Machine.Out(Com1 + Ier, IerReceive); }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R;
        Arm(R.Machine, Com1, Irq4);
        if (C.Block) C.Block(R);
        Feed(R.Machine, R.Com1Uart, 'A');
        if (C.Block) {
            EXPECT_TRUE(State.Events.empty());
            C.Release(R);
            R.Machine.ServiceInterrupts();
        }
        EXPECT_EQ(State.Events, (Strings{"0C<", "0C>"}));
        EXPECT_EQ(State.Bytes, std::vector<uint8_t>{'A'});
        EXPECT_EQ(R.Machine.Pic().InService(), 0);
    }
}

TEST(PcModelGating, EachComPortRaisesItsIrqPlusEight) {
    struct Case {
        const char* Name;
        uint16_t Base;
        uint8_t Irq;
        const char* Vector;
    };
    const Case Cases[] = {
        {"COM1", Com1, Irq4, "0C"},
        {"COM2", Com2, Irq3, "0B"},
        {"COM3", Com3, Irq4, "0C"},
        {"COM4", Com4, Irq3, "0B"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Pc Machine;
        Uart8250 Uart;
        State = HandlerState{};
        State.Machine = &Machine;
        State.Base[Irq3Vector] = State.Base[Irq4Vector] = C.Base;
        Machine.AttachUart(C.Base, C.Irq, &Uart);
        Machine.SetVector(Irq3Vector, Machine.EntryFor(&Serve<Irq3Vector>));
        Machine.SetVector(Irq4Vector, Machine.EntryFor(&Serve<Irq4Vector>));
        Arm(Machine, C.Base, C.Irq);
        Feed(Machine, Uart, 'c');
        EXPECT_EQ(State.Events, (Strings{std::string(C.Vector) + "<", std::string(C.Vector) + ">"}));
        EXPECT_EQ(State.Bytes, std::vector<uint8_t>{'c'});
        State.Machine = nullptr;
    }
}

TEST_F(PcModelInterrupts, WithNoProgramHandlerTheInterruptIsEndedForIt) {
    Machine.SetVector(Irq4Vector, SystemIrq4);
    Arm(Machine, Com1, Irq4);
    Feed(Machine, Com1Uart, 'a');
    EXPECT_TRUE(State.Events.empty());
    EXPECT_EQ(Machine.Pic().InService(), 0);

    // IRQ 4 is free again: once the program hooks it, the next byte arrives.
    Machine.In(Com1 + RbrThr);
    Machine.SetVector(Irq4Vector, Machine.EntryFor(&Serve<Irq4Vector>));
    Feed(Machine, Com1Uart, 'b');
    EXPECT_EQ(State.Bytes, std::vector<uint8_t>{'b'});
}

TEST_F(PcModelInterrupts, AnInterruptStaysInServiceUntilItsEoi) {
    State.SendEoi = false;
    Arm(Machine, Com1, Irq4);
    Feed(Machine, Com1Uart, '1');
    EXPECT_EQ(State.Bytes, std::vector<uint8_t>{'1'});
    EXPECT_EQ(Machine.Pic().InService(), 1u << Irq4);

    Feed(Machine, Com1Uart, '2');
    Machine.ServiceInterrupts();
    EXPECT_EQ(State.Bytes, std::vector<uint8_t>{'1'});  // IRQ 4 still in service

    State.SendEoi = true;
    Machine.Out(PicCommand, NonSpecificEoi);  // the EOI the first handler forgot
    Machine.ServiceInterrupts();
    EXPECT_EQ(State.Bytes, (std::vector<uint8_t>{'1', '2'}));
    EXPECT_EQ(Machine.Pic().InService(), 0);
}

TEST_F(PcModelInterrupts, AHandlerThatReadsAndEndsGetsOneCallPerByte) {
    Arm(Machine, Com1, Irq4);
    const std::vector<uint8_t> Sent{'A', 'T', 'Z', '\r', '\n', 0x00, 0xFF};
    for (uint8_t Byte : Sent) Feed(Machine, Com1Uart, Byte);
    EXPECT_EQ(State.Bytes, Sent);
    EXPECT_EQ(State.Events.size(), 2 * Sent.size());
    EXPECT_EQ(Machine.Pic().InService(), 0);
    EXPECT_EQ(Machine.In(Com1 + Lsr) & LsrOverrun, 0);
}

TEST_F(PcModelInterrupts, InterruptFlagIsClearInsideAHandlerAndPutBackAfter) {
    Arm(Machine, Com1, Irq4);
    Feed(Machine, Com1Uart, 'i');
    EXPECT_EQ(State.FlagInside, std::vector<bool>{false});
    EXPECT_TRUE(Machine.InterruptFlag());

    // An INT instruction puts back whatever the flag was, clear included.
    for (bool Before : {false, true}) {
        SCOPED_TRACE(Before);
        State.FlagInside.clear();
        Machine.SetInterruptFlag(Before);
        EXPECT_TRUE(Machine.Interrupt(Irq4Vector));
        EXPECT_EQ(State.FlagInside, std::vector<bool>{false});
        EXPECT_EQ(Machine.InterruptFlag(), Before);
    }
    EXPECT_FALSE(Machine.Interrupt(0x10));  // the system's vector runs no program code
}

TEST(PcModelGating, LowerIrqNumberTakesPriorityWhenNesting) {
    struct Case {
        const char* Name;
        bool Com1First;  // else COM2's byte comes first
        Strings Events;
    };
    const Case Cases[] = {
        {"IRQ 3 interrupts IRQ 4's handler", true, {"0C<", "0B<", "0B>", "0C>"}},
        {"IRQ 4 waits for IRQ 3's EOI", false, {"0B<", "0B>", "0C<", "0C>"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rig R;
        Arm(R.Machine, Com1, Irq4);
        Arm(R.Machine, Com2, Irq3);
        if (C.Com1First) {
            State.RaiseDuring[Irq4Vector] = &R.Com2Uart;
            Feed(R.Machine, R.Com1Uart, 'f');
        } else {
            State.RaiseDuring[Irq3Vector] = &R.Com1Uart;
            Feed(R.Machine, R.Com2Uart, 'f');
        }
        EXPECT_EQ(State.Events, C.Events);
        EXPECT_EQ(R.Machine.Pic().InService(), 0);
        EXPECT_TRUE(R.Machine.InterruptFlag());
    }
}

TEST(PcModelBios, ComPortWordsAreLittleEndian) {
    Pc Machine;
    const uint16_t Bases[] = {Com1, Com2, Com3, Com4};
    for (uint16_t N = 0; N < 4; ++N) Machine.SetBiosWord(static_cast<uint16_t>(N * 2), Bases[N]);
    for (uint16_t N = 0; N < 4; ++N) {
        SCOPED_TRACE(N);
        EXPECT_EQ(Machine.BiosWord(static_cast<uint16_t>(N * 2)), Bases[N]);
    }
    // Read across the word boundaries, the low byte sits at the lower offset.
    EXPECT_EQ(Machine.BiosWord(1), 0xF803);
    EXPECT_EQ(Machine.BiosWord(3), 0xE802);
    EXPECT_EQ(Machine.BiosWord(5), 0xE803);
    // Removing one port's entry leaves its neighbours whole.
    Machine.SetBiosWord(4, 0);
    EXPECT_EQ(Machine.BiosWord(2), Com2);
    EXPECT_EQ(Machine.BiosWord(4), 0);
    EXPECT_EQ(Machine.BiosWord(6), Com4);
}

TEST(PcModelVectors, TableAndProgramEntries) {
    Pc Machine;
    for (int N = 0; N < 256; ++N) {
        SCOPED_TRACE(N);
        EXPECT_EQ(Machine.HandlerAt(Machine.Peek(static_cast<uint8_t>(N))), nullptr);
    }
    const FarAddress Four = Machine.EntryFor(&Serve<Irq4Vector>);
    const FarAddress Three = Machine.EntryFor(&Serve<Irq3Vector>);
    EXPECT_EQ(Machine.EntryFor(&Serve<Irq4Vector>), Four);
    EXPECT_NE(Four, Three);
    EXPECT_EQ(Machine.HandlerAt(Four), &Serve<Irq4Vector>);
    EXPECT_EQ(Machine.HandlerAt(Three), &Serve<Irq3Vector>);
    // The same offset in the system's segment is not the program's code.
    EXPECT_EQ(Machine.HandlerAt({Pc::SystemSegment, Four.Offset}), nullptr);

    struct Case {
        uint8_t Number;
        FarAddress Address;
    };
    const Case Cases[] = {
        {Irq4Vector, Four}, {Irq3Vector, Three}, {CtrlBreakVector, Four}, {0x00, {0x1234, 0x5678}}, {0xFF, {0, 0}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(int{C.Number});
        FarAddress Before[256];
        for (int N = 0; N < 256; ++N) Before[N] = Machine.Peek(static_cast<uint8_t>(N));
        Machine.SetVector(C.Number, C.Address);
        EXPECT_EQ(Machine.Vector(C.Number), C.Address);
        for (int N = 0; N < 256; ++N) {
            if (N == C.Number) continue;
            EXPECT_EQ(Machine.Peek(static_cast<uint8_t>(N)), Before[N]) << N;
        }
    }
}

TEST(PcModelVectors, ProcessVectorsComeBackButTheIrqVectorDoesNot) {
    Pc Machine;
    const FarAddress Entry = Machine.EntryFor(&Serve<Irq4Vector>);
    struct Case {
        uint8_t Number;
        bool Restored;
    };
    const Case Cases[] = {
        {CtrlBreakVector, true}, {CtrlCVector, true}, {CriticalErrorVector, true},
        {Irq4Vector, false},  // the driver unhooks its IRQ itself
        {Irq3Vector, false},
    };
    // What stood there when the process started, not what the PC was built with.
    for (const Case& C : Cases) Machine.SetVector(C.Number, {0x2000, C.Number});
    Machine.SaveProcessVectors();
    for (const Case& C : Cases) Machine.SetVector(C.Number, Entry);
    Machine.RestoreProcessVectors();
    for (const Case& C : Cases) {
        SCOPED_TRACE(int{C.Number});
        const FarAddress Started{0x2000, C.Number};
        EXPECT_EQ(Machine.Peek(C.Number), C.Restored ? Started : Entry);
    }
}

TEST(PcModelVectors, SwappingTwiceGivesTheProgramItsVectorsBack) {
    Pc Machine;
    const FarAddress System1B = Machine.Peek(CtrlBreakVector), System23 = Machine.Peek(CtrlCVector);
    Machine.SaveProcessVectors();
    Machine.SetVector(CtrlBreakVector, Machine.EntryFor(&Serve<CtrlBreakVector>));
    Machine.SetVector(CtrlCVector, Machine.EntryFor(&Serve<CtrlCVector>));
    Machine.SetVector(Irq4Vector, Machine.EntryFor(&Serve<Irq4Vector>));
    FarAddress Program[256];
    for (int N = 0; N < 256; ++N) Program[N] = Machine.Peek(static_cast<uint8_t>(N));

    // A child runs under the system's Ctrl-Break and Ctrl-C; the IRQ stays hooked.
    Machine.SwapProcessVectors();
    EXPECT_EQ(Machine.Peek(CtrlBreakVector), System1B);
    EXPECT_EQ(Machine.Peek(CtrlCVector), System23);
    EXPECT_EQ(Machine.Peek(Irq4Vector), Program[Irq4Vector]);

    Machine.SwapProcessVectors();
    for (int N = 0; N < 256; ++N) EXPECT_EQ(Machine.Peek(static_cast<uint8_t>(N)), Program[N]) << N;
}

std::string Describe(const Access& A) {
    switch (A.Op) {
    case Access::Kind::In: return "in " + Hex(A.Port, 3) + "=" + Hex(A.Value, 2);
    case Access::Kind::Out: return "out " + Hex(A.Port, 3) + "=" + Hex(A.Value, 2);
    case Access::Kind::OutWord: return "outw " + Hex(A.Port, 3) + "=" + Hex(A.Value, 4);
    case Access::Kind::InterruptsOff: return "cli";
    case Access::Kind::InterruptsOn: return "sti";
    case Access::Kind::GetVector: return "getvect " + Hex(A.Port, 2) + "=" + Hex(A.Value, 8);
    case Access::Kind::SetVector: return "setvect " + Hex(A.Port, 2) + "=" + Hex(A.Value, 8);
    }
    return "?";
}

Strings Describe(const std::vector<Access>& Log) {
    Strings Lines;
    for (const Access& A : Log) Lines.push_back(Describe(A));
    return Lines;
}

// The far end of a line, keeping only the speeds the UART was set to.
class DivisorLine : public PcModel::LineSide {
public:
    void Transmit(uint8_t) override {}
    void ModemControlChanged(bool, bool) override {}
    void LineSettingsChanged(uint16_t Divisor, const SerialLine::Format&) override { Divisors.push_back(Divisor); }
    std::vector<uint16_t> Divisors;
};

TEST(PcModelRecorder, LogsEachOperationInOrderAndAWordOnce) {
    Pc Machine;
    Uart8250 Uart;
    DivisorLine Line;
    Uart.Connect(&Line);
    Machine.AttachUart(Com1, Irq4, &Uart);
    Machine.Out(Com1 + Scr, 0x11);
    Machine.StartRecording();
    Machine.Out(Com1 + Scr, 0x22);
    Machine.StartRecording();  // starting again forgets what came before

    const FarAddress Entry = Machine.EntryFor(&Serve<Irq4Vector>);
    Machine.SetInterruptFlag(false);
    const FarAddress Old = Machine.Vector(Irq4Vector);
    Machine.SetVector(Irq4Vector, Entry);
    Machine.SetInterruptFlag(true);
    Machine.Out(Com1 + Lcr, LcrDlab | Lcr8N1);
    Line.Divisors.clear();
    Machine.OutWord(Com1 + Dll, 0x1234);
    const std::vector<uint16_t> Divisors = Line.Divisors;
    Machine.Out(Com1 + Lcr, Lcr8N1);
    Machine.In(Com1 + Lsr);
    Machine.StopRecording();
    Machine.In(Com1 + Lsr);

    const auto Far = [](FarAddress A) { return Hex(A.Segment, 4) + Hex(A.Offset, 4); };
    EXPECT_EQ(Describe(Machine.Recorded()), (Strings{
                                                 "cli",
                                                 "getvect 0C=" + Far(Old),
                                                 "setvect 0C=" + Far(Entry),
                                                 "sti",
                                                 "out 3FB=83",
                                                 "outw 3F8=1234",
                                                 "out 3FB=03",
                                                 "in 3FD=60",
                                             }));
    // The word's two byte cycles: low byte to DLL first, then high byte to DLM.
    EXPECT_EQ(Divisors, (std::vector<uint16_t>{0x0034, 0x1234}));
    EXPECT_EQ(Uart.Divisor(), 0x1234);
    Machine.Out(Com1 + Lcr, LcrDlab | Lcr8N1);
    EXPECT_EQ(Machine.In(Com1 + Dll), 0x34);
    EXPECT_EQ(Machine.In(Com1 + Dlm), 0x12);
}

}  // namespace
