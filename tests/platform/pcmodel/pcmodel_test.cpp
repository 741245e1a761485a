// The software 8250 register by register: what the serial driver reads and
// writes on a PC, and what it must see back for its decisions to be right.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/pcmodel/uart8250.h"

namespace {

using PcModel::ModemInputs;
using PcModel::Uart8250;

// The register map as the driver sees it, named here and nowhere shared with
// the model: a constant wrong in both places would let both agree.
constexpr uint8_t RbrThr = 0;  // DLAB clear
constexpr uint8_t Ier = 1;     // DLAB clear
constexpr uint8_t Dll = 0;     // DLAB set
constexpr uint8_t Dlm = 1;     // DLAB set
constexpr uint8_t IirFcr = 2;
constexpr uint8_t Lcr = 3;
constexpr uint8_t Mcr = 4;
constexpr uint8_t Lsr = 5;
constexpr uint8_t Msr = 6;
constexpr uint8_t Scr = 7;

constexpr uint8_t LcrDlab = 0x80;
constexpr uint8_t Lcr8N1 = 0x03;
constexpr uint8_t IerReceive = 0x01;
constexpr uint8_t IirNothing = 0x01;
constexpr uint8_t IirReceived = 0x04;
constexpr uint8_t IirFifos = 0xC0;
constexpr uint8_t FcrEnable = 0x01;
constexpr uint8_t McrDtr = 0x01, McrRts = 0x02, McrOut1 = 0x04, McrOut2 = 0x08, McrLoop = 0x10;
constexpr uint8_t LsrDataReady = 0x01, LsrOverrun = 0x02, LsrThre = 0x20, LsrTemt = 0x40;
constexpr uint8_t MsrDcts = 0x01, MsrDdsr = 0x02, MsrTeri = 0x04, MsrDdcd = 0x08;
constexpr uint8_t MsrCts = 0x10, MsrDsr = 0x20, MsrRi = 0x40, MsrDcd = 0x80;

// The far end of the wire, keeping everything the UART hands to it.
class RecordingLine : public PcModel::LineSide {
public:
    void Transmit(uint8_t Byte) override { Sent.push_back(Byte); }
    void ModemControlChanged(bool Dtr, bool Rts) override { Controls.emplace_back(Dtr, Rts); }
    void LineSettingsChanged(uint16_t Divisor, const SerialLine::Format& Frame) override {
        Settings.emplace_back(Divisor, Frame);
    }

    std::vector<uint8_t> Sent;
    std::vector<std::pair<bool, bool>> Controls;  // DTR, RTS
    std::vector<std::pair<uint16_t, SerialLine::Format>> Settings;
};

class Uart8250Model : public ::testing::Test {
protected:
    void SetUp() override { Uart.Connect(&Line); }

    Uart8250 Uart;
    RecordingLine Line;
};

TEST_F(Uart8250Model, DlabTurnsOffsetsZeroAndOneIntoTheDivisorLatch) {
    Uart.Write(Ier, IerReceive);
    Uart.Receive('R');

    Uart.Write(Lcr, LcrDlab | Lcr8N1);
    Uart.Write(Dll, 0x34);
    Uart.Write(Dlm, 0x12);
    // Reading back through the latch: a driver saving the old speed reads here.
    EXPECT_EQ(Uart.Read(Dll), 0x34);
    EXPECT_EQ(Uart.Read(Dlm), 0x12);
    EXPECT_EQ(Uart.Divisor(), 0x1234);
    // Setting the speed sends nothing and takes no received byte.
    EXPECT_TRUE(Line.Sent.empty());
    EXPECT_TRUE(Uart.ReceiverHolding());
    ASSERT_FALSE(Line.Settings.empty());
    EXPECT_EQ(Line.Settings.back().first, 0x1234);
    EXPECT_EQ(Line.Settings.back().second, (SerialLine::Format{115200 / 0x1234, 8, 'N', 1}));

    Uart.Write(Lcr, Lcr8N1);
    // The same offsets are RBR/THR and IER again, and the DLM write left IER alone.
    EXPECT_EQ(Uart.Read(Ier), IerReceive);
    EXPECT_EQ(Uart.Read(RbrThr), 'R');
    EXPECT_FALSE(Uart.ReceiverHolding());
    Uart.Write(RbrThr, 'T');
    Uart.Write(Ier, 0x00);
    EXPECT_EQ(Line.Sent, std::vector<uint8_t>{'T'});

    // Nor did the THR and IER writes reach the latch.
    Uart.Write(Lcr, LcrDlab | Lcr8N1);
    EXPECT_EQ(Uart.Read(Dll), 0x34);
    EXPECT_EQ(Uart.Read(Dlm), 0x12);
}

// The line side gets the frame LCR asks for, decoded by the model: word
// length, stop bits, and parity with its stick bit.
TEST_F(Uart8250Model, TheLineSideGetsTheFrameLcrAsksFor) {
    struct Row {
        uint8_t Lcr;
        uint16_t Divisor;
        SerialLine::Format Frame;
    };
    const Row Rows[] = {
        {0x03, 12, {9600, 8, 'N', 1}},   {0x02, 96, {1200, 7, 'N', 1}},   {0x00, 1, {115200, 5, 'N', 1}},
        {0x01, 3, {38400, 6, 'N', 1}},   {0x07, 12, {9600, 8, 'N', 2}},   {0x04, 12, {9600, 5, 'N', 2}},
        {0x0B, 12, {9600, 8, 'O', 1}},   {0x1A, 12, {9600, 7, 'E', 1}},   {0x2B, 12, {9600, 8, 'M', 1}},
        {0x3B, 12, {9600, 8, 'S', 1}},   {0x5B, 12, {9600, 8, 'E', 1}},   {0x23, 12, {9600, 8, 'N', 1}},
    };
    for (const Row& R : Rows) {
        Uart.Write(Lcr, LcrDlab);
        Uart.Write(Dll, static_cast<uint8_t>(R.Divisor & 0xFF));
        Uart.Write(Dlm, static_cast<uint8_t>(R.Divisor >> 8));
        Uart.Write(Lcr, R.Lcr);
        ASSERT_FALSE(Line.Settings.empty());
        EXPECT_EQ(Line.Settings.back().first, R.Divisor) << "LCR " << int{R.Lcr};
        EXPECT_EQ(Line.Settings.back().second, R.Frame) << "LCR " << int{R.Lcr};
        EXPECT_EQ(Uart.Frame(), R.Frame) << "LCR " << int{R.Lcr};
    }
    // A divisor of 0, on the way to a new value, has no speed.
    Uart.Write(Lcr, LcrDlab);
    Uart.Write(Dll, 0);
    Uart.Write(Dlm, 0);
    EXPECT_EQ(Line.Settings.back().first, 0);
    EXPECT_EQ(Line.Settings.back().second.Baud, 0u);
}

TEST_F(Uart8250Model, ThrBytesGoToTheLineInOrder) {
    for (uint8_t Byte : {uint8_t{'A'}, uint8_t{'T'}, uint8_t{'\r'}, uint8_t{0x00}, uint8_t{0xFF}})
        Uart.Write(RbrThr, Byte);
    EXPECT_EQ(Line.Sent, (std::vector<uint8_t>{'A', 'T', '\r', 0x00, 0xFF}));
}

TEST_F(Uart8250Model, DtrAndRtsChangesReachTheLineOncePerChange) {
    struct Step {
        uint8_t Mcr;
        bool Reported;
        bool Dtr, Rts;
    };
    const Step Steps[] = {
        {McrDtr, true, true, false},
        {McrDtr, false, {}, {}},  // the same value again is no change
        {McrDtr | McrRts, true, true, true},
        {McrDtr | McrRts | McrOut2, false, {}, {}},  // OUT2 is not a line to the modem
        {McrDtr | McrRts | McrOut1 | McrOut2, false, {}, {}},
        {McrRts | McrOut2, true, false, true},
        {0x00, true, false, false},
        {0x00, false, {}, {}},
    };
    for (const Step& S : Steps) {
        SCOPED_TRACE(testing::Message() << "MCR=0x" << std::hex << int{S.Mcr});
        const size_t Before = Line.Controls.size();
        Uart.Write(Mcr, S.Mcr);
        ASSERT_EQ(Line.Controls.size(), Before + (S.Reported ? 1 : 0));
        if (S.Reported) {
            EXPECT_EQ(Line.Controls.back(), std::make_pair(S.Dtr, S.Rts));
        }
        EXPECT_EQ(Uart.Dtr(), (S.Mcr & McrDtr) != 0);
        EXPECT_EQ(Uart.Rts(), (S.Mcr & McrRts) != 0);
    }
}

TEST_F(Uart8250Model, McrKeepsItsLowFiveBitsAndScratchKeepsAll) {
    Uart.Write(Mcr, 0xFF);
    EXPECT_EQ(Uart.Read(Mcr), McrDtr | McrRts | McrOut1 | McrOut2 | McrLoop);
    Uart.Write(Mcr, 0xE8);
    EXPECT_EQ(Uart.Read(Mcr), McrOut2);

    // Probing for a UART writes patterns to SCR and reads them back; DLAB
    // has no say over offset 7.
    for (uint8_t Pattern : {uint8_t{0x55}, uint8_t{0xAA}, uint8_t{0x00}, uint8_t{0xFF}}) {
        SCOPED_TRACE(int{Pattern});
        Uart.Write(Lcr, LcrDlab);
        Uart.Write(Scr, Pattern);
        Uart.Write(Lcr, Lcr8N1);
        EXPECT_EQ(Uart.Read(Scr), Pattern);
    }
    EXPECT_TRUE(Line.Sent.empty());
}

TEST_F(Uart8250Model, IirNamesAReceivedByteOnlyWhileItIsEnabledAndUnread) {
    EXPECT_EQ(Uart.Read(IirFcr), IirNothing);
    Uart.Write(Ier, IerReceive);
    EXPECT_EQ(Uart.Read(IirFcr), IirNothing);  // enabled, nothing arrived

    Uart.Write(Ier, 0x00);
    Uart.Receive('x');
    EXPECT_EQ(Uart.Read(IirFcr), IirNothing);  // arrived, not enabled
    Uart.Write(Ier, IerReceive);
    EXPECT_EQ(Uart.Read(IirFcr), IirReceived);
    EXPECT_EQ(Uart.Read(IirFcr), IirReceived);  // reading IIR does not take the byte

    EXPECT_EQ(Uart.Read(RbrThr), 'x');
    EXPECT_EQ(Uart.Read(IirFcr), IirNothing);
}

TEST_F(Uart8250Model, OneByteHeldUntilReadAndASecondOverrunsIt) {
    EXPECT_EQ(Uart.Read(Lsr) & LsrDataReady, 0);
    Uart.Receive('1');
    EXPECT_EQ(Uart.Read(Lsr), LsrDataReady | LsrThre | LsrTemt);
    EXPECT_EQ(Uart.Read(Lsr), LsrDataReady | LsrThre | LsrTemt);  // LSR does not take it
    EXPECT_EQ(Uart.Read(RbrThr), '1');
    EXPECT_EQ(Uart.Read(Lsr), LsrThre | LsrTemt);

    Uart.Receive('2');
    Uart.Receive('3');  // before '2' was read: '2' is lost
    EXPECT_EQ(Uart.Read(Lsr), LsrDataReady | LsrOverrun | LsrThre | LsrTemt);
    // The overrun is reported once; the byte that replaced the lost one waits.
    EXPECT_EQ(Uart.Read(Lsr), LsrDataReady | LsrThre | LsrTemt);
    EXPECT_EQ(Uart.Read(RbrThr), '3');
    EXPECT_EQ(Uart.Read(Lsr), LsrThre | LsrTemt);
}

TEST_F(Uart8250Model, StuckTransmitterClearsThreAndTemt) {
    EXPECT_EQ(Uart.Read(Lsr), LsrThre | LsrTemt);
    Uart.Write(RbrThr, 'a');
    EXPECT_EQ(Uart.Read(Lsr), LsrThre | LsrTemt);  // a sent byte leaves THR empty again

    Uart.SetTransmitterStuck(true);
    EXPECT_EQ(Uart.Read(Lsr) & (LsrThre | LsrTemt), 0);
    Uart.Receive('r');
    EXPECT_EQ(Uart.Read(Lsr), LsrDataReady);

    Uart.SetTransmitterStuck(false);
    EXPECT_EQ(Uart.Read(Lsr), LsrDataReady | LsrThre | LsrTemt);
}

// IIR and LSR tell the same story: a transmitter that never empties raises
// no THR-empty interrupt either, until it empties.
TEST_F(Uart8250Model, StuckTransmitterRaisesNoTransmitInterrupt) {
    constexpr uint8_t IerTransmit = 0x02, IirTransmit = 0x02;
    Uart.SetTransmitterStuck(true);
    Uart.Write(Ier, IerTransmit);
    EXPECT_EQ(Uart.Read(IirFcr), IirNothing);
    EXPECT_FALSE(Uart.InterruptPending());
    Uart.SetTransmitterStuck(false);
    EXPECT_EQ(Uart.Read(IirFcr), IirTransmit);
}

TEST(Uart8250Lines, MsrShowsTheInputsAndEachChangeUntilRead) {
    const ModemInputs None{};
    const ModemInputs All{true, true, true, true};
    const ModemInputs Cts{.Cts = true}, Dsr{.Dsr = true}, Ri{.Ri = true}, Dcd{.Dcd = true};
    struct Case {
        const char* Name;
        ModemInputs From;
        std::vector<ModemInputs> Then;
        uint8_t Msr;
    };
    const Case Cases[] = {
        {"nothing changes", None, {None}, 0x00},
        {"all on, unchanged", All, {All}, MsrCts | MsrDsr | MsrRi | MsrDcd},
        {"CTS rises", None, {Cts}, MsrCts | MsrDcts},
        {"CTS falls", Cts, {None}, MsrDcts},
        {"DSR rises", None, {Dsr}, MsrDsr | MsrDdsr},
        {"DSR falls", Dsr, {None}, MsrDdsr},
        {"RI rises: no delta", None, {Ri}, MsrRi},
        {"RI falls: trailing edge", Ri, {None}, MsrTeri},
        {"DCD rises", None, {Dcd}, MsrDcd | MsrDdcd},
        {"DCD falls", Dcd, {None}, MsrDdcd},
        {"all rise", None, {All}, MsrCts | MsrDsr | MsrRi | MsrDcd | MsrDcts | MsrDdsr | MsrDdcd},
        {"all fall", All, {None}, MsrDcts | MsrDdsr | MsrTeri | MsrDdcd},
        // A carrier that drops and comes back between two reads was still lost.
        {"DCD blips off", Dcd, {None, Dcd}, MsrDcd | MsrDdcd},
        {"one ring", None, {Ri, None}, MsrTeri},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Uart8250 Fresh;
        Fresh.SetModemInputs(C.From);
        Fresh.Read(Msr);  // the state the driver starts from, deltas taken
        for (const ModemInputs& In : C.Then) Fresh.SetModemInputs(In);
        EXPECT_EQ(Fresh.Read(Msr), C.Msr);
        EXPECT_EQ(Fresh.Read(Msr), C.Msr & 0xF0);  // deltas cleared by the read
    }
}

TEST(Uart8250Lines, IrqLineNeedsReceiveEnableOut2AndAWaitingByte) {
    for (int Combination = 0; Combination < 8; ++Combination) {
        const bool Enabled = Combination & 1, Out2 = Combination & 2, Waiting = Combination & 4;
        SCOPED_TRACE(testing::Message() << "IER bit 0 " << Enabled << ", OUT2 " << Out2 << ", byte " << Waiting);
        Uart8250 Fresh;
        // DTR, RTS and OUT1 set in every case: none of them gates the interrupt.
        Fresh.Write(Mcr, McrDtr | McrRts | McrOut1 | (Out2 ? McrOut2 : 0));
        Fresh.Write(Ier, Enabled ? IerReceive : 0);
        if (Waiting) Fresh.Receive('z');
        EXPECT_EQ(Fresh.IrqLine(), Enabled && Out2 && Waiting);
        Fresh.Read(RbrThr);
        EXPECT_FALSE(Fresh.IrqLine());  // reading the byte drops the line
    }
}

TEST(Uart8250Kinds, OnlyA16550TakesFcrAndShowsItsFifosInIir) {
    struct Case {
        const char* Name;
        Uart8250::Kind Kind;
        uint8_t FifoBits;
    };
    const Case Cases[] = {
        {"INS8250", Uart8250::Kind::Ins8250, 0x00},
        {"NS16550A", Uart8250::Kind::Ns16550A, IirFifos},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Uart8250 Uart(C.Kind);
        EXPECT_EQ(Uart.Read(IirFcr), IirNothing);  // FIFOs are off until FCR turns them on
        Uart.Write(IirFcr, FcrEnable);
        EXPECT_EQ(Uart.Read(IirFcr), IirNothing | C.FifoBits);
        Uart.Write(Ier, IerReceive);
        Uart.Receive('f');
        EXPECT_EQ(Uart.Read(IirFcr), IirReceived | C.FifoBits);
        Uart.Read(RbrThr);
        Uart.Write(IirFcr, 0x00);
        EXPECT_EQ(Uart.Read(IirFcr), IirNothing);
    }
}

}  // namespace
