// Emptying the ring to standard output between the dial stages' steps: what
// is there goes out, and the step never waits, not even for a far side that
// keeps sending faster than the output takes it.

#include <gtest/gtest.h>

#include <string>

#include "comport/comport.h"
#include "dialer/dialer.h"
#include "platform/platform.h"
#include "platform/virtual/machine.h"
#include "harness/virtual_run.h"

namespace {

using TestSupport::RunChecked;
using VirtualPc::Machine;
using VirtualPc::Microsecond;
using VirtualPc::Millisecond;

// A far side that keeps the ring from ever running dry, as one faster than
// the console would: whenever it holds only a few bytes, another lands in the
// UART's receiver.
class Flood : public SerialLine::FarEnd {
public:
    void Start(SerialLine::Wire& L) override { L.WakeAt(L.Now() + Microsecond); }
    void OnWake(SerialLine::Wire& L) override {
        if (ComPort::PortOpen && ComPort::RxCount.load() < 8) {
            Machine& M = *Machine::Current();
            M.Uart(0).Receive('x');
            M.Pc().UpdateRequestLines();
        }
        L.WakeAt(L.Now() + Microsecond);
    }
};

// A far side that says one thing at the start, at the line's speed.
class Says : public SerialLine::FarEnd {
public:
    explicit Says(std::string Text) : Text_(std::move(Text)) {}
    void OnLineSettings(SerialLine::Wire& L, const SerialLine::Format&) override {
        if (!Sent_) L.Send(Text_);
        Sent_ = true;
    }

private:
    std::string Text_;
    bool Sent_ = false;
};

TEST(DrainReceived, WritesWhatTheRingHoldsAndReturns) {
    Machine M;
    Says Far("HELLO\r\n");
    M.ConnectPeer(&Far);
    M.SetTimeLimit(2000 * Millisecond);
    const VirtualPc::RunResult R = RunChecked(M, [] {
        ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
        while (ComPort::RxCount.load() < 7) Platform::Idle();
        Dialer::DrainReceived();
        EXPECT_EQ(ComPort::RxCount.load(), 0);
        ComPort::ClosePort();
    });
    EXPECT_EQ(R.How, VirtualPc::RunResult::Ending::Returned) << R.Failure;
    EXPECT_EQ(R.Output.Bytes, "HELLO\r\n");
}

// Before it was bounded, this run never came back from the drain: each byte
// written let the next one in.
TEST(DrainReceived, AFarSideThatNeverStopsCannotHoldIt) {
    Machine M;
    Flood Far;
    M.ConnectPeer(&Far);
    M.SetTimeLimit(500 * Millisecond);
    const VirtualPc::RunResult R = RunChecked(M, [] {
        ASSERT_TRUE(ComPort::OpenPort(1, 9600, 'N', 8, 1));
        while (ComPort::RxCount.load() < 7) Platform::Idle();
        Dialer::DrainReceived();
        ComPort::ClosePort();
    });
    EXPECT_EQ(R.How, VirtualPc::RunResult::Ending::Returned) << R.Failure;
    EXPECT_EQ(R.Output.Bytes, std::string(ComPort::RxBufferSize, 'x'));
}

}  // namespace
