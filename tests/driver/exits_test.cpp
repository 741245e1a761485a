// The two shared exits, Ctrl-Break and carrier loss, each from an open port
// in a fresh process: the message, the hang-up, the release and the code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "comport/comport.h"
#include "driver/driver.h"
#include "driver/script_file.h"
#include "harness/virtual_run.h"

namespace {

using namespace VirtualPc;
using TestSupport::RunChecked;
using TestSupport::Visible;

const std::string BreakMessage = "\a\r\n\n  Control Break pressed, aborting....\r\n\n\r\n";
const std::string CarrierMessage = "\r\n  CARRIER LOST\r\n\r\n";

constexpr uint8_t Com1Vector = 0x0C;
constexpr uint8_t SystemPicMask = 0xB8;
Platform::FarAddress SystemVector(uint8_t Number) { return PcModel::Pc().Peek(Number); }

std::string Hex(uint8_t Value) {
    char Out[4];
    snprintf(Out, sizeof Out, "%02X", Value);
    return Out;
}

// The modem's view of DTR and RTS: each change is noted with the UART's IER
// and MCR at that moment, so a test sees whether the line dropped while the
// port was still open (a hang-up of its own) or only with the release.
class ModemLineWatch : public SerialLine::FarEnd {
public:
    void OnModemControl(SerialLine::Wire&, bool Dtr, bool Rts) override {
        const PcModel::UartRegisters U = Machine::Current()->Uart(0).Peek();
        Machine::Current()->Note(std::string("DTR ") + (Dtr ? "up" : "down") + ", RTS " + (Rts ? "up" : "down") +
                                 ", IER " + Hex(U.Ier) + ", MCR " + Hex(U.Mcr));
    }
};

std::vector<std::string> LineNotes(const RunResult& R) {
    std::vector<std::string> Out;
    for (const std::string& N : R.Notes)
        if (N.rfind("DTR ", 0) == 0) Out.push_back(N);
    return Out;
}

std::vector<std::pair<bool, bool>> DtrRts(const RunResult& R) {
    std::vector<std::pair<bool, bool>> Out;
    for (const ModemLineChange& C : R.ModemLines) Out.push_back({C.Dtr, C.Rts});
    return Out;
}

// What every process of these tests does first: the program's Ctrl-Break
// handler on its vector, as start-up leaves it, and COM1 open with DTR and
// RTS raised by a first byte sent.
void OpenCom1() {
    Platform::SetVector(0x1B, Platform::InterruptEntry(Driver::BreakHandler));
    ASSERT_TRUE(ComPort::OpenPort(1, 2400, 'N', 8, 1));
    ComPort::SendChar('A');
}

// The full release: interrupt off, modem lines and OUT2 down, the IRQ masked
// and the vector given back.
void ExpectReleased(const RunResult& R) {
    ASSERT_EQ(R.Uarts.size(), 1u);
    EXPECT_EQ(R.Uarts[0].Registers.Ier, 0);
    EXPECT_EQ(R.Uarts[0].Registers.Mcr, 0);
    EXPECT_EQ(R.PicMask, SystemPicMask);
    EXPECT_TRUE(R.Vectors.at(Com1Vector) == SystemVector(Com1Vector));
}

TEST(CheckBreak, WithoutABreakChangesNothing) {
    Machine M;
    const RunResult R = RunChecked(M, [] {
        OpenCom1();
        PcModel::Pc& Pc = Machine::Current()->Pc();
        Pc.StartRecording();
        Driver::CheckBreak();
        Driver::CheckBreak();
        Pc.StopRecording();
        EXPECT_TRUE(Pc.Recorded().empty()) << Pc.Recorded().size() << " hardware operations";
        EXPECT_TRUE(ComPort::PortOpen);
    });
    EXPECT_EQ(R.How, RunResult::Ending::Returned);
    EXPECT_EQ(Visible(R.Output.Bytes), "");
    ASSERT_EQ(R.Uarts.size(), 1u);
    EXPECT_EQ(R.Uarts[0].Registers.Ier, 0x01);
    EXPECT_EQ(R.Uarts[0].Registers.Mcr, 0x0B);
    EXPECT_EQ(DtrRts(R), (std::vector<std::pair<bool, bool>>{{true, true}}));
}

struct BreakCase {
    const char* Name;
    std::vector<Time> Presses;  // Ctrl-Break presses, after the port is open
    bool SetFlag;               // BreakFlag set by the test instead
};

TEST(CheckBreak, BreakHangsUpReleasesAndEndsWithZero) {
    const BreakCase Cases[] = {
        {"one Ctrl-Break press", {Second}, false},
        {"three presses: one exit, one message", {Second, Second + Millisecond, 2 * Second}, false},
        {"the flag already set", {}, true},
    };
    for (const BreakCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        ModemLineWatch Watch;
        M.ConnectPeer(&Watch);
        for (Time At : C.Presses) M.PressBreakAt(At);
        const RunResult R = RunChecked(M, [&C] {
            OpenCom1();
            if (C.SetFlag) Driver::BreakFlag = true;
            while (!C.Presses.empty() && Machine::Current()->Now() <= C.Presses.back()) Platform::Idle();
            EXPECT_TRUE(Driver::BreakFlag);
            Driver::CheckBreak();
            ADD_FAILURE() << "CheckBreak came back with BreakFlag set";
        });
        EXPECT_EQ(R.How, RunResult::Ending::Exited);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(Visible(R.Output.Bytes), Visible(BreakMessage));
        EXPECT_EQ(R.LineOut.Bytes, "A");
        ExpectReleased(R);
        EXPECT_EQ(DtrRts(R), (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
        // The modem is hung up while the port is still open, before the release.
        EXPECT_EQ(LineNotes(R), (std::vector<std::string>{"DTR up, RTS up, IER 01, MCR 0B",
                                                          "DTR down, RTS down, IER 01, MCR 08"}));
    }
}

TEST(CarrierLost, MessageScriptClosedPortReleasedExitOne) {
    Machine M;
    ModemLineWatch Watch;
    M.ConnectPeer(&Watch);
    M.AddFile("T.SCR", "1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PASS\r\n5551212\r\nS:HELLO\r\n");
    const RunResult R = RunChecked(M, [] {
        // Whether the script is still open shows once the process ends: a
        // read of an open file gives its end (0), of a closed one an error.
                TestSupport::AtExit([] {
            char Byte = 0;
            Machine::Current()->Note(Machine::Current()->ReadFile(&Byte, 1) < 0 ? "script closed" : "script open");
        });
        if (!Driver::OpenScript(Base::Lit("T.SCR")) || !Driver::ReadScriptLine()) Platform::ExitProcess(99);
        OpenCom1();
        Driver::CarrierLost();
    });
    EXPECT_EQ(R.How, RunResult::Ending::Exited);
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(Visible(R.Output.Bytes), Visible(CarrierMessage));
    ExpectReleased(R);
    // The release itself drops DTR and RTS.
    EXPECT_EQ(DtrRts(R), (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
    EXPECT_EQ(LineNotes(R), (std::vector<std::string>{"DTR up, RTS up, IER 01, MCR 0B",
                                                      "DTR down, RTS down, IER 00, MCR 00"}));
    EXPECT_NE(std::find(R.Notes.begin(), R.Notes.end(), "script closed"), R.Notes.end());
}

}  // namespace
