// The seam's contract (src/platform/platform.h), sentence by sentence, as one
// suite that every machine must pass: it is instantiated for the virtual PC
// (contract_virtual_test.cpp) and for the Linux machine (contract_linux_test.cpp),
// so the two cannot drift apart unseen.
//
// A machine is a type with
//   static std::string TextFileName();   a name OpenTextFile finds, once Play
//                                        has put Given::FileContents there
//   static Ended Play(const Given&, const std::function<void()>& Body);
// Play runs Body as the whole of one fresh process on that machine, with the
// assertions Body makes reported in the test; a Body that returns ends the
// process with ExitProcess(0).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace SeamContract {

constexpr const char* EnvName = "RINGMATE_SEAM_VALUE";

struct Given {
    std::vector<std::string> Args;  // the command tail's words
    std::string EnvValue;           // the value of EnvName
    std::string FileContents;       // the file at TextFileName()
};

struct Ended {
    bool Exited = false;  // through ExitProcess, with ExitCode
    int ExitCode = -1;
    std::string Output;                         // standard output
    std::string Error;                          // standard error
    std::vector<Platform::FarAddress> Vectors;  // all 256, as the process left them
    std::string Failure;                        // why it did not end as a process should
};

inline std::string Str(Base::Text T) { return std::string(T.Data, T.Length); }
inline Base::Text TextOf(const std::string& S) { return {S.data(), static_cast<uint16_t>(S.size())}; }

// COM1 as both machines have it: at 3F8h, on IRQ 4 (vector 0Ch).
constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t ComIer = Com1 + 1, ComIir = Com1 + 2, ComMcr = Com1 + 4, ComScratch = Com1 + 7;
constexpr uint8_t Com1Vector = 0x0C, Com1IrqBit = 0x10;
constexpr uint16_t PicCommand = 0x20, PicMask = 0x21;

inline int Interrupts = 0;
inline void CountingHandler() {
    ++Interrupts;
    (void)Platform::PortIn(ComIir);  // takes the transmitter's request away
    Platform::PortOut(PicCommand, 0x20);
}
inline void OtherHandler() {}

inline uint32_t Ticks() {
    const Platform::TickCount T = Platform::ReadTickCount();
    return uint32_t{T.High} << 16 | T.Low;
}

template <class Machine>
class SeamContract : public ::testing::Test {
protected:
    static Ended Play(const Given& G, const std::function<void()>& Body) {
        const Ended E = Machine::Play(G, Body);
        EXPECT_EQ(E.Failure, "");
        return E;
    }
    static Ended Play(const std::function<void()>& Body) { return Play(Given{}, Body); }
};
TYPED_TEST_SUITE_P(SeamContract);

// An address where no device answers reads 0xFF.
TYPED_TEST_P(SeamContract, AnAddressWithNoDeviceReadsFF) {
    this->Play([] {
        for (uint16_t Port : {0x0278, 0x0300, 0x0330, 0x03BC}) EXPECT_EQ(Platform::PortIn(Port), 0xFF) << Port;
    });
}

// A byte written to a port is what a device there keeps: the UART's scratch
// register gives back what it was given.
TYPED_TEST_P(SeamContract, APortKeepsWhatItWasGiven) {
    this->Play([] {
        for (uint8_t Value : {0x00, 0x5A, 0xA5, 0xFF}) {
            Platform::PortOut(ComScratch, Value);
            EXPECT_EQ(Platform::PortIn(ComScratch), Value);
        }
    });
}

// A word output puts its low byte at Port and its high byte at Port + 1: a
// word to the UART's line control and modem control registers, read back
// byte by byte.
TYPED_TEST_P(SeamContract, AWordOutputIsLowByteFirstAtPortThenHighByte) {
    this->Play([] {
        constexpr uint16_t Lcr = Com1 + 3;
        Platform::PortOutWord(Lcr, 0x0003);  // 8 data bits; modem control all off
        EXPECT_EQ(Platform::PortIn(Lcr), 0x03);
        EXPECT_EQ(Platform::PortIn(ComMcr), 0x00);
        Platform::PortOutWord(Lcr, 0x081B);  // 8 bits, even parity; OUT2 on
        EXPECT_EQ(Platform::PortIn(Lcr), 0x1B);
        EXPECT_EQ(Platform::PortIn(ComMcr), 0x08);
        Platform::PortOutWord(Lcr, 0x0003);
    });
}

// The BIOS data area keeps the words written to it.
TYPED_TEST_P(SeamContract, TheBiosDataAreaKeepsAWord) {
    this->Play([] {
        constexpr uint16_t Spare = 0xF0;
        Platform::WriteBiosWord(Spare, 0xBEEF);
        EXPECT_EQ(Platform::ReadBiosWord(Spare), 0xBEEF);
        Platform::WriteBiosWord(Spare, 0x0000);
        EXPECT_EQ(Platform::ReadBiosWord(Spare), 0x0000);
        // COM1 is in the BIOS table of both machines.
        EXPECT_EQ(Platform::ReadBiosWord(0x00), Com1);
    });
}

// The same handler always gives the same entry, another handler another;
// a vector keeps the address it was set to.
TYPED_TEST_P(SeamContract, TheSameHandlerGivesTheSameEntryAndAVectorKeepsIt) {
    this->Play([] {
        const Platform::FarAddress Counting = Platform::InterruptEntry(CountingHandler);
        EXPECT_EQ(Platform::InterruptEntry(CountingHandler), Counting);
        EXPECT_FALSE(Platform::InterruptEntry(OtherHandler) == Counting);
        EXPECT_EQ(Platform::InterruptEntry(CountingHandler), Counting);

        constexpr uint8_t Spare = 0x60;  // a user vector
        Platform::SetVector(Spare, Counting);
        EXPECT_EQ(Platform::GetVector(Spare), Counting);
    });
}

// A vector set to an entry runs its handler when the interrupt comes; while
// the interrupt flag is clear no handler runs, and a request raised
// meanwhile runs once it is set. The request is the UART's transmitter,
// empty from the start, so nothing on the line is needed.
TYPED_TEST_P(SeamContract, AnInterruptRaisedWhileDisabledRunsOnceEnabled) {
    this->Play([] {
        Interrupts = 0;
        Platform::SetVector(Com1Vector, Platform::InterruptEntry(CountingHandler));
        Platform::PortOut(ComMcr, 0x08);  // OUT2: the UART's request reaches the PIC
        Platform::PortOut(PicMask, static_cast<uint8_t>(Platform::PortIn(PicMask) & ~Com1IrqBit));

        Platform::DisableInterrupts();
        Platform::PortOut(ComIer, 0x02);  // transmitter empty
        for (int i = 0; i < 10; ++i) (void)Platform::PortIn(ComScratch);
        EXPECT_EQ(Interrupts, 0) << "a handler ran with the interrupt flag clear";
        Platform::EnableInterrupts();
        EXPECT_EQ(Interrupts, 1) << "the request raised meanwhile did not run once the flag was set";

        // Once taken, the request is gone: the handler does not run again.
        for (int i = 0; i < 10; ++i) (void)Platform::PortIn(ComScratch);
        EXPECT_EQ(Interrupts, 1);

        Platform::PortOut(ComIer, 0x00);
        Platform::PortOut(ComMcr, 0x00);
        Platform::PortOut(PicMask, static_cast<uint8_t>(Platform::PortIn(PicMask) | Com1IrqBit));
    });
}

// The time of day and the tick count are in their ranges and tell the same
// time; Idle never waits past the next tick.
TYPED_TEST_P(SeamContract, TheClockIsInRangeAndIdleNeverWaitsPastTheNextTick) {
    this->Play([] {
        constexpr uint32_t TicksPerDay = 1573040;
        const Platform::TimeOfDay T = Platform::GetTimeOfDay();
        const uint32_t Now = Ticks();
        EXPECT_LT(T.Hour, 24);
        EXPECT_LT(T.Minute, 60);
        EXPECT_LT(T.Second, 60);
        EXPECT_LT(T.Hundredths, 100);
        EXPECT_LT(Now, TicksPerDay);
        // 1,573,040 ticks a day; a second either way, and across midnight.
        const int64_t Seconds = (int64_t{T.Hour} * 60 + T.Minute) * 60 + T.Second;
        const int64_t Expected = Seconds * TicksPerDay / 86400;
        const int64_t Apart = (int64_t{Now} - Expected + TicksPerDay) % TicksPerDay;
        EXPECT_TRUE(Apart <= 20 || Apart >= TicksPerDay - 20) << Now << " ticks at " << Seconds << " s";

        // Each Idle returns by the next tick. Given a tick of slack for a busy
        // machine, eight of them take at most ten ticks; one that waited a
        // second would take eighteen.
        const uint32_t Before = Ticks();
        for (int i = 0; i < 8; ++i) Platform::Idle();
        const uint32_t After = Ticks();
        EXPECT_LE((After + TicksPerDay - Before) % TicksPerDay, 10u);
    });
}

// The seconds clock the waits count in, as IdleUntil's limit reads it.
inline int32_t Secs() { return static_cast<int32_t>((10 * int64_t{Ticks()} + 91) / 182); }

// IdleUntil never waits past the moment the clock passes its limit: a wait
// whose limit is the clock's reading now sees the next step within a tick of
// it, however many times it idles on the way.
TYPED_TEST_P(SeamContract, IdleUntilNeverWaitsPastTheClockPassingItsLimit) {
    this->Play([] {
        constexpr uint32_t TicksPerDay = 1573040;
        const int32_t Limit = Secs();
        while (Secs() == Limit) Platform::IdleUntil(Limit);
        // The step's first tick: the least T whose reading is Limit + 1.
        const uint32_t Tick = Ticks();
        uint32_t First = Tick;
        while (First > 0 && static_cast<int32_t>((10 * int64_t{First - 1} + 91) / 182) == Secs()) --First;
        EXPECT_LE((Tick + TicksPerDay - First) % TicksPerDay, 1u) << "the step came at tick " << First
                                                                  << ", the wait saw it at " << Tick;
    });
}

// Hearing of a moment of the run changes no operation: once told that the
// start-time wait begins, Idle still returns by the next tick.
TYPED_TEST_P(SeamContract, IdleStillReturnsByTheNextTickOnceToldOfTheStartTimeWait) {
    this->Play([] {
        constexpr uint32_t TicksPerDay = 1573040;
        const Platform::TimeOfDay T = Platform::GetTimeOfDay();
        // Two hours on: a minute the clock shows, but not for a long while.
        const int32_t Later = ((T.Hour + 2) % 24) * 60 + T.Minute;
        const char Typed[] = {static_cast<char>('0' + Later / 600), static_cast<char>('0' + Later / 60 % 10),
                              static_cast<char>('0' + Later % 60 / 10), static_cast<char>('0' + Later % 10)};
        Platform::NoteActivity(Platform::Activity::StartTimeWait, 0, static_cast<int16_t>(Later), {Typed, 4});
        const uint32_t Before = Ticks();
        for (int i = 0; i < 8; ++i) Platform::Idle();
        const uint32_t After = Ticks();
        EXPECT_LE((After + TicksPerDay - Before) % TicksPerDay, 10u) << "Idle slept past its tick";
    });
}

// IdleUntilClock for the minute the time of day shows now waits no longer
// than Idle: the wait it serves has come to its end.
TYPED_TEST_P(SeamContract, IdleUntilClockForTheMinuteShownNowWaitsNoLongerThanIdle) {
    this->Play([] {
        constexpr uint32_t TicksPerDay = 1573040;
        // Not in a minute's last two seconds, so the minute stays as read.
        Platform::TimeOfDay T = Platform::GetTimeOfDay();
        const uint8_t Read = T.Minute;
        while (T.Second >= 58 && T.Minute == Read) {
            Platform::Idle();
            T = Platform::GetTimeOfDay();
        }
        const int32_t Now = int32_t{T.Hour} * 60 + T.Minute;
        const uint32_t Before = Ticks();
        for (int i = 0; i < 8; ++i) Platform::IdleUntilClock(Now);
        const uint32_t After = Ticks();
        EXPECT_LE((After + TicksPerDay - Before) % TicksPerDay, 10u) << "the wait went on past its minute";
    });
}

// KeyWaiting with no key says no; ReadKey where no keystroke can ever come
// gives 0 rather than hang.
TYPED_TEST_P(SeamContract, ReadKeyWithNoKeyGivesZero) {
    this->Play([] {
        EXPECT_FALSE(Platform::KeyWaiting());
        EXPECT_EQ(Platform::ReadKey(), 0);
        EXPECT_FALSE(Platform::KeyWaiting());
    });
}

// The command tail's words, from 1; a number past ArgCount gives an empty text.
TYPED_TEST_P(SeamContract, ArgumentsCountFromOneAndPastTheEndAreEmpty) {
    Given G;
    G.Args = {"SCRIPT.SCR", "0930"};
    this->Play(G, [] {
        EXPECT_EQ(Platform::ArgCount(), 2);
        EXPECT_EQ(Str(Platform::ArgText(1)), "SCRIPT.SCR");
        EXPECT_EQ(Str(Platform::ArgText(2)), "0930");
        EXPECT_EQ(Platform::ArgText(3).Length, 0);
        EXPECT_EQ(Platform::ArgText(0).Length, 0);
    });
    this->Play([] {
        EXPECT_EQ(Platform::ArgCount(), 0);
        EXPECT_EQ(Platform::ArgText(1).Length, 0);
    });
}

// GetEnvVar upper-cases the name, cuts the value to Capacity and gives its
// length; 0 for a name with no entry.
TYPED_TEST_P(SeamContract, AnEnvironmentValueIsFoundByItsUpperCaseNameAndCut) {
    Given G;
    G.EnvValue = "C:\\VALUE";
    this->Play(G, [] {
        char Value[32] = {};
        const std::string Lower = "ringmate_seam_value";
        EXPECT_EQ(Platform::GetEnvVar(TextOf(Lower), Value, sizeof Value), 8);
        EXPECT_EQ(std::string(Value, 8), "C:\\VALUE");
        char Cut[4] = {'.', '.', '.', '.'};
        EXPECT_EQ(Platform::GetEnvVar(TextOf(EnvName), Cut, 3), 3);
        EXPECT_EQ(std::string(Cut, 4), "C:\\.");
        EXPECT_EQ(Platform::GetEnvVar(TextOf("RINGMATE_SEAM_NONE"), Value, sizeof Value), 0);
    });
}

// The text file: nonzero for a file that is not there; then the bytes, at
// most Capacity a read, and 0 at the end.
TYPED_TEST_P(SeamContract, ATextFileIsReadToItsEnd) {
    Given G;
    G.FileContents = "S:HELLO\r\nQ:\r\n";
    const std::string Name = TypeParam::TextFileName();
    this->Play(G, [Name] {
        EXPECT_NE(Platform::OpenTextFile(TextOf(Name + "X")), 0);
        ASSERT_EQ(Platform::OpenTextFile(TextOf(Name)), 0);
        std::string Read;
        char Chunk[5];
        for (int Reads = 0; Reads < 10; ++Reads) {
            const int32_t N = Platform::ReadTextFile(Chunk, sizeof Chunk);
            ASSERT_GE(N, 0);
            ASSERT_LE(N, 5);
            if (N == 0) break;
            Read.append(Chunk, static_cast<size_t>(N));
        }
        EXPECT_EQ(Read, "S:HELLO\r\nQ:\r\n");
        EXPECT_EQ(Platform::ReadTextFile(Chunk, sizeof Chunk), 0);
        Platform::CloseTextFile();
    });
}

// Standard output gets every byte at once, also without an end of line;
// standard error is apart from it.
TYPED_TEST_P(SeamContract, StandardOutputGetsEveryByteAndStandardErrorStaysApart) {
    const Ended E = this->Play([] {
        Platform::WriteStandardOutput("one", 3);
        Platform::WriteStandardError("advice\r\n", 8);
        Platform::WriteStandardOutput("\r\ntwo\0x", 7);
    });
    EXPECT_EQ(E.Output, std::string("one\r\ntwo\0x", 10));
    EXPECT_EQ(E.Error, "advice\r\n");
}

// ExitProcess ends the process with its code, and the vectors saved when it
// started are put back first: those of the processor's faults, Ctrl-Break,
// Ctrl-C and the critical error (a hardware interrupt's vector is the
// program's own to put back), so the machine is left as a fresh process
// finds it.
TYPED_TEST_P(SeamContract, ExitProcessGivesTheCodeAndPutsTheVectorsBack) {
    // The vectors as a fresh process finds them.
    std::vector<Platform::FarAddress> Fresh;
    {
        const Ended E = this->Play([] {});
        EXPECT_TRUE(E.Exited);
        EXPECT_EQ(E.ExitCode, 0);
        Fresh = E.Vectors;
        ASSERT_EQ(Fresh.size(), 256u);
    }
    const Ended E = this->Play([] {
        const Platform::FarAddress Entry = Platform::InterruptEntry(CountingHandler);
        for (uint8_t Number : {uint8_t{0x00}, uint8_t{0x1B}, uint8_t{0x23}, uint8_t{0x24}}) {
            Platform::SetVector(Number, Entry);
            EXPECT_EQ(Platform::GetVector(Number), Entry);
        }
        Platform::ExitProcess(7);
    });
    EXPECT_TRUE(E.Exited);
    EXPECT_EQ(E.ExitCode, 7);
    ASSERT_EQ(E.Vectors.size(), 256u);
    for (int n = 0; n < 256; ++n) EXPECT_EQ(E.Vectors[n], Fresh[n]) << "vector " << n;
}

REGISTER_TYPED_TEST_SUITE_P(SeamContract, AnAddressWithNoDeviceReadsFF, APortKeepsWhatItWasGiven,
                            AWordOutputIsLowByteFirstAtPortThenHighByte, TheBiosDataAreaKeepsAWord,
                            TheSameHandlerGivesTheSameEntryAndAVectorKeepsIt,
                            AnInterruptRaisedWhileDisabledRunsOnceEnabled,
                            TheClockIsInRangeAndIdleNeverWaitsPastTheNextTick,
                            IdleUntilNeverWaitsPastTheClockPassingItsLimit,
                            IdleStillReturnsByTheNextTickOnceToldOfTheStartTimeWait,
                            IdleUntilClockForTheMinuteShownNowWaitsNoLongerThanIdle, ReadKeyWithNoKeyGivesZero,
                            ArgumentsCountFromOneAndPastTheEndAreEmpty,
                            AnEnvironmentValueIsFoundByItsUpperCaseNameAndCut, ATextFileIsReadToItsEnd,
                            StandardOutputGetsEveryByteAndStandardErrorStaysApart,
                            ExitProcessGivesTheCodeAndPutsTheVectorsBack);

}  // namespace SeamContract
