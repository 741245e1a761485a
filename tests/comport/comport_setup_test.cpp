// The serial port's set-up and its two releases at register level: which
// UART the BIOS table leads to, what reaches the divisor latch and LCR, the
// order of every access to the UART, the 8259 and the vector table, and the
// state each step leaves behind.
//
// Expected sequences name registers as the driver does, so they read like
// the driver's own steps; the state they leave is checked against datasheet
// numbers, so a wrong constant in the driver's register map still fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "harness/access_log.h"
#include "comport/comport.h"
#include "comport/uart_registers.h"
#include "harness/virtual_run.h"

namespace {

using namespace VirtualPc;
using namespace ComPort;  // the register names of the expected sequences
using Platform::FarAddress;
using PcModel::Access;
using TestSupport::RunChecked;
using namespace AccessLog;
using Kind = PcModel::Uart8250::Kind;

// Appends the parts in argument order, so a test can name each phase of an open and still compare
// the whole run of accesses as one sequence.
Sequence Join(std::initializer_list<Sequence> Parts) {
    Sequence All;
    for (const Sequence& P : Parts) All.insert(All.end(), P.begin(), P.end());
    return All;
}

// Turns the far address stored in the vector back into a function and compares that with the
// driver's handler. Bus() belongs to the running machine, so the tests call this inside the
// RunChecked body.
bool HandlerOn(uint8_t Vector) { return Bus().HandlerAt(Bus().Peek(Vector)) == &ComPort::RxInterrupt; }

// A snapshot of all 256 vectors, taken before and after a failed open so that a change to any of
// them shows, not just to the two serial ones.
std::array<FarAddress, 256> AllVectors() {
    std::array<FarAddress, 256> V;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end;
    // the cast narrows it only for the call.
    for (int n = 0; n < 256; ++n) V[n] = Bus().Peek(static_cast<uint8_t>(n));
    return V;
}

// A failed open may look, but never write.
::testing::AssertionResult OnlyReads(const Sequence& Log) {
    // Stops at the first entry that is not a port read and names it with its position. An empty
    // log passes, which matters for the cases where there is no base address to probe.
    for (size_t i = 0; i < Log.size(); ++i)
        if (Log[i].Op != Access::Kind::In)
            return ::testing::AssertionFailure() << "access " << i << " is " << ::testing::PrintToString(Log[i]);
    return ::testing::AssertionSuccess();
}

// The result points into R.Uarts, so it is valid only as long as R is. It is null when the machine
// had no UART at Base.
const PcModel::UartRegisters* UartAt(const RunResult& R, uint16_t Base) {
    for (const UartState& U : R.Uarts)
        if (U.Base == Base) return &U.Registers;
    return nullptr;
}

// Compares with zero, so it suits only machines whose UARTs started with these registers clear and
// whose test body wrote none of them. Enabling the FIFOs through FCR does not disturb it, since
// FCR is not among the registers compared.
void ExpectUntouched(const RunResult& R) {
    for (const UartState& U : R.Uarts) {
        SCOPED_TRACE("UART " + ::testing::PrintToString(U.Base));
        EXPECT_EQ(U.Registers.Ier, 0x00);
        EXPECT_EQ(U.Registers.Lcr, 0x00);
        EXPECT_EQ(U.Registers.Mcr, 0x00);
        EXPECT_EQ(U.Registers.Divisor, 0);
    }
}

// Opening a port clears one bit of this: IRQ 4 gives 0xB8 & ~0x10 = 0xA8, and IRQ 3 gives 0xB8 &
// ~0x08 = 0xB0. Both values turn up as plain numbers or as this expression in the tests below.
constexpr uint8_t BiosPicMask = 0xB8;  // IRQ 3, 4, 5 and 7 masked, as the BIOS leaves them
constexpr uint8_t LsrIdle = 0x60;      // THRE and TEMT: nothing received, nothing sending

// ---- The register map ------------------------------------------------------------------

// The sequence tables below use these names; here they are held to the
// datasheet so that the tables cannot agree with a wrong one.
TEST(ComPortRegisterMap, NamesCarryTheDatasheetNumbers) {
    struct Case {
        const char* Name;
        unsigned Driver;
        unsigned Datasheet;
    };
    // Rbr, Thr and Dll share offset 0, and Dlm shares offset 1 with Ier: the chip picks between
    // them by direction and by the DLAB bit in LCR. UartClock is the rate after the chip's own
    // division by 16, so the divisor is simply UartClock over the speed.
    const Case Cases[] = {
        {"Rbr", Rbr, 0},         {"Thr", Thr, 0},          {"Dll", Dll, 0},         {"Dlm", Dlm, 1},
        {"Ier", Ier, 1},         {"IerRxData", IerRxData, 0x01},
        {"Iir", Iir, 2},         {"IirAlwaysZero", IirAlwaysZero, 0xF8},
        {"Lcr", Lcr, 3},         {"LcrDlab", LcrDlab, 0x80}, {"LcrEightBits", LcrEightBits, 0x03},
        {"LcrSevenBits", LcrSevenBits, 0x02}, {"LcrTwoStop", LcrTwoStop, 0x04},
        {"LcrOddParity", LcrOddParity, 0x08}, {"LcrEvenParity", LcrEvenParity, 0x18},
        {"Mcr", Mcr, 4},         {"McrDtr", McrDtr, 0x01}, {"McrRts", McrRts, 0x02}, {"McrOut2", McrOut2, 0x08},
        {"Lsr", Lsr, 5},         {"LsrThre", LsrThre, 0x20},
        {"Msr", Msr, 6},         {"MsrCts", MsrCts, 0x10}, {"MsrDcd", MsrDcd, 0x80},
        {"PicCommand", PicCommand, 0x20}, {"PicEoi", PicEoi, 0x20}, {"PicMask", PicMask, 0x21},
        {"PicVectorBase", PicVectorBase, 8}, {"UartClock", UartClock, 115200},
    };
    for (const Case& C : Cases) EXPECT_EQ(C.Driver, C.Datasheet) << C.Name;
}

// ---- Choosing the port -------------------------------------------------------------------

struct UartPlace {
    uint16_t Base;
    uint8_t Irq;
};

// Ports 1 and 2 take their address from the BIOS table, and port 2 falls back to port 1 when its
// entry is 0. Ports 3 and 4 use fixed addresses that are written into the table, even if the open
// then fails. Any other number, here 0, 5 and 255, is treated as port 1. A base of 0 fails the
// open.
TEST(ComPortChoice, BiosTableGivesThePortItsIrqAndVector) {
    const std::vector<UartPlace> Com12 = {{0x3F8, 4}, {0x2F8, 3}};
    const std::vector<UartPlace> Com123 = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}};
    const std::vector<UartPlace> Com124 = {{0x3F8, 4}, {0x2F8, 3}, {0x2E8, 3}};
    struct Case {
        const char* Name;
        uint8_t Port;
        std::array<uint16_t, 4> Bios;
        std::vector<UartPlace> Uarts;
        bool Opens;
        int16_t Index;
        uint16_t Base;
        int16_t Irq;     // not checked where Base is 0
        uint8_t Vector;  // where the handler goes, when it opens
        uint8_t MaskBit;
        // The table is compared after failed opens as well, because the entry for COM3 or COM4 is
        // filled in before the presence test and is not taken back.
        std::array<uint16_t, 4> BiosAfter;
    };
    // Vector is 8 + Irq and MaskBit is 1 << Irq, so IRQ 4 goes with 0x0C and 0x10, and IRQ 3 with
    // 0x0B and 0x08. COM1 and COM3 share the first pair, COM2 and COM4 the second. Cases that do
    // not open carry 0 in both, and those zeros are not read.
    const Case Cases[] = {
        {"COM1", 1, {0x3F8, 0x2F8, 0, 0}, Com12, true, 1, 0x3F8, 4, 0x0C, 0x10, {0x3F8, 0x2F8, 0, 0}},
        {"COM2", 2, {0x3F8, 0x2F8, 0, 0}, Com12, true, 2, 0x2F8, 3, 0x0B, 0x08, {0x3F8, 0x2F8, 0, 0}},
        {"COM2 the BIOS lacks", 2, {0x3F8, 0, 0, 0}, Com12, true, 1, 0x3F8, 4, 0x0C, 0x10, {0x3F8, 0, 0, 0}},
        {"COM3", 3, {0x3F8, 0x2F8, 0, 0}, Com123, true, 3, 0x3E8, 4, 0x0C, 0x10, {0x3F8, 0x2F8, 0x3E8, 0}},
        {"COM3 over another entry", 3, {0x3F8, 0x2F8, 0x3F0, 0}, Com123, true, 3, 0x3E8, 4, 0x0C, 0x10,
         {0x3F8, 0x2F8, 0x3E8, 0}},
        {"COM3 with no UART there", 3, {0x3F8, 0x2F8, 0, 0}, Com12, false, 3, 0x3E8, 4, 0, 0, {0x3F8, 0x2F8, 0x3E8, 0}},
        {"COM4", 4, {0x3F8, 0x2F8, 0, 0}, Com124, true, 4, 0x2E8, 3, 0x0B, 0x08, {0x3F8, 0x2F8, 0, 0x2E8}},
        {"COM4 with no UART there", 4, {0x3F8, 0x2F8, 0, 0}, Com12, false, 4, 0x2E8, 3, 0, 0, {0x3F8, 0x2F8, 0, 0x2E8}},
        {"port 0", 0, {0x3F8, 0x2F8, 0, 0}, Com12, true, 1, 0x3F8, 4, 0x0C, 0x10, {0x3F8, 0x2F8, 0, 0}},
        {"port 5", 5, {0x3F8, 0x2F8, 0x3E8, 0x2E8}, Com12, true, 1, 0x3F8, 4, 0x0C, 0x10, {0x3F8, 0x2F8, 0x3E8, 0x2E8}},
        {"port 255", 255, {0x3F8, 0x2F8, 0, 0}, Com12, true, 1, 0x3F8, 4, 0x0C, 0x10, {0x3F8, 0x2F8, 0, 0}},
        {"COM1 the BIOS lacks", 1, {0, 0x2F8, 0, 0}, Com12, false, 1, 0, 0, 0, 0, {0, 0x2F8, 0, 0}},
        {"COM2 when the BIOS has neither", 2, {0, 0, 0, 0}, Com12, false, 1, 0, 0, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetBiosComPorts(C.Bios[0], C.Bios[1], C.Bios[2], C.Bios[3]);
        // A fresh Machine already has a UART, so it is removed first; otherwise the cases that
        // expect an empty address could not be set up exactly.
        M.RemoveUarts();
        for (const UartPlace& U : C.Uarts) M.AddUart(U.Base, U.Irq);
        const RunResult R = RunChecked(M, [&] {
            const auto Before = AllVectors();
            bool Opened = false;
            const Sequence Log = Recording([&] { Opened = ComPort::OpenPort(C.Port, 2400, 'N', 8, 1); });
            EXPECT_EQ(Opened, C.Opens);
            EXPECT_EQ(ComPort::PortOpen, C.Opens);
            EXPECT_EQ(ComPort::PortIndex, C.Index);
            EXPECT_EQ(ComPort::PortBase, C.Base);
            if (C.Base != 0) {
                EXPECT_EQ(ComPort::PortIrq, C.Irq);
            }
            if (C.Opens) {
                EXPECT_TRUE(HandlerOn(C.Vector));
                // The serial vector the port does not use must still hold its old address. An open
                // that hooked both would pass the handler check above but fail here.
                const uint8_t OtherSerial = C.Vector == 0x0C ? 0x0B : 0x0C;
                EXPECT_EQ(Bus().Peek(OtherSerial), Before[OtherSerial]);
            } else {
                EXPECT_TRUE(OnlyReads(Log));
                EXPECT_EQ(AllVectors(), Before);
                EXPECT_FALSE(ComPort::RxOverflow);
                EXPECT_EQ(ComPort::RxCount, 0);
                EXPECT_EQ(ComPort::RxMaxCount, 0);
            }
        });
        // to_array copies the built-in array into a std::array, so the comparison is by value and
        // a failure prints all four entries.
        EXPECT_EQ(std::to_array(R.BiosComPorts), C.BiosAfter);
        if (C.Opens) {
            EXPECT_EQ(R.PicMask, BiosPicMask & ~C.MaskBit);
            for (const UartState& U : R.Uarts) {
                SCOPED_TRACE("UART " + ::testing::PrintToString(U.Base));
                // Only the chosen UART may have its receive interrupt and OUT2 on. On a PC, OUT2
                // connects the chip to its IRQ line, so with COM1 and COM3 both on IRQ 4 a second
                // chip switched on would compete for the same line.
                EXPECT_EQ(U.Registers.Ier, U.Base == C.Base ? 0x01 : 0x00);
                EXPECT_EQ(U.Registers.Mcr & 0x08, U.Base == C.Base ? 0x08 : 0x00);
            }
        } else {
            EXPECT_EQ(R.PicMask, BiosPicMask);
            ExpectUntouched(R);
        }
    }
}

// An 8250 or 16450 reads IIR bits 3 to 7 as 0. Nothing on the bus reads 0xFF,
// and a 16550 with its FIFOs left on shows them in bits 6 and 7.
TEST(ComPortChoice, PresenceTestReadsIirOnceAndWritesNothingOnFailure) {
    struct Case {
        const char* Name;
        bool Uart;
        Kind Chip;
        bool FifosOn;
        uint16_t BiosCom1;
        bool Opens;
        Sequence Read;  // what the presence test sees, in full when it fails
    };
    // The test value is IIR & 0xF8. 0x01 gives 0 and the open goes on; 0xC1 gives 0xC0 and 0xFF
    // gives 0xF8, so both are refused. With no address in the BIOS table not even that read
    // happens, hence the empty sequence.
    const Case Cases[] = {
        {"8250", true, Kind::Ins8250, false, 0x3F8, true, {In(0x3FA, 0x01)}},
        {"16550, FIFOs off", true, Kind::Ns16550A, false, 0x3F8, true, {In(0x3FA, 0x01)}},
        {"16550, FIFOs on", true, Kind::Ns16550A, true, 0x3F8, false, {In(0x3FA, 0xC1)}},
        {"nothing at the address", false, Kind::Ins8250, false, 0x3F8, false, {In(0x3FA, 0xFF)}},
        {"no address in the BIOS", true, Kind::Ins8250, false, 0x0000, false, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetBiosComPorts(C.BiosCom1, 0, 0, 0);
        M.RemoveUarts();
        if (C.Uart) M.AddUart(0x3F8, 4, C.Chip);
        const RunResult R = RunChecked(M, [&] {
            // IIR and FCR share offset 2: a write reaches FCR, a read returns IIR. The write
            // stands outside Recording, so it does not appear in the log being compared.
            if (C.FifosOn) Platform::PortOut(0x3FA, 0x01);  // FCR: FIFO enable
            const auto Before = AllVectors();
            bool Opened = false;
            const Sequence Log = Recording([&] { Opened = ComPort::OpenPort(1, 2400, 'N', 8, 1); });
            EXPECT_EQ(Opened, C.Opens);
            if (C.Opens) {
                // front() on an empty vector is undefined, so this has to stop the body first. An
                // ASSERT leaves just the enclosing lambda; the checks after RunChecked still run.
                ASSERT_FALSE(Log.empty());
                // A successful open goes on to program the chip, so only its first access is
                // compared here; the full order is held by the sequence test further down.
                EXPECT_EQ(Log.front(), C.Read.front());
            } else {
                EXPECT_EQ(Log, C.Read);
                EXPECT_EQ(AllVectors(), Before);
                // Nothing to give back either.
                EXPECT_EQ(Recording([] { ComPort::ClosePort(); }), Sequence{});
            }
        });
        if (!C.Opens) {
            EXPECT_EQ(R.PicMask, BiosPicMask);
            ExpectUntouched(R);
        }
    }
}

// ---- Speed and framing ---------------------------------------------------------------------

TEST(ComPortSpeed, DivisorLatchHoldsTheClockOverTheSpeed) {
    struct Case {
        uint16_t Baud;
        int Dll, Dlm;
    };
    // The divisor is 115200 / Baud in whole numbers, split over two bytes: 300 gives 384 = 0x180,
    // so DLM 0x01 and DLL 0x80. Speed 1 gives 0x1C200, of which the latch keeps 0xC200. Baud has
    // 16 bits, so the fastest request, 65535, still gives 1 and not 0.
    const Case Cases[] = {
        {1200, 0x60, 0x00},  {2400, 0x30, 0x00}, {9600, 0x0C, 0x00}, {6000, 0x13, 0x00},  // 19.2 truncated
        {57600, 0x02, 0x00}, {64800, 0x01, 0x00}, {65535, 0x01, 0x00},
        {300, 0x80, 0x01},    // 384: the high byte in DLM
        {1, 0x00, 0xC2},      // 115200 has 17 bits; the latch keeps the low 16
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Baud);
        Machine M;
        const RunResult R = RunChecked(M, [&] {
            ASSERT_TRUE(ComPort::OpenPort(1, C.Baud, 'N', 8, 1));
            // Read back through the latch as any program would.
            const uint8_t Framing = Platform::PortIn(0x3FB);
            EXPECT_EQ(Framing & 0x80, 0) << "DLAB left set";
            // While DLAB is set, offsets 0 and 1 lead to the latch instead of the data and
            // interrupt enable registers. The framing read above is written back afterwards so
            // that the port ends as the driver left it.
            Platform::PortOut(0x3FB, Framing | 0x80);
            // Braces widen the byte to int, so a failure prints a number and not a character.
            EXPECT_EQ(int{Platform::PortIn(0x3F8)}, C.Dll);
            EXPECT_EQ(int{Platform::PortIn(0x3F9)}, C.Dlm);
            Platform::PortOut(0x3FB, Framing);
        });
        // Checks the chip's own state as well as the two port reads. The shift binds tighter than
        // the OR: 0x01 << 8 | 0x80 is 384.
        EXPECT_EQ(R.Uarts.at(0).Registers.Divisor, C.Dlm << 8 | C.Dll);
    }
}

TEST(ComPortSpeed, LineControlFromParityDataAndStopBits) {
    struct Case {
        char Parity;
        int16_t DataBits, StopBits;
        uint8_t Lcr;
    };
    // LCR is the OR of three choices, and parity letters count in either case. 'E', 7, 1 gives
    // 0x18 | 0x02 = 0x1A; 'o', 7, 2 gives 0x08 | 0x02 | 0x04 = 0x0E. Each argument falls back on
    // its own: 'E', 6, 0 keeps even parity but takes eight data bits and one stop bit, 0x18 | 0x03
    // = 0x1B.
    const Case Cases[] = {
        {'N', 8, 1, 0x03}, {'E', 7, 1, 0x1A}, {'o', 7, 2, 0x0E}, {'e', 8, 2, 0x1F},
        {'x', 5, 3, 0x03},  // anything else: no parity, eight bits, one stop bit
        {'O', 8, 1, 0x0B}, {'n', 7, 1, 0x02}, {'E', 6, 0, 0x1B},
    };
    for (const Case& C : Cases) {
        // std::string(1, ...) makes text from the character; std::to_string on a char would show
        // its code.
        SCOPED_TRACE(std::string(1, C.Parity) + " " + std::to_string(C.DataBits) + " " + std::to_string(C.StopBits));
        Machine M;
        const RunResult R = RunChecked(M, [&] { ASSERT_TRUE(ComPort::OpenPort(1, 2400, C.Parity, C.DataBits, C.StopBits)); });
        EXPECT_EQ(R.Uarts.at(0).Registers.Lcr, C.Lcr);
        // 48 is 115200 / 2400. The framing goes into LCR alone, so the divisor must be the same
        // whatever the parity, data and stop bits.
        EXPECT_EQ(R.Uarts.at(0).Registers.Divisor, 48) << "framing written over the latch";
    }
}

// ---- The order of set-up and release ---------------------------------------------------------

TEST(ComPortSequence, OpenPortProgramsTheUartBeforeUnmaskingAndEnabling) {
    struct Case {
        const char* Name;
        uint8_t Port;
        uint16_t Base;
        uint8_t Irq, Vector, MaskBit;
        uint16_t Baud, Latch;
        char Parity;
        int16_t DataBits;
        uint8_t Framing;
        uint8_t LcrBefore, McrBefore;  // as another program left the UART
    };
    // The first case starts from cleared registers, where a step that overwrites and one that
    // preserves look alike. The second starts from LCR 0x1F and MCR 0x03, so each read must return
    // that value and each write must carry the right bits of it.
    const Case Cases[] = {
        {"COM1 at 2400, 8N1, fresh UART", 1, 0x3F8, 4, 0x0C, 0x10, 2400, 48, 'N', 8, 0x03, 0x00, 0x00},
        {"COM4 at 9600, 7E1, UART left in use", 4, 0x2E8, 3, 0x0B, 0x08, 9600, 12, 'E', 7, 0x1A, 0x1F, 0x03},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetBiosComPorts(0x3F8, 0x2F8, 0, 0);
        M.RemoveUarts();
        M.AddUart(C.Base, C.Irq);
        RunChecked(M, [&] {
            // Offsets 3 and 4 are LCR and MCR. Both writes come before Recording, so they shape
            // the values the driver reads without joining its sequence.
            Platform::PortOut(C.Base + 3, C.LcrBefore);
            Platform::PortOut(C.Base + 4, C.McrBefore);
            const FarAddress System = Bus().Peek(C.Vector);
            const FarAddress Ours = Platform::InterruptEntry(ComPort::RxInterrupt);
            const uint16_t B = C.Base;
            const Sequence Presence = {In(B + Iir, IirNone)};
            // Interrupts are off because a handler that read offset 0 while DLAB is set would get
            // the divisor, not the received byte. The word write fills DLL and DLM at once. For
            // LCR 0x1F the steps write 0x9F, then 0x1F again, so the latch is closed before the
            // framing is set.
            const Sequence Latch = {
                Off(),
                In(B + Lcr, C.LcrBefore),
                Out(B + Lcr, C.LcrBefore | LcrDlab),
                OutWord(B + Dll, C.Latch),
                In(B + Lcr, C.LcrBefore | LcrDlab),
                Out(B + Lcr, C.LcrBefore),
                On(),
            };
            const Sequence Framing = {Off(), Out(B + Lcr, C.Framing), On()};
            // The old vector is read before it is replaced, since that value is what a release
            // must hand back. Our handler is in place before Start unmasks the IRQ; the other way
            // round, an interrupt could still reach the former owner.
            const Sequence Vector = {GetVec(C.Vector, System), SetVec(C.Vector, Ours)};
            // LCR is rewritten with DLAB clear so that offset 0 means RBR. Reading LSR and RBR
            // then drops old line errors and a stale byte before any interrupt is enabled. OUT2
            // comes last and is ORed in, so DTR and RTS stay as found: MCR 0x03 becomes 0x0B.
            const Sequence Start = {
                Off(),
                In(B + Lcr, C.Framing),
                Out(B + Lcr, C.Framing),
                In(B + Lsr, LsrIdle),
                In(B + Rbr, 0x00),
                In(PicMask, BiosPicMask),
                Out(PicMask, BiosPicMask & ~C.MaskBit),
                Out(B + Ier, IerRxData),
                In(B + Mcr, C.McrBefore),
                Out(B + Mcr, C.McrBefore | McrOut2),
                On(),
            };
            // A failed ASSERT here returns from the inner lambda only, so the comparison below
            // still runs and shows how far the open got.
            const Sequence Log = Recording([&] { ASSERT_TRUE(ComPort::OpenPort(C.Port, C.Baud, C.Parity, C.DataBits, 1)); });
            EXPECT_EQ(Log, Join({Presence, Latch, Framing, Vector, Start}));
        });
    }
}

TEST(ComPortSequence, ReleasesMaskTheIrqBeforeGivingTheVectorBack) {
    struct Case {
        const char* Name;
        uint8_t Port;
        uint16_t Base;
        uint8_t Vector, MaskBit;
        bool Full;  // ClosePort, else ReleasePort
    };
    const Case Cases[] = {
        {"ClosePort, COM1", 1, 0x3F8, 0x0C, 0x10, true},
        {"ClosePort, COM2", 2, 0x2F8, 0x0B, 0x08, true},
        {"ReleasePort, COM1", 1, 0x3F8, 0x0C, 0x10, false},
        {"ReleasePort, COM2", 2, 0x2F8, 0x0B, 0x08, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetBiosComPorts(0x3F8, 0x2F8, 0, 0);
        M.AddUart(0x2F8, 3);
        RunChecked(M, [&] {
            const FarAddress System = Bus().Peek(C.Vector);
            ASSERT_TRUE(ComPort::OpenPort(C.Port, 2400, 'N', 8, 1));
            const uint16_t B = C.Base;
            // Once the IRQ is masked at the 8259, no serial interrupt can be delivered through the
            // vector while it changes, which is why SetVec may follow On(). IER and MCR are then
            // cleared outright, so DTR and RTS fall with OUT2.
            const Sequence Close = {
                Off(),
                In(PicMask, BiosPicMask & ~C.MaskBit),
                Out(PicMask, BiosPicMask),
                Out(B + Ier, 0x00),
                Out(B + Mcr, 0x00),
                On(),
                SetVec(C.Vector, System),
            };
            // The same steps without the two UART writes: the chip keeps its receive interrupt,
            // OUT2 and modem lines, and the mask alone keeps its IRQ from the processor.
            const Sequence Release = {
                Off(),
                In(PicMask, BiosPicMask & ~C.MaskBit),
                Out(PicMask, BiosPicMask),
                On(),
                SetVec(C.Vector, System),
            };
            const Sequence Log = Recording(C.Full ? &ComPort::ClosePort : &ComPort::ReleasePort);
            EXPECT_EQ(Log, C.Full ? Close : Release);
            EXPECT_FALSE(ComPort::PortOpen);
        });
    }
}

// Either release must see that the port is not open and return before its first access. Expecting
// an empty sequence rules out even the Off() and On() pair, and a second SetVec that could
// overwrite a vector someone else has set since.
TEST(ComPortSequence, ReleaseOfAClosedPortTouchesNothing) {
    using Step = void (*)();
    struct Case {
        const char* Name;
        bool Uart;
        Step Before;
        Step Release;
    };
    const Case Cases[] = {
        {"ClosePort twice", true, [] { ComPort::OpenPort(1, 2400, 'N', 8, 1); ComPort::ClosePort(); }, &ComPort::ClosePort},
        {"ClosePort after ReleasePort", true, [] { ComPort::OpenPort(1, 2400, 'N', 8, 1); ComPort::ReleasePort(); },
         &ComPort::ClosePort},
        {"ReleasePort twice", true, [] { ComPort::OpenPort(1, 2400, 'N', 8, 1); ComPort::ReleasePort(); },
         &ComPort::ReleasePort},
        {"ReleasePort after ClosePort", true, [] { ComPort::OpenPort(1, 2400, 'N', 8, 1); ComPort::ClosePort(); },
         &ComPort::ReleasePort},
        {"ClosePort, never opened", true, [] {}, &ComPort::ClosePort},
        {"ReleasePort, never opened", true, [] {}, &ComPort::ReleasePort},
        {"ClosePort after a failed open", false, [] { ComPort::OpenPort(1, 2400, 'N', 8, 1); }, &ComPort::ClosePort},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        if (!C.Uart) M.RemoveUarts();
        RunChecked(M, [&] {
            // Runs outside Recording, so the accesses of the first open and release do not count
            // against the release under test.
            C.Before();
            EXPECT_EQ(Recording(C.Release), Sequence{});
        });
    }
}

// ---- What each step leaves ----------------------------------------------------------------------

TEST(ComPortState, UartPicAndVectorAfterOpenAndEachRelease) {
    using Step = void (*)();
    enum class Last { Open, Close, Release };
    const Step Send = [] { ComPort::SendChar('x'); };
    struct Case {
        const char* Name;
        uint8_t MaskBefore, McrBefore;
        Step WhileOpen;
        Last Then;
        uint8_t Ier, Mcr, Mask;
        bool Installed;
    };
    // The mask is changed by a single bit and not restored from a saved copy: 0x01 opens unchanged
    // because bit 4 is already clear, and closes as 0x01 | 0x10 = 0x11. Released after sending,
    // MCR is 0x0B though it began as 0x00, since sending raised DTR and RTS; after DropDtr only
    // OUT2, 0x08, is left.
    const Case Cases[] = {
        // Open: DTR and RTS as they were, OUT2 added, the receive interrupt on.
        {"open, lines down", 0xB8, 0x00, nullptr, Last::Open, 0x01, 0x08, 0xA8, true},
        {"open, DTR and RTS up", 0xB8, 0x03, nullptr, Last::Open, 0x01, 0x0B, 0xA8, true},
        {"open, DTR only", 0xB8, 0x01, nullptr, Last::Open, 0x01, 0x09, 0xA8, true},
        {"open, RTS only", 0xB8, 0x02, nullptr, Last::Open, 0x01, 0x0A, 0xA8, true},
        {"open, IRQ already unmasked", 0xA8, 0x00, nullptr, Last::Open, 0x01, 0x08, 0xA8, true},
        // Close: everything off and the IRQ masked, however it was found.
        {"closed", 0xB8, 0x03, nullptr, Last::Close, 0x00, 0x00, 0xB8, false},
        {"closed after sending", 0xB8, 0x00, Send, Last::Close, 0x00, 0x00, 0xB8, false},
        {"closed, IRQ unmasked before open", 0xA8, 0x00, nullptr, Last::Close, 0x00, 0x00, 0xB8, false},
        {"closed, other IRQs kept", 0x01, 0x00, nullptr, Last::Close, 0x00, 0x00, 0x11, false},
        // Release: the UART as it was, only the IRQ masked and the vector back.
        {"released", 0xB8, 0x03, nullptr, Last::Release, 0x01, 0x0B, 0xB8, false},
        {"released after sending", 0xB8, 0x00, Send, Last::Release, 0x01, 0x0B, 0xB8, false},
        {"released after DropDtr", 0xB8, 0x03, &ComPort::DropDtr, Last::Release, 0x01, 0x08, 0xB8, false},
        {"released, IRQ unmasked before open", 0xA8, 0x03, nullptr, Last::Release, 0x01, 0x0B, 0xB8, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetPicMask(C.MaskBefore);
        // CTS and DSR are up in every case, so the cases that send face a modem that is ready.
        M.SetModemInputs({.Cts = true, .Dsr = true, .Ri = false, .Dcd = false});
        const RunResult R = RunChecked(M, [&] {
            Platform::PortOut(0x3FC, C.McrBefore);
            const FarAddress System = Bus().Peek(0x0C);
            ASSERT_TRUE(ComPort::OpenPort(1, 2400, 'N', 8, 1));
            EXPECT_EQ(ComPort::RxHead, ComPort::RxTail) << "the ring starts empty";
            EXPECT_EQ(ComPort::RxCount, 0);
            // A null step means nothing is done between the open and the release.
            if (C.WhileOpen) C.WhileOpen();
            if (C.Then == Last::Close) ComPort::ClosePort();
            if (C.Then == Last::Release) ComPort::ReleasePort();
            EXPECT_EQ(ComPort::PortOpen, C.Then == Last::Open);
            EXPECT_EQ(HandlerOn(0x0C), C.Installed);
            if (!C.Installed) {
                EXPECT_EQ(Bus().Peek(0x0C), System);
            }
        });
        const PcModel::UartRegisters& U = R.Uarts.at(0).Registers;
        EXPECT_EQ(U.Ier, C.Ier);
        EXPECT_EQ(U.Mcr, C.Mcr);
        EXPECT_EQ(R.PicMask, C.Mask);
        // Each step that turns interrupts off must turn them on again, so the flag is set at the
        // end whichever way the case finishes.
        EXPECT_TRUE(R.InterruptFlag);
        // ModemLines can be empty, and back() on an empty vector is undefined. Where there are
        // entries, the last one must show both lines down.
        if (C.Then == Last::Close && !R.ModemLines.empty()) {
            EXPECT_FALSE(R.ModemLines.back().Dtr);
            EXPECT_FALSE(R.ModemLines.back().Rts);
        }
    }
}

// A resident program's handler was on both serial vectors before the first
// open: whatever opens in between, the last close hands back that one.
TEST(ComPortState, OpenWhileOpenClosesFirstAndKeepsTheFirstSavedVector) {
    // The two offsets differ so that a handler given back to the wrong vector is noticed.
    const FarAddress Resident0C{0x2000, 0x1234}, Resident0B{0x2000, 0x5678};
    struct Case {
        const char* Name;
        uint8_t Port;
        uint16_t Base;
        uint8_t Vector;
    };
    const Case Cases[] = {
        {"the same port again", 1, 0x3F8, 0x0C},
        {"COM2 after COM1", 2, 0x2F8, 0x0B},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetBiosComPorts(0x3F8, 0x2F8, 0, 0);
        M.AddUart(0x2F8, 3);
        const RunResult R = RunChecked(M, [&] {
            Platform::SetVector(0x0C, Resident0C);
            Platform::SetVector(0x0B, Resident0B);
            ASSERT_TRUE(ComPort::OpenPort(1, 2400, 'N', 8, 1));
            const Sequence Log = Recording([&] { ASSERT_TRUE(ComPort::OpenPort(C.Port, 9600, 'N', 8, 1)); });
            // The second open first goes through the complete close of COM1, with 0xA8 as the mask
            // IRQ 4 was left with, and only then probes the new port. Without that close,
            // reopening the same port would save our own handler as the old vector, and COM2 after
            // COM1 would leave COM1 hooked.
            const Sequence CloseFirst = {
                Off(),  In(PicMask, 0xA8), Out(PicMask, 0xB8), Out(0x3F8 + Ier, 0x00), Out(0x3F8 + Mcr, 0x00),
                On(),   SetVec(0x0C, Resident0C),
                In(C.Base + Iir, IirNone),
            };
            // Guards the iterator arithmetic below: stepping past the end of a shorter log would
            // be undefined.
            ASSERT_GE(Log.size(), CloseFirst.size());
            EXPECT_EQ(Sequence(Log.begin(), Log.begin() + static_cast<long>(CloseFirst.size())), CloseFirst);
            const FarAddress Saved = C.Vector == 0x0C ? Resident0C : Resident0B;
            EXPECT_NE(std::find(Log.begin(), Log.end(), GetVec(C.Vector, Saved)), Log.end())
                << "the vector saved is the resident one, not our own handler";
            EXPECT_TRUE(HandlerOn(C.Vector));
            ComPort::ClosePort();
            // Both vectors are checked in both cases, so a port closed on the way to the second
            // open must have had its vector returned too.
            EXPECT_EQ(Bus().Peek(0x0C), Resident0C);
            EXPECT_EQ(Bus().Peek(0x0B), Resident0B);
        });
        EXPECT_EQ(R.PicMask, BiosPicMask);
        for (const UartState& U : R.Uarts) {
            SCOPED_TRACE("UART " + ::testing::PrintToString(U.Base));
            EXPECT_EQ(U.Registers.Ier, 0x00);
            EXPECT_EQ(U.Registers.Mcr, 0x00);
        }
        // 115200 / 9600 is 12, while the first open left 48, so the value tells which of the two
        // opens programmed this UART.
        EXPECT_EQ(UartAt(R, C.Base)->Divisor, 12) << "the second open programmed its own port";
    }
}

// No divisor exists for 0: refused before anything is touched, so an open
// port stays open and receiving.
TEST(ComPortState, SpeedZeroIsRefusedWithoutTouchingAnything) {
    for (const bool OpenBefore : {false, true}) {
        SCOPED_TRACE(OpenBefore ? "port open" : "port closed");
        Machine M;
        const RunResult R = RunChecked(M, [&] {
            if (OpenBefore) {
                ASSERT_TRUE(ComPort::OpenPort(1, 2400, 'N', 8, 1));
            }
            // Starts as true so that the check for false proves the call returned it.
            bool Opened = true;
            EXPECT_EQ(Recording([&] { Opened = ComPort::OpenPort(1, 0, 'N', 8, 1); }), Sequence{});
            EXPECT_FALSE(Opened);
            EXPECT_EQ(ComPort::PortOpen, OpenBefore);
            EXPECT_EQ(HandlerOn(0x0C), OpenBefore);
        });
        const PcModel::UartRegisters& U = R.Uarts.at(0).Registers;
        EXPECT_EQ(U.Ier, OpenBefore ? 0x01 : 0x00);
        EXPECT_EQ(U.Mcr, OpenBefore ? 0x08 : 0x00);
        // 48 is the divisor of the earlier open at 2400, which the refused call must leave alone;
        // with no earlier open the latch is still 0.
        EXPECT_EQ(U.Divisor, OpenBefore ? 48 : 0);
        EXPECT_EQ(R.PicMask, OpenBefore ? 0xA8 : BiosPicMask);
    }
}

}  // namespace
