// What crosses the open port: bytes from the line into the receive ring by
// interrupt, bytes out by polling, and the modem lines. Bytes arrive in
// virtual time, ten bit times each at the speed the driver programmed, from
// a peer on the far end of the line.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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
using PcModel::Access;
using TestSupport::RunChecked;
using namespace AccessLog;

constexpr uint16_t Com1 = 0x3F8;
constexpr int RingBytes = 4096;
constexpr int RingHolds = 4095;  // one slot stays free

Time Now() { return Machine::Current()->Now(); }

// The far end of line 0; the body sends through it once the port is open.
class FarEnd : public SerialLine::FarEnd {
public:
    void Start(SerialLine::Wire& L) override { Wire = &LineOf(L); }
    Line* Wire = nullptr;
};

void IdleUntil(Time At) {
    while (Now() < At) Platform::Idle();
}

// Sends Bytes from the far end and lets time pass until the last has arrived,
// with nothing read meanwhile.
void Deliver(Line& Wire, const std::string& Bytes) {
    const Time Done = Now() + static_cast<Time>(Bytes.size() + 1) * Wire.ByteTime();
    Wire.Send(Bytes);
    IdleUntil(Done);
}

// Bytes that do not repeat in any short stretch, so a byte lost, doubled or
// out of order shows at its own position.
std::string Pattern(int Count, int Seed) {
    std::string S;
    for (int i = 0; i < Count; ++i) {
        uint32_t X = static_cast<uint32_t>(i + Seed * 7919) * 2654435761u;
        X ^= X >> 15;
        S.push_back(static_cast<char>(X >> 7));
    }
    return S;
}

std::string Drain() {
    std::string S;
    uint8_t C = 0;
    while (ComPort::ReadChar(C)) S.push_back(static_cast<char>(C));
    return S;
}

::testing::AssertionResult SameBytes(const std::string& Got, const std::string& Want) {
    for (size_t i = 0; i < Got.size() && i < Want.size(); ++i)
        if (Got[i] != Want[i])
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(uint8_t(Got[i])) << ", expected "
                                                 << int(uint8_t(Want[i]));
    if (Got.size() != Want.size())
        return ::testing::AssertionFailure() << Got.size() << " bytes, expected " << Want.size();
    return ::testing::AssertionSuccess();
}

// Each interrupt, stored or dropped: interrupts back on for the timer and
// keyboard, one RBR read, and the end of interrupt with them off again.
::testing::AssertionResult OneReadAndOneEoiPerByte(const Sequence& Log, const std::string& Bytes) {
    for (size_t i = 0; i < Bytes.size(); ++i) {
        const Sequence Want = {On(), In(Com1 + Rbr, static_cast<uint8_t>(Bytes[i])), Off(), Out(PicCommand, PicEoi)};
        for (size_t k = 0; k < Want.size(); ++k) {
            const size_t At = 4 * i + k;
            if (At >= Log.size())
                return ::testing::AssertionFailure() << "the log ends in interrupt " << i << " of " << Bytes.size();
            if (!(Log[At] == Want[k]))
                return ::testing::AssertionFailure() << "interrupt " << i << ", access " << k << ": "
                                                     << ::testing::PrintToString(Log[At]) << ", expected "
                                                     << ::testing::PrintToString(Want[k]);
        }
    }
    if (Log.size() != 4 * Bytes.size())
        return ::testing::AssertionFailure() << Log.size() - 4 * Bytes.size() << " accesses after the last interrupt";
    return ::testing::AssertionSuccess();
}

int16_t Index(int I) { return static_cast<int16_t>(I % RingBytes); }

// ---- The receive ring ---------------------------------------------------------------

// The ring fills to 4095 from wherever its indices stand, the next byte is
// dropped, and the 4095 come out in arrival order.
TEST(ComPortRing, FullRingDropsTheNextByteAndKeepsTheRestInOrder) {
    for (const int Start : {0, 1, 2000, 4095}) {
        SCOPED_TRACE("indices at " + std::to_string(Start));
        Machine M;
        FarEnd P;
        M.ConnectPeer(&P);
        const RunResult R = RunChecked(M, [&] {
            ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
            Line& W = *P.Wire;
            if (Start > 0) {
                Deliver(W, Pattern(Start, 1));
                EXPECT_EQ(Drain().size(), static_cast<size_t>(Start));
            }
            ASSERT_EQ(ComPort::RxTail, Start);
            const std::string Kept = Pattern(RingHolds, 2);
            const std::string Dropped = "\x5A";
            const Sequence Log = Recording([&] {
                Deliver(W, Kept);
                EXPECT_EQ(ComPort::RxCount, RingHolds);
                EXPECT_EQ(ComPort::RxMaxCount, RingHolds);
                EXPECT_EQ(ComPort::RxHead, Index(Start + RingHolds));
                EXPECT_FALSE(ComPort::RxOverflow);
                Deliver(W, Dropped);
            });
            EXPECT_TRUE(ComPort::RxOverflow);
            EXPECT_EQ(ComPort::RxHead, Index(Start + RingHolds)) << "a dropped byte does not move the head";
            EXPECT_EQ(ComPort::RxTail, Start);
            EXPECT_EQ(ComPort::RxCount, RingHolds);
            EXPECT_TRUE(OneReadAndOneEoiPerByte(Log, Kept + Dropped));
            EXPECT_EQ(Bus().Pic().InService(), 0);

            EXPECT_TRUE(SameBytes(Drain(), Kept));
            EXPECT_EQ(ComPort::RxCount, 0);
            EXPECT_EQ(ComPort::RxMaxCount, RingHolds) << "the high-water mark stays";
            EXPECT_EQ(ComPort::RxTail, ComPort::RxHead);
        });
        EXPECT_EQ(R.PicInService, 0);
        EXPECT_EQ(R.LineIn.Bytes.size(), static_cast<size_t>(Start + RingBytes));
    }
}

TEST(ComPortRing, ReadAfterADropMakesRoomForTheNextByte) {
    Machine M;
    FarEnd P;
    M.ConnectPeer(&P);
    const RunResult R = RunChecked(M, [&] {
        ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
        Line& W = *P.Wire;
        const std::string Kept = Pattern(RingHolds, 3);
        Deliver(W, Kept);
        Deliver(W, "X");
        ASSERT_TRUE(ComPort::RxOverflow);
        uint8_t C = 0;
        ASSERT_TRUE(ComPort::ReadChar(C));
        EXPECT_EQ(C, static_cast<uint8_t>(Kept[0]));
        EXPECT_EQ(ComPort::RxCount, RingHolds - 1);

        Deliver(W, "Y");
        EXPECT_EQ(ComPort::RxCount, RingHolds);
        EXPECT_EQ(ComPort::RxHead, 0) << "stored at 4095, the head wraps";
        EXPECT_TRUE(ComPort::RxOverflow) << "only OpenPort clears it";
        Deliver(W, "Z");  // full again: dropped
        EXPECT_TRUE(SameBytes(Drain(), Kept.substr(1) + "Y"));

        // Reception goes on once there is room.
        Deliver(W, "ok");
        EXPECT_EQ(Drain(), "ok");
        EXPECT_EQ(ComPort::RxMaxCount, RingHolds);
    });
    EXPECT_EQ(R.PicInService, 0);
}

TEST(ComPortRing, OrderHoldsAcrossTheEndOfTheBuffer) {
    struct Case {
        int Start;  // where both indices stand
        int Count;
    };
    const Case Cases[] = {{4094, 3}, {4095, 1}, {4095, 2}, {4000, 200}, {3000, 3000}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Count) + " bytes from " + std::to_string(C.Start));
        Machine M;
        FarEnd P;
        M.ConnectPeer(&P);
        RunChecked(M, [&] {
            ASSERT_TRUE(ComPort::OpenPort(1, 57600, 'N', 8, 1));
            Line& W = *P.Wire;
            Deliver(W, Pattern(C.Start, 4));
            Drain();
            ASSERT_EQ(ComPort::RxHead, C.Start);
            const std::string Bytes = Pattern(C.Count, 5);
            Deliver(W, Bytes);
            EXPECT_EQ(ComPort::RxHead, Index(C.Start + C.Count));
            const int AtLast = RingBytes - 1 - C.Start;  // the byte that went into slot 4095
            EXPECT_EQ(ComPort::RxBuffer[RingBytes - 1], static_cast<uint8_t>(Bytes[AtLast]));
            if (AtLast + 1 < C.Count) {
                EXPECT_EQ(ComPort::RxBuffer[0], static_cast<uint8_t>(Bytes[AtLast + 1]));
            }
            EXPECT_TRUE(SameBytes(Drain(), Bytes));
            EXPECT_EQ(ComPort::RxTail, Index(C.Start + C.Count));
        });
    }
}

TEST(ComPortRing, EmptyRingLeavesTheArgumentAlone) {
    using Step = void (*)(Line&);
    struct Case {
        const char* Name;
        Step Before;
    };
    const Case Cases[] = {
        {"never opened", [](Line&) {}},
        {"open, nothing arrived", [](Line&) { ComPort::OpenPort(1, 9600, 'N', 8, 1); }},
        {"every byte read",
         [](Line& W) {
             ComPort::OpenPort(1, 9600, 'N', 8, 1);
             Deliver(W, "abc");
             Drain();
         }},
        {"closed with nothing left",
         [](Line&) {
             ComPort::OpenPort(1, 9600, 'N', 8, 1);
             ComPort::ClosePort();
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        FarEnd P;
        M.ConnectPeer(&P);
        RunChecked(M, [&] {
            C.Before(*P.Wire);
            const int16_t Count = ComPort::RxCount;
            uint8_t Byte = 0xA5;
            EXPECT_FALSE(ComPort::ReadChar(Byte));
            EXPECT_EQ(Byte, 0xA5);
            EXPECT_EQ(ComPort::RxCount, Count);
            EXPECT_EQ(ComPort::RxTail, ComPort::RxHead);
        });
    }
}

// Neither release touches the ring, and nothing more comes in; the next open
// discards what was left, with the statistics.
TEST(ComPortRing, BytesLeftAfterAReleaseStayUntilTheNextOpen) {
    for (const bool Full : {true, false}) {
        SCOPED_TRACE(Full ? "ClosePort" : "ReleasePort");
        Machine M;
        FarEnd P;
        M.ConnectPeer(&P);
        const RunResult R = RunChecked(M, [&] {
            ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
            Line& W = *P.Wire;
            Deliver(W, "ABC");
            uint8_t C = 0;
            ASSERT_TRUE(ComPort::ReadChar(C));
            EXPECT_EQ(C, 'A');
            if (Full)
                ComPort::ClosePort();
            else
                ComPort::ReleasePort();
            Deliver(W, "D");  // reaches the UART, but no interrupt takes it
            EXPECT_EQ(Drain(), "BC");
            EXPECT_EQ(ComPort::RxMaxCount, 3);

            ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
            Deliver(W, Pattern(RingBytes, 7));  // overflow, then
            ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));  // a fresh start
            EXPECT_FALSE(ComPort::RxOverflow);
            EXPECT_EQ(ComPort::RxCount, 0);
            EXPECT_EQ(ComPort::RxMaxCount, 0);
            EXPECT_EQ(ComPort::RxHead, 0);
            EXPECT_EQ(ComPort::RxTail, 0);
            uint8_t Byte = 0xA5;
            EXPECT_FALSE(ComPort::ReadChar(Byte)) << "the byte left in RBR is discarded too";
            Deliver(W, "E");
            EXPECT_EQ(Drain(), "E");
        });
        EXPECT_EQ(R.PicInService, 0);
    }
}

// A failed open has closed the port first and starts the counts afresh, but
// finds no UART to receive with.
TEST(ComPortRing, FailedOpenClearsTheStatistics) {
    Machine M;
    FarEnd P;
    M.ConnectPeer(&P);
    const RunResult R = RunChecked(M, [&] {
        ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
        Deliver(*P.Wire, Pattern(RingBytes, 8));
        ASSERT_TRUE(ComPort::RxOverflow);
        EXPECT_FALSE(ComPort::OpenPort(3, 9600, 'N', 8, 1));  // no UART at 0x3E8
        EXPECT_FALSE(ComPort::PortOpen);
        EXPECT_FALSE(ComPort::RxOverflow);
        EXPECT_EQ(ComPort::RxCount, 0);
        EXPECT_EQ(ComPort::RxMaxCount, 0);
        EXPECT_EQ(ComPort::PortIndex, 3);
    });
    EXPECT_EQ(R.BiosComPorts[2], 0x3E8);
    EXPECT_EQ(R.PicMask, 0xB8);
    EXPECT_EQ(R.Uarts.at(0).Registers.Ier, 0x00) << "COM1 was closed before COM3 was tried";
    EXPECT_EQ(R.Uarts.at(0).Registers.Mcr, 0x00);
}

// ---- Sending ----------------------------------------------------------------------------

constexpr int NoCts = -1;  // CTS never comes

// The waits are bounded by reads: 32767 of MSR for CTS, and only when CTS
// came, 32767 of LSR for THRE. The byte goes out in every case.
TEST(ComPortSend, CtsAndThreWaitsCountReads) {
    struct Case {
        const char* Name;
        int CtsOnRead;  // the MSR read on which CTS first shows: 1 from the start
        bool ThreStuck;
        int MsrReads, LsrReads;
    };
    const Case Cases[] = {
        {"CTS and THRE", 1, false, 1, 1},
        {"no CTS", NoCts, false, 32767, 0},
        {"no CTS, no THRE", NoCts, true, 32767, 0},
        {"CTS, no THRE", 1, true, 1, 32767},
        {"CTS on the last read", 32767, false, 32767, 1},
        {"CTS one read too late", 32768, false, 32767, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        FarEnd P;
        M.ConnectPeer(&P);
        M.SetModemInputs({.Cts = C.CtsOnRead == 1, .Dsr = true, .Ri = false, .Dcd = false});
        const RunResult R = RunChecked(M, [&] {
            ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
            Machine::Current()->Uart(0).SetTransmitterStuck(C.ThreStuck);
            (void)Platform::PortIn(Com1 + 6);  // the set-up's CTS change is old news
            // Every access costs the machine one microsecond: the MCR write
            // comes first, then MSR read n at n microseconds after it.
            if (C.CtsOnRead > 1)
                P.Wire->SetModemInputsAt(Now() + 1 + C.CtsOnRead, {.Cts = true, .Dsr = true, .Ri = false, .Dcd = false});
            const Sequence Log = Recording([] { ComPort::SendChar('A'); });

            Sequence Want = {Out(Com1 + Mcr, 0x0B)};
            for (int i = 0; i < C.MsrReads; ++i) Want.push_back(In(Com1 + Msr, 0));
            for (int i = 0; i < C.LsrReads; ++i) Want.push_back(In(Com1 + Lsr, 0));
            Want.insert(Want.end(), {Off(), Out(Com1 + Thr, 'A'), On()});
            ASSERT_EQ(Log.size(), Want.size());
            for (size_t i = 0; i < Log.size(); ++i) {
                Access Shape = Log[i];
                if (Shape.Op == Access::Kind::In) Shape.Value = 0;
                ASSERT_EQ(Shape, Want[i]) << "access " << i;
            }
            if (C.CtsOnRead > 1 && C.CtsOnRead <= 32767) {
                EXPECT_EQ(Log[C.CtsOnRead].Value & 0x10, 0x10u) << "CTS shows on the read meant";
                EXPECT_EQ(Log[C.CtsOnRead - 1].Value & 0x10, 0x00u);
            }
        });
        EXPECT_EQ(R.LineOut.Bytes, "A");
        EXPECT_EQ(R.Uarts.at(0).Registers.Mcr, 0x0B);
    }
}

TEST(ComPortSend, SendStringSendsEveryByteInOrderAndNothingForEmpty) {
    std::string Long;
    for (int i = 0; i < 255; ++i) Long.push_back(static_cast<char>(i));  // NUL is an ordinary byte
    for (const std::string& Text : {std::string(), std::string("AT\r"), Long}) {
        SCOPED_TRACE(std::to_string(Text.size()) + " bytes");
        Machine M;
        M.SetModemInputs({.Cts = true, .Dsr = true, .Ri = false, .Dcd = true});
        const RunResult R = RunChecked(M, [&] {
            ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
            const Sequence Log = Recording(
                [&] { ComPort::SendString({Text.data(), static_cast<uint16_t>(Text.size())}); });
            if (Text.empty()) {
                EXPECT_EQ(Log, Sequence{}) << "not even MCR";
            }
            size_t McrWrites = 0;
            for (const Access& A : Log) McrWrites += A == Out(Com1 + Mcr, 0x0B);
            EXPECT_EQ(McrWrites, Text.size()) << "one SendChar per byte";
        });
        EXPECT_TRUE(SameBytes(R.LineOut.Bytes, Text));
    }
}

// ---- Modem lines ---------------------------------------------------------------------------

TEST(ComPortModemLines, DropDtrClearsOnlyDtrAndRts) {
    struct Case {
        uint8_t Before, After;
    };
    const Case Cases[] = {{0x0B, 0x08}, {0x09, 0x08}, {0x0A, 0x08}, {0x08, 0x08}, {0x0F, 0x0C}, {0x03, 0x00}};
    Machine M;
    RunChecked(M, [&] {
        ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
        for (const Case& C : Cases) {
            SCOPED_TRACE(::testing::PrintToString(C.Before));
            Platform::PortOut(Com1 + 4, C.Before);
            // A plain read and write: interrupts stay as they are.
            EXPECT_EQ(Recording(&ComPort::DropDtr), (Sequence{In(Com1 + Mcr, C.Before), Out(Com1 + Mcr, C.After)}));
            EXPECT_EQ(Machine::Current()->Uart(0).Peek().Mcr, C.After);
        }
    });
}

// Hanging up keeps the port receiving, and the next byte sent raises DTR and
// RTS again.
TEST(ComPortModemLines, ReceptionGoesOnAfterDropDtrAndSendRaisesTheLines) {
    Machine M;
    FarEnd P;
    M.ConnectPeer(&P);
    M.SetModemInputs({.Cts = true, .Dsr = true, .Ri = false, .Dcd = true});
    const RunResult R = RunChecked(M, [&] {
        ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
        ComPort::SendChar('a');
        EXPECT_EQ(Machine::Current()->Uart(0).Peek().Mcr, 0x0B);
        ComPort::DropDtr();
        EXPECT_EQ(Machine::Current()->Uart(0).Peek().Mcr, 0x08);
        Deliver(*P.Wire, "NO CARRIER");
        EXPECT_EQ(Drain(), "NO CARRIER");
        const Sequence Log = Recording([] { ComPort::SendChar('b'); });
        ASSERT_FALSE(Log.empty());
        EXPECT_EQ(Log.front(), Out(Com1 + Mcr, 0x0B));
        EXPECT_EQ(Machine::Current()->Uart(0).Peek().Mcr, 0x0B);
    });
    EXPECT_EQ(R.LineOut.Bytes, "ab");
    ASSERT_EQ(R.ModemLines.size(), 3u);
    EXPECT_TRUE(R.ModemLines[0].Dtr && R.ModemLines[0].Rts);
    EXPECT_FALSE(R.ModemLines[1].Dtr || R.ModemLines[1].Rts);
    EXPECT_TRUE(R.ModemLines[2].Dtr && R.ModemLines[2].Rts);
    EXPECT_EQ(R.PicInService, 0);
}

TEST(ComPortModemLines, CarrierDetectIsMsrBitSeven) {
    struct Case {
        const char* Name;
        PcModel::ModemInputs Inputs;
        uint8_t FirstRead;  // with the change bits of the inputs coming up
        uint8_t Msr;
        bool Carrier;
    };
    const Case Cases[] = {
        {"DCD", {.Cts = false, .Dsr = false, .Ri = false, .Dcd = true}, 0x88, 0x80, true},
        {"DCD, DSR, CTS", {.Cts = true, .Dsr = true, .Ri = false, .Dcd = true}, 0xBB, 0xB0, true},
        {"DSR, CTS", {.Cts = true, .Dsr = true, .Ri = false, .Dcd = false}, 0x33, 0x30, false},
        {"ringing", {.Cts = false, .Dsr = false, .Ri = true, .Dcd = false}, 0x40, 0x40, false},
        {"nothing", {}, 0x00, 0x00, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Machine M;
        M.SetModemInputs(C.Inputs);
        RunChecked(M, [&] {
            ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
            // MSR as read, change bits and all; the read clears them.
            EXPECT_EQ(ComPort::ModemStatus(), C.FirstRead);
            EXPECT_EQ(ComPort::ModemStatus(), C.Msr);
            EXPECT_EQ(ComPort::CarrierDetect(), C.Carrier);
        });
    }
}

}  // namespace
