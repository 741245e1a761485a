/*
 * Plays one wait in a virtual process with chosen bytes, keys and clock, then checks its result,
 * echo and timing. The body that CheckWait runs in the child opens the port, idles to the exact
 * start, makes the call, drains the ring and sends its findings back as one note. The parent reads
 * that note and compares it with the case. The tick functions work out when a wait should end
 * without using the program's own clock code.
 */
#include "harness/wait_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "comport/comport.h"
#include "platform/pcmodel/bios_clock.h"
#include "harness/virtual_run.h"
#include "wait/wait.h"

namespace WaitSupport {
namespace {

using namespace VirtualPc;

constexpr uint16_t LineSpeed = 9600;

class Wire : public SerialLine::FarEnd {
public:
    // Far is null until this runs, so the body uses it only after OpenPort has succeeded.
    void Start(SerialLine::Wire& L) override { Far = &LineOf(L); }
    Line* Far = nullptr;
};

void IdleUntil(Time At) {
    while (Machine::Current()->Now() < At) Platform::Idle();
}

// The child's findings, carried back as one note.
constexpr const char* OutcomeTag = "wait outcome\n";

}  // namespace

// Adding 0.5 before floor rounds to the nearest second: tick 9 is 0.49 s and gives 0, tick 10 is
// 0.55 s and gives 1.
int32_t SecsOfTick(uint32_t Tick) { return static_cast<int32_t>(std::floor(Tick / 18.2 + 0.5)); }

uint32_t TickOfStep(uint32_t StartTick, int Steps) {
    // Walks tick by tick and counts changes of the rounded second. From tick 0 the first step is
    // at tick 10 and the second at tick 28. The remainder carries the walk over midnight, where
    // the fall to 0 counts as a step as well.
    uint32_t Tick = StartTick;
    int32_t Shown = SecsOfTick(Tick);
    for (int Seen = 0; Seen < Steps;) {
        Tick = (Tick + 1) % TicksPerDay;
        if (SecsOfTick(Tick) != Shown) {
            Shown = SecsOfTick(Tick);
            ++Seen;
        }
    }
    return Tick;
}

Time TimeOfTick(uint32_t RunTick, uint32_t Tick) {
    const Time D = PcModel::MicrosOfTick(Tick) - PcModel::MicrosOfTick(RunTick);
    // A negative difference means Tick comes after midnight, so a day is added.
    return D < 0 ? D + Day : D;
}

uint32_t TickAt(uint32_t RunTick, Time At) { return PcModel::TicksAt(PcModel::MicrosOfTick(RunTick) + At); }

WaitRun CheckWait(const WaitCase& C) {
    Machine M;
    Wire P;
    M.ConnectPeer(&P);
    M.SetTickCount(C.RunTick);
    int KeysBefore = 0;
    for (const Key& K : C.Keys) {
        // Keys typed before the call are all pressed at time 0 and counted, so that the body can
        // confirm they are waiting when the call starts.
        M.PressKeyAt(K.After <= 0 ? 0 : C.WaitAt + K.After, K.Code);
        if (K.After <= 0) ++KeysBefore;
    }

    WaitRun Out;
    Out.Run = TestSupport::RunChecked(M, [&] {
        Machine& Pc = *Machine::Current();
        ASSERT_TRUE(ComPort::OpenPort(1, LineSpeed, 'N', 8, 1));
        Line& W = *P.Far;
        W.Send(C.Before);
        // A wake-up lands the start exactly where the case wants it.
        W.WakeAt(C.WaitAt);
        IdleUntil(C.WaitAt);
        // These assertions guard the case's setup. A failing one leaves the body before the note
        // is written, and the parent then reports that the wait did not come back.
        ASSERT_EQ(Pc.Now(), C.WaitAt) << "the case's bytes did not fit before its start";
        ASSERT_EQ(W.ByteTime(), ByteTime9600);
        ASSERT_EQ(ComPort::RxCount, static_cast<int16_t>(C.Before.size()));
        ASSERT_TRUE(Pc.KeyWaiting() == (KeysBefore > 0));

        const uint32_t StartTick = Pc.TicksNow();
        Time SentAt = C.WaitAt + C.DuringAfter;
        // Works backwards from the landing time: three bytes must start three byte times before
        // the tick at which the last one is to land.
        if (C.LandsAtStep > 0)
            SentAt = TimeOfTick(C.RunTick, TickOfStep(StartTick, C.LandsAtStep)) -
                     static_cast<Time>(C.During.size()) * W.ByteTime();
        if (!C.During.empty()) W.SendAt(SentAt, C.During);

        const uint64_t IdlesBefore = Pc.IdleCalls();
        const Time Begin = Pc.Now();
        const Base::Text Text{C.Text.data(), static_cast<uint16_t>(C.Text.size())};
        int Result = -1;
        switch (C.What) {
        case Call::WaitFor: Result = Wait::WaitFor(Text, C.Seconds, C.Echo); break;
        case Call::WaitForAny: Result = Wait::WaitForAny(Text, C.Seconds, C.AllowAbort, C.Echo); break;
        case Call::Pause: Wait::Pause(C.Seconds); break;
        }
        const Time End = Pc.Now();
        const uint64_t Idles = Pc.IdleCalls() - IdlesBefore;

        // Whatever was still to come, then what the next reader would find.
        IdleUntil(std::max(End, SentAt) + static_cast<Time>(C.During.size() + 2) * W.ByteTime());
        std::string Left;
        uint8_t B = 0;
        while (ComPort::ReadChar(B)) Left.push_back(static_cast<char>(B));

        std::ostringstream Note;
        Note << OutcomeTag << Result << ' ' << Begin << ' ' << End << ' ' << StartTick << ' ' << Idles << '\n' << Left;
        Pc.Note(Note.str());
    });

    for (const std::string& N : Out.Run.Notes) {
        if (N.rfind(OutcomeTag, 0) != 0) continue;
        std::istringstream In(N.substr(std::char_traits<char>::length(OutcomeTag)));
        In >> Out.Result >> Out.Begin >> Out.End >> Out.StartTick >> Out.Idles;
        // Takes the single newline after the numbers. What follows is read raw, because the bytes
        // left in the ring may themselves include spaces or newlines.
        In.get();
        Out.Left.assign(std::istreambuf_iterator<char>(In), {});
    }
    // Begin keeps its initial 0 when no outcome note was found, so there is nothing to compare.
    if (Out.Begin == 0) {
        ADD_FAILURE() << "the wait did not come back";
        return Out;
    }

    const RunResult& R = Out.Run;
    if (C.What != Call::Pause) {
        EXPECT_EQ(Out.Result, C.Result);
    }
    EXPECT_EQ(TestSupport::Visible(R.Output.Bytes), TestSupport::Visible(C.Echoed));
    EXPECT_EQ(TestSupport::Visible(Out.Left), TestSupport::Visible(C.Left));
    EXPECT_EQ(R.KeysLeft, C.KeysLeft);

    // Every byte reaches the screen as soon as the wait could have taken it:
    // once it has arrived, once the one before it is out, once the wait began.
    if (C.Echo) {
        for (size_t i = 0; i < R.Output.Bytes.size() && i < R.LineIn.Times.size(); ++i) {
            Time Could = std::max(R.LineIn.Times[i], Out.Begin);
            if (i > 0) Could = std::max(Could, R.Output.Times[i - 1]);
            EXPECT_LE(R.Output.Times[i] - Could, Promptly) << "byte " << i << " echoed late";
        }
    }

    // For a wait that ends after its last byte, the time comes from the output; with no output,
    // the wait's own start stays as the due time.
    Time Due = Out.Begin;
    if (C.Ends.What == Ending::Kind::AtStep) {
        Due = TimeOfTick(C.RunTick, TickOfStep(Out.StartTick, C.Ends.Step));
    } else if (C.Ends.What == Ending::Kind::AtLastKey) {
        // A last key typed before the call counts as the start of the wait, since the call could
        // not have ended sooner.
        Due = C.WaitAt + (C.Keys.empty() ? 0 : std::max<Time>(C.Keys.back().After, 0));
    } else if (!R.Output.Times.empty()) {
        Due = R.Output.Times.back();
    }
    EXPECT_GE(Out.End, Due) << "the wait ended " << Due - Out.End << " us early";
    EXPECT_LE(Out.End - Due, Promptly) << "the wait ended " << Out.End - Due << " us late";
    return Out;
}

}  // namespace WaitSupport
