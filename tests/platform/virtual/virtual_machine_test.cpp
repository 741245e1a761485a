// The virtual PC that every whole-run test stands on: its clock, keyboard,
// wire, services, and the isolation of each run.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/virtual/wire_format.h"
#include "harness/virtual_run.h"

namespace {

using namespace VirtualPc;
using TestSupport::RunChecked;

// Joins the two 16-bit halves of the BIOS count. High is widened before the shift so that its bits
// are kept: High 0x000C and Low 0x0058 give 786520, the count at noon.
uint32_t Ticks() {
    const Platform::TickCount T = Platform::ReadTickCount();
    return uint32_t{T.High} << 16 | T.Low;
}

TEST(VirtualClock, TickCountFollowsTheTimeOfDay) {
    struct Case {
        int Hour, Minute, Second;
        uint32_t Ticks;
    };
    // The count is the day's share of 1573040 ticks, rounded down. One o'clock is 1573040 / 24 =
    // 65543.3, so 65543; 23:59:59 lies 18.2 ticks short of midnight, at 1573021.8, so 1573021.
    const Case Cases[] = {{0, 0, 0, 0}, {12, 0, 0, 786520}, {23, 59, 59, 1573021}, {1, 0, 0, 65543}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Hour) + ":" + std::to_string(C.Minute));
        Machine M;
        M.SetTimeOfDay(C.Hour, C.Minute, C.Second);
        // The time of day is read back as well as the count, since rounding down to a tick must
        // not lose a second on the way: 65543 ticks alone would be just short of 1:00:00.
        RunChecked(M, [&] {
            EXPECT_EQ(Ticks(), C.Ticks);
            const Platform::TimeOfDay T = Platform::GetTimeOfDay();
            EXPECT_EQ(T.Hour, C.Hour);
            EXPECT_EQ(T.Minute, C.Minute);
            EXPECT_EQ(T.Second, C.Second);
        });
    }
}

// Idle moves to the next tick and no further, so a loop that yields sees
// every value of the count, midnight's fall to 0 included.
TEST(VirtualClock, IdleStepsOneTickAtATimeThroughMidnight) {
    Machine M;
    // Three ticks short of midnight, five steps pass over the fall to 0 and go two ticks beyond
    // it.
    M.SetTickCount(TicksPerDay - 3);
    RunChecked(M, [] {
        std::vector<uint32_t> Seen{Ticks()};
        for (int i = 0; i < 5; ++i) {
            Platform::Idle();
            Seen.push_back(Ticks());
        }
        EXPECT_EQ(Seen, (std::vector<uint32_t>{TicksPerDay - 3, TicksPerDay - 2, TicksPerDay - 1, 0, 1, 2}));
        const Platform::TimeOfDay T = Platform::GetTimeOfDay();
        EXPECT_EQ(T.Hour, 0);
        EXPECT_EQ(T.Minute, 0);
    });
}

TEST(VirtualClock, OneDayHoldsTheBiosCountOfTicks) {
    Machine M;
    M.SetTimeOfDay(0, 0);
    const RunResult R = RunChecked(M, [] {
        uint32_t Steps = 0;
        // The count is already 0 when the run starts, so the test for 0 has to come after the
        // first step; a plain while loop would end at once.
        do {
            Platform::Idle();
            ++Steps;
        } while (Ticks() != 0);
        EXPECT_EQ(Steps, TicksPerDay);
    });
    // The last tick may land a little after the exact end of the day, as a tick is not a round
    // length of time, but never before it; the millisecond bounds that error.
    EXPECT_GE(R.EndTime, Day);
    EXPECT_LE(R.EndTime, Day + Millisecond);
}

// Two keys, one at 1 s and one at 2 s, separate the three cases: polling, reading a key that is
// queued, and reading before the key has come.
TEST(VirtualKeyboard, PollLeavesTheKeyAndReadTakesIt) {
    Machine M;
    M.PressKeyAt(Second, KeyEsc);
    M.PressKeyAt(2 * Second, KeyF1);
    const RunResult R = RunChecked(M, [] {
        EXPECT_FALSE(Platform::KeyWaiting());
        while (!Platform::KeyWaiting()) Platform::Idle();
        EXPECT_GE(Machine::Current()->Now(), Second);
        // Asked a second time on purpose: the poll that ended the loop must not have taken the
        // key.
        EXPECT_TRUE(Platform::KeyWaiting());
        // The low byte is the character, 27 for Esc; the high byte is masked off. F1 has no
        // character, so below its whole key word is compared.
        EXPECT_EQ(Platform::ReadKey() & 0xFF, 27);
        EXPECT_FALSE(Platform::KeyWaiting());
        // Reading with nothing queued waits for the next key.
        EXPECT_EQ(Platform::ReadKey(), KeyF1);
        EXPECT_GE(Machine::Current()->Now(), 2 * Second);
        EXPECT_EQ(Platform::ReadKey(), 0) << "no key will ever come: the read must not hang";
    });
    // The read that gave 0 came back to the body, so the run ends by the body's return and not by
    // the time limit.
    EXPECT_EQ(R.How, RunResult::Ending::Returned);
}

// Two keys are queued before the break, so the single 0 that can be read afterwards shows that
// both were thrown away and that just one key took their place.
TEST(VirtualKeyboard, CtrlBreakEmptiesTheBufferAndLeavesAZeroKey) {
    Machine M;
    M.PressKeyAt(Millisecond, Key('a'));
    M.PressKeyAt(2 * Millisecond, Key('b'));
    M.PressBreakAt(3 * Millisecond);
    RunChecked(M, [] {
        // Static, because a handler without captures can reach nothing local to the body. The run
        // has its own process, so the flag starts out false.
        static bool Broken = false;
        Platform::SetVector(0x1B, Platform::InterruptEntry([] { Broken = true; }));
        while (Machine::Current()->Now() < 10 * Millisecond) Platform::Idle();
        EXPECT_TRUE(Broken);
        EXPECT_TRUE(Platform::KeyWaiting());
        EXPECT_EQ(Platform::ReadKey(), 0);
        EXPECT_FALSE(Platform::KeyWaiting());
    });
}

// A test's own receive handler, enough to see what the wire delivers.
std::string Received;
// Runs in step with Received: entry i is the virtual time at which the handler took byte i. Both
// start empty in a run that has its own process, and tests count on that instead of clearing them.
std::vector<Time> ReceivedAt;
// Reading 0x3F8 takes the byte out of the UART and so makes room for the next one. The write of
// 0x20 to port 0x20 is the end of interrupt; without it the controller would hold the line in
// service and no further byte would be delivered.
void ReceiveHandler() {
    Received.push_back(static_cast<char>(Platform::PortIn(0x3F8)));
    ReceivedAt.push_back(Machine::Current()->Now());
    Platform::PortOut(0x20, 0x20);
}

// Sets COM1 to 2400 baud, 8 data bits, no parity and one stop bit, with ReceiveHandler on its
// interrupt. The handler is installed before the line is unmasked and the UART is allowed to
// interrupt, so no request can reach the old vector.
void OpenCom1At2400() {
    // Bit 7 turns 0x3F8 and 0x3F9 into the divisor: 115200 / 48 = 2400. Writing 0x03 next sets the
    // frame and clears that bit, which must happen before 0x3F9 can serve as the interrupt enable
    // register.
    Platform::PortOut(0x3FB, 0x80);
    Platform::PortOutWord(0x3F8, 48);
    Platform::PortOut(0x3FB, 0x03);
    Platform::SetVector(0x0C, Platform::InterruptEntry(ReceiveHandler));
    // COM1 is IRQ 4, hence vector 0x0C and mask bit 0x10. The mask is read first so that the other
    // lines stay as they were.
    Platform::PortOut(0x21, Platform::PortIn(0x21) & ~0x10);
    Platform::PortOut(0x3F9, 0x01);
    // DTR, RTS and OUT2. On a PC, OUT2 connects the UART's request to the interrupt controller, so
    // bytes would arrive without interrupts if it were left out.
    Platform::PortOut(0x3FC, 0x0B);
}

// The far end of the line in these tests: it speaks once unasked, answers every carriage return,
// and drops carrier when DTR falls. It keeps what it hears along with the time of each byte.
class ReplyPeer : public SerialLine::FarEnd {
public:
    void Start(SerialLine::Wire& L) override { LineOf(L).SendAt(Second, "OK\r\n"); }
    void OnByte(SerialLine::Wire& L, uint8_t Byte) override {
        Heard.push_back(static_cast<char>(Byte));
        HeardAt.push_back(L.Now());
        if (Byte == '\r') L.Send("RING");
    }
    void OnModemControl(SerialLine::Wire& L, bool Dtr, bool) override {
        // CTS and DSR stay up, so carrier is the input that tells the program of the hang-up.
        if (!Dtr) L.SetModemInputs({.Cts = true, .Dsr = true, .Ri = false, .Dcd = false});
    }
    std::string Heard;
    std::vector<Time> HeardAt;
};

TEST(VirtualWire, BytesCrossAtLineSpeedBothWays) {
    Machine M;
    // Carrier has to be up at the start, or the wait for it to drop at the end of the body would
    // prove nothing.
    M.SetModemInputs({.Cts = true, .Dsr = true, .Ri = false, .Dcd = true});
    ReplyPeer P;
    M.ConnectPeer(&P);
    // A byte takes ten bits on the line, a start bit, eight data bits and a stop bit: 10 / 2400 s,
    // about 4.17 ms.
    const Time Byte = 10 * Second / 2400;
    const RunResult R = RunChecked(M, [&] {
        OpenCom1At2400();
        while (Received.size() < 4) Platform::Idle();
        EXPECT_EQ(Received, "OK\r\n");
        for (size_t i = 0; i < ReceivedAt.size(); ++i) {
            // SendAt gives the moment the first bit leaves, and a byte counts as received once its
            // last bit is in. Byte 0 is therefore due one byte time after 1 s and byte 3 four byte
            // times after it, about 16.7 ms.
            EXPECT_GE(ReceivedAt[i], Second + Byte * static_cast<Time>(i + 1));
            EXPECT_LE(ReceivedAt[i], Second + Byte * static_cast<Time>(i + 1) + 10);
        }
        const Time Sent = Machine::Current()->Now();
        Platform::PortOut(0x3F8, 'A');
        Platform::PortOut(0x3F8, '\r');
        while (Received.size() < 8) Platform::Idle();
        EXPECT_EQ(Received, "OK\r\nRING");
        // The peer is checked inside the body because the run has its own process: what P hears
        // there never reaches the P of the test process.
        EXPECT_EQ(P.Heard, "A\r");
        // Bytes written faster than the line queue behind one another.
        EXPECT_GE(P.HeardAt[1], Sent + 2 * Byte);
        // Bit 7 of the modem status register is carrier detect. It is seen up first, so that the
        // loop below waits for a real change.
        EXPECT_EQ(Platform::PortIn(0x3FE) & 0x80, 0x80);
        Platform::PortOut(0x3FC, 0x08);  // DTR and RTS down: the peer drops carrier
        while (Platform::PortIn(0x3FE) & 0x80) Platform::Idle();
    });
    EXPECT_EQ(R.LineOut.Bytes, "A\r");
    EXPECT_EQ(R.LineIn.Bytes, "OK\r\nRING");
    // One entry for the write of 0x0B that raised both lines and one for the 0x08 that dropped
    // them; 0x08 leaves OUT2 alone up.
    ASSERT_EQ(R.ModemLines.size(), 2u);
    EXPECT_TRUE(R.ModemLines[0].Dtr && R.ModemLines[0].Rts);
    EXPECT_FALSE(R.ModemLines[1].Dtr || R.ModemLines[1].Rts);
}

// A byte that arrives while interrupts are off waits for them, and one that
// is never read is overrun by the next, as on a real UART.
TEST(VirtualWire, InterruptsWaitForTheFlagAndUnreadBytesOverrun) {
    Machine M;
    ReplyPeer P;
    M.ConnectPeer(&P);
    RunChecked(M, [] {
        OpenCom1At2400();
        Platform::DisableInterrupts();
        while (Machine::Current()->Now() < Second + 2 * (10 * Second / 2400)) Platform::Idle();
        EXPECT_EQ(Received, "");
        // Bit 0 is data ready and bit 1 is overrun: the "K" has replaced the unread "O" in the
        // receive buffer.
        EXPECT_EQ(Platform::PortIn(0x3FD) & 0x03, 0x03) << "data ready and overrun";
        Platform::EnableInterrupts();
        EXPECT_EQ(Received, "K") << "the request raised by the first byte, taken now, reads the second";
        while (Received.size() < 3) Platform::Idle();
        EXPECT_EQ(Received, "K\r\n");
    });
}

TEST(VirtualServices, CommandStandInRecordsAndKeepsTheWireRunning) {
    Machine M;
    ReplyPeer P;
    M.ConnectPeer(&P);
    M.SetCommandResult(0, 3 * Second);
    const std::string Long(200, 'x');
    const RunResult R = RunChecked(M, [&] {
        OpenCom1At2400();
        const Platform::FarAddress Ours = Platform::GetVector(0x1B);
        EXPECT_EQ(Platform::RunCommand(Base::Lit("C:\\COMMAND.COM"), {Long.data(), 200}), 0);
        // The body never idles here, so the handler can have run only during the command.
        EXPECT_EQ(Received, "OK\r\n") << "bytes that came while the command ran are in";
        EXPECT_TRUE(Platform::GetVector(0x1B) == Ours);
    });
    ASSERT_EQ(R.Commands.size(), 1u);
    EXPECT_EQ(R.Commands[0].Program, "C:\\COMMAND.COM");
    // A DOS command tail has 128 bytes, of which the length byte and the closing carriage return
    // take two, so 200 characters are cut to 126.
    EXPECT_EQ(R.Commands[0].Tail, std::string(126, 'x'));
    EXPECT_GE(R.EndTime, 3 * Second);

    M.SetCommandResult(8);
    const RunResult Failed = RunChecked(M, [] {
        EXPECT_EQ(Platform::RunCommand(Base::Lit("C:\\COMMAND.COM"), Base::Lit("/C DIR")), 8);
        // No file has an empty name, whatever the stand-in was told.
        EXPECT_EQ(Platform::RunCommand(Base::Lit(""), Base::Lit("/C DIR")), 2);
    });
    // The command that gave 2 is recorded like the other. The first run's command is not counted:
    // each result holds its own run's commands, even on the same Machine.
    ASSERT_EQ(Failed.Commands.size(), 2u);
}

TEST(VirtualServices, FilesEnvironmentAndArguments) {
    Machine M;
    M.SetArgs({"ONE.SCR", "0830"});
    M.AddEnv("COMSPEC", "C:\\COMMAND.COM");
    M.AddEnv("COMSPEC", "D:\\OTHER.COM");
    M.AddFile("ONE.SCR", "0123456789");
    // The third argument makes reading fail after 4 bytes. The read that meets the fault still
    // returns the 4 good bytes, and only the next one returns -1.
    M.AddFile("BAD.SCR", "0123456789", 4);
    RunChecked(M, [] {
        EXPECT_EQ(Platform::ArgCount(), 2);
        EXPECT_EQ(std::string(Platform::ArgText(2).Data, Platform::ArgText(2).Length), "0830");
        // Arguments count from 1, so with two of them the third is past the end and comes back
        // empty.
        EXPECT_EQ(Platform::ArgText(3).Length, 0);
        char Value[64];
        const uint16_t N = Platform::GetEnvVar(Base::Lit("comspec"), Value, sizeof Value);
        EXPECT_EQ(std::string(Value, N), "C:\\COMMAND.COM") << "the first entry of the name, found in any case";
        EXPECT_EQ(Platform::GetEnvVar(Base::Lit("PATH"), Value, sizeof Value), 0);
        // A value longer than the buffer is cut to fit, and the result is the length stored, 4,
        // not the 14 characters of the whole value.
        EXPECT_EQ(Platform::GetEnvVar(Base::Lit("COMSPEC"), Value, 4), 4);

        EXPECT_NE(Platform::OpenTextFile(Base::Lit("NONE.SCR")), 0);
        char Buffer[8];
        EXPECT_EQ(Platform::OpenTextFile(Base::Lit("ONE.SCR")), 0);
        // Ten bytes through a buffer of eight come as 8, then 2, then 0; a short read is not yet
        // the end of the file, 0 is.
        EXPECT_EQ(Platform::ReadTextFile(Buffer, 8), 8);
        EXPECT_EQ(Platform::ReadTextFile(Buffer, 8), 2);
        EXPECT_EQ(Platform::ReadTextFile(Buffer, 8), 0);
        Platform::CloseTextFile();
        EXPECT_EQ(Platform::OpenTextFile(Base::Lit("BAD.SCR")), 0);
        EXPECT_EQ(Platform::ReadTextFile(Buffer, 8), 4);
        EXPECT_EQ(Platform::ReadTextFile(Buffer, 8), -1);
    });
}

// Counts in whichever process runs the body, so it tells apart a change made in the run from one
// made in the test process.
int RunsSeen = 0;

TEST(VirtualRun, EachRunStartsAsAFreshProcess) {
    Machine M;
    // The same Machine is used three times. Had any run left its globals behind, the next would
    // see RunsSeen at 2 and Received as "xx".
    for (int i = 0; i < 3; ++i) {
        RunChecked(M, [] {
            ++RunsSeen;
            EXPECT_EQ(RunsSeen, 1);
            Received.push_back('x');
            EXPECT_EQ(Received, "x");
        });
    }
    EXPECT_EQ(RunsSeen, 0) << "the test process itself never runs the body";
}

TEST(VirtualRun, ExitCodeOutputAndTimesComeBack) {
    Machine M;
    const RunResult R = RunChecked(M, [] {
        Platform::WriteStandardOutput("ab", 2);
        for (int i = 0; i < 18; ++i) Platform::Idle();
        Platform::WriteStandardOutput("c", 1);
        Platform::ExitProcess(7);
    });
    EXPECT_EQ(R.How, RunResult::Ending::Exited);
    EXPECT_EQ(R.ExitCode, 7);
    EXPECT_EQ(R.Output.Bytes, "abc");
    ASSERT_EQ(R.Output.Times.size(), 3u);
    // Each byte has its own time. The two of one write share theirs, as no virtual time passes
    // between them.
    EXPECT_EQ(R.Output.Times[0], R.Output.Times[1]);
    // A tick is about 54.9 ms, so 18 steps put "c" roughly 989 ms after "ab".
    EXPECT_GE(R.Output.Times[2] - R.Output.Times[0], 18 * (Day / TicksPerDay) - Millisecond);
}

// The records an exit hook gives come back typed, whether the process exits
// or is stopped at the time limit, and a run whose hook gives none has them
// missing, not at their defaults.
TEST(VirtualRun, RecordsOfTheExitHookComeBackTyped) {
    Machine M;
    // Called inside each body, because the hook has to be set on the Machine that is current in
    // the run.
    const auto Recording = [] {
        Machine::Current()->SetExitHook([] {
            Machine::Current()->RecordPeerHistory({{5 * Millisecond, "local.dial"}, {7 * Second, "board.answered"}});
            Machine::Current()->RecordRing({true, 4095});
        });
    };
    const RunResult Exited = M.Run([&] {
        Recording();
        Platform::ExitProcess(3);
    });
    // Reading the port uses up virtual time, so the endless loop comes to this limit after one
    // second of it. The limit stays set for the run below, which exits long before.
    M.SetTimeLimit(Second);
    const RunResult Stopped = M.Run([&] {
        Recording();
        for (;;) Platform::PortIn(0x3FD);
    });
    EXPECT_EQ(Stopped.How, RunResult::Ending::Failed);
    for (const RunResult* R : {&Exited, &Stopped}) {
        ASSERT_TRUE(R->PeerHistory.has_value());
        ASSERT_EQ(R->PeerHistory->size(), 2u);
        EXPECT_EQ((*R->PeerHistory)[0].At, 5 * Millisecond);
        EXPECT_EQ((*R->PeerHistory)[1].What, "board.answered");
        ASSERT_TRUE(R->Ring.has_value());
        EXPECT_TRUE(R->Ring->Overflow);
        EXPECT_EQ(R->Ring->MaxCount, 4095);
    }
    const RunResult Silent = M.Run([] { Platform::ExitProcess(0); });
    EXPECT_EQ(Silent.How, RunResult::Ending::Exited);
    EXPECT_FALSE(Silent.PeerHistory.has_value());
    EXPECT_FALSE(Silent.Ring.has_value());
}

// Faults in the logic end that run only, with the reason.
TEST(VirtualRun, CrashesAndRunawaysAreReported) {
    Machine M;
    // The signal ends the run's own process; the test process goes on and gets a result that names
    // the cause.
    const RunResult Crash = M.Run([] { raise(SIGSEGV); });
    EXPECT_EQ(Crash.How, RunResult::Ending::Failed);
    EXPECT_NE(Crash.Failure.find("signal"), std::string::npos) << Crash.Failure;

    M.SetTimeLimit(Second);
    const RunResult Spin = M.Run([] {
        for (;;) Platform::PortIn(0x3FD);
    });
    EXPECT_EQ(Spin.How, RunResult::Ending::Failed);
    EXPECT_NE(Spin.Failure.find("virtual time"), std::string::npos) << Spin.Failure;

    // This loop makes no call to Platform, so virtual time stands still and the limit set above
    // cannot end it. Only the limit on real time can.
    M.SetWallLimit(1);
    const RunResult Hang = M.Run([] {
        // Volatile makes the compiler read the flag on every turn, so it can neither drop the loop
        // nor assume that it ends.
        volatile bool Forever = true;
        while (Forever) {
        }
    });
    EXPECT_EQ(Hang.How, RunResult::Ending::Failed);
    EXPECT_NE(Hang.Failure.find("real time"), std::string::npos) << Hang.Failure;
}

// A run's result crosses the pipe from the child whole: every field, each
// set here to something other than its default, comes back as it went.
// Anything short of one whole result, or more, is refused.
RunResult EveryFieldSet() {
    RunResult R;
    R.How = RunResult::Ending::Returned;
    R.ExitCode = 7;
    R.Failure = "why";
    R.EndTime = 123456789;
    R.Output.Add(1, 'o');
    // A NUL and a 0xFF among the bytes, and an empty note between two others below, would be lost
    // by an encoding that relied on terminators or skipped empty items.
    R.Output.Add(2, '\0');
    R.LineOut.Add(3, 'A');
    R.LineIn.Add(4, '\xFF');
    R.LineIn.Add(5, 'z');
    R.ModemLines = {{6, true, false}, {7, false, true}};
    R.Commands = {{8, "COMMAND.COM", "/C DIR"}};
    R.Notes = {"one", "", "three"};
    R.PeerHistory = std::vector<PeerEvent>{{9, "connected"}, {10, "hung up"}};
    R.Ring = RingRecord{true, 511};
    R.Activities = {{11, Platform::Activity::WaitTimedOut, 12, -13, "text"},
                    {14, Platform::Activity::ConnectCommand, 15, 16, "C D/NYNYC/2400,USER,PW9"}};
    // Every vector gets its own segment and offset, up to 0xF0FF:0x03FC for the last, so entries
    // that are swapped or shifted show up.
    for (int n = 0; n < 256; ++n) R.Vectors.push_back({static_cast<uint16_t>(0xF000 + n), static_cast<uint16_t>(n * 4)});
    R.PicMask = 0xB8;
    R.PicInService = 0x10;
    R.BiosComPorts[0] = 0x3F8;
    R.BiosComPorts[1] = 0x2F8;
    R.BiosComPorts[2] = 0x3E8;
    R.BiosComPorts[3] = 0x2E8;
    R.Uarts = {{0x3F8, {1, 2, 3, 4, 5, 6, 7, 8, 0x0C}}, {0x2F8, {9, 10, 11, 12, 13, 14, 15, 16, 0x60}}};
    R.InterruptFlag = false;
    R.BreakChecking = true;
    R.KeysLeft = 17;
    return R;
}

// Compares field by field, so a failure names the field. A field added to RunResult has to be
// added here and in EveryFieldSet, or its loss would go unnoticed. The ASSERTs on sizes and
// presence guard the indexing after them; they leave this function only, and the calling test goes
// on.
void ExpectSame(const RunResult& Got, const RunResult& Want) {
    EXPECT_EQ(Got.How, Want.How);
    EXPECT_EQ(Got.ExitCode, Want.ExitCode);
    EXPECT_EQ(Got.Failure, Want.Failure);
    EXPECT_EQ(Got.EndTime, Want.EndTime);
    for (auto [G, W] : {std::pair{&Got.Output, &Want.Output}, std::pair{&Got.LineOut, &Want.LineOut},
                        std::pair{&Got.LineIn, &Want.LineIn}}) {
        EXPECT_EQ(G->Bytes, W->Bytes);
        EXPECT_EQ(G->Times, W->Times);
    }
    EXPECT_EQ(Got.ModemLines, Want.ModemLines);
    ASSERT_EQ(Got.Commands.size(), Want.Commands.size());
    for (size_t i = 0; i < Got.Commands.size(); ++i) {
        EXPECT_EQ(Got.Commands[i].At, Want.Commands[i].At);
        EXPECT_EQ(Got.Commands[i].Program, Want.Commands[i].Program);
        EXPECT_EQ(Got.Commands[i].Tail, Want.Commands[i].Tail);
    }
    EXPECT_EQ(Got.Notes, Want.Notes);
    ASSERT_EQ(Got.PeerHistory.has_value(), Want.PeerHistory.has_value());
    if (Want.PeerHistory) {
        ASSERT_EQ(Got.PeerHistory->size(), Want.PeerHistory->size());
        for (size_t i = 0; i < Got.PeerHistory->size(); ++i) {
            EXPECT_EQ((*Got.PeerHistory)[i].At, (*Want.PeerHistory)[i].At);
            EXPECT_EQ((*Got.PeerHistory)[i].What, (*Want.PeerHistory)[i].What);
        }
    }
    ASSERT_EQ(Got.Ring.has_value(), Want.Ring.has_value());
    if (Want.Ring) {
        EXPECT_EQ(Got.Ring->Overflow, Want.Ring->Overflow);
        EXPECT_EQ(Got.Ring->MaxCount, Want.Ring->MaxCount);
    }
    EXPECT_EQ(Got.Activities, Want.Activities);
    EXPECT_EQ(Got.Vectors, Want.Vectors);
    EXPECT_EQ(Got.PicMask, Want.PicMask);
    EXPECT_EQ(Got.PicInService, Want.PicInService);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Got.BiosComPorts[i], Want.BiosComPorts[i]) << "COM" << i + 1;
    ASSERT_EQ(Got.Uarts.size(), Want.Uarts.size());
    for (size_t i = 0; i < Got.Uarts.size(); ++i) {
        const PcModel::UartRegisters& G = Got.Uarts[i].Registers;
        const PcModel::UartRegisters& W = Want.Uarts[i].Registers;
        EXPECT_EQ(Got.Uarts[i].Base, Want.Uarts[i].Base);
        // The registers are compared as one list of ints, so a mismatch prints all nine as
        // numbers.
        EXPECT_EQ(std::vector<int>({G.Rbr, G.Ier, G.Iir, G.Lcr, G.Mcr, G.Lsr, G.Msr, G.Scr, G.Divisor}),
                  std::vector<int>({W.Rbr, W.Ier, W.Iir, W.Lcr, W.Mcr, W.Lsr, W.Msr, W.Scr, W.Divisor}));
    }
    EXPECT_EQ(Got.InterruptFlag, Want.InterruptFlag);
    EXPECT_EQ(Got.BreakChecking, Want.BreakChecking);
    EXPECT_EQ(Got.KeysLeft, Want.KeysLeft);
}

TEST(WireFormat, EveryFieldComesBackAndAnythingButOneWholeResultIsRefused) {
    const RunResult Sent = EveryFieldSet();
    const std::string Bytes = WireFormat::Encode(Sent);
    RunResult Got;
    ASSERT_TRUE(WireFormat::Decode(Bytes, Got));
    ExpectSame(Got, Sent);

    // The optional records absent, and empty lists, come back so too.
    RunResult Bare;
    // Starts out full on purpose: decoding must clear old lists and optional records, not merely
    // leave alone what the bytes do not mention.
    RunResult BareGot = EveryFieldSet();
    ASSERT_TRUE(WireFormat::Decode(WireFormat::Encode(Bare), BareGot));
    ExpectSame(BareGot, Bare);

    // The child died part way through writing.
    for (size_t Length = 0; Length < Bytes.size(); ++Length) {
        RunResult Cut;
        EXPECT_FALSE(WireFormat::Decode(Bytes.substr(0, Length), Cut)) << Length << " bytes of " << Bytes.size();
    }
    RunResult Longer;
    // One byte too many is refused as well; the result has to use up the input exactly.
    EXPECT_FALSE(WireFormat::Decode(Bytes + '\0', Longer));
    // A length or a count that claims more than the bytes could hold: the
    // output's length, then the modem lines' count after the three runs of
    // timed bytes.
    const size_t OutputLength = 4 + 1 + sizeof Sent.ExitCode + 8 + Sent.Failure.size() + sizeof Sent.EndTime;
    size_t ModemLinesCount = OutputLength;
    for (const TimedBytes* T : {&Sent.Output, &Sent.LineOut, &Sent.LineIn})
        ModemLinesCount += 8 + T->Bytes.size() * (1 + sizeof(Time));
    for (const size_t At : {OutputLength, ModemLinesCount}) {
        uint64_t Size = 0;
        std::memcpy(&Size, Bytes.data() + At, sizeof Size);
        // Proves that the offset worked out above really lands on the count, which is 2 in both
        // places. If the layout changes, this fails first, before the garbled bytes could test
        // some other field.
        EXPECT_EQ(Size, At == OutputLength ? Sent.Output.Bytes.size() : Sent.ModemLines.size());
        std::string Garbled = Bytes;
        // All eight bytes at 0xFF claim 2^64 - 1 entries, a number that wraps round if it is
        // multiplied by an entry's size before being checked against the bytes left.
        std::memset(Garbled.data() + At, 0xFF, sizeof Size);
        RunResult Huge;
        EXPECT_FALSE(WireFormat::Decode(Garbled, Huge)) << "at " << At;
    }
    // No result at all.
    std::string OtherMagic = Bytes;
    // One flipped bit in the first byte is enough for the rest, though intact, to be refused.
    OtherMagic[0] ^= 1;
    RunResult Other;
    EXPECT_FALSE(WireFormat::Decode(OtherMagic, Other));
}

}  // namespace

// A run played in the calling process ends the way the same run in a child
// does, whichever way that is, and leaves the calling process as it was.
TEST(VirtualRun, InProcessRunEndsAsAChildRunDoes) {
    struct Case {
        const char* Name;
        std::function<void()> Body;
        // ExitCode is -1 in the cases that do not end through ExitProcess, so a run that was
        // stopped cannot pass for an exit with 0.
        RunResult::Ending How;
        int ExitCode;
    };
    const Case Cases[] = {
        {"an exit from deep inside the seam",
         [] {
             Platform::WriteStandardOutput("ab", 2);
             Platform::Idle();
             Platform::ExitProcess(7);
         },
         RunResult::Ending::Exited, 7},
        // Its only module state, Online and BreakFlag, it sets to what a fresh
        // process holds, so the test process is left as it was.
        {"the program without arguments", [] { ProgramEntry(); }, RunResult::Ending::Exited, 1},
        {"a body that returns", [] { Platform::WriteStandardOutput("x", 1); }, RunResult::Ending::Returned, -1},
        {"a runaway stopped by the virtual time limit",
         [] {
             for (;;) Platform::PortIn(0x3FD);
         },
         RunResult::Ending::Failed, -1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Both machines get the same start time and limit; otherwise the end times, output times
        // and failure texts could not be compared.
        auto SetUp = [](Machine& M) {
            M.SetTimeOfDay(9, 30);
            M.SetTimeLimit(Second);
        };
        Machine InChild;
        SetUp(InChild);
        const RunResult Want = InChild.Run(C.Body);
        Machine Here;
        SetUp(Here);
        // This body runs in the test process itself, so whatever it does to globals stays for
        // later tests. A new case must leave them as it found them.
        const RunResult Got = Here.RunHere(C.Body);
        // The machine must no longer be current after the run, or later code in this process would
        // still be tied to Here.
        EXPECT_EQ(Machine::Current(), nullptr);
        EXPECT_EQ(Got.How, C.How);
        EXPECT_EQ(Want.How, C.How);
        EXPECT_EQ(Got.ExitCode, C.ExitCode);
        EXPECT_EQ(Got.ExitCode, Want.ExitCode);
        EXPECT_EQ(Got.Failure, Want.Failure);
        EXPECT_EQ(Got.EndTime, Want.EndTime);
        EXPECT_EQ(Got.Output.Bytes, Want.Output.Bytes);
        EXPECT_EQ(Got.Output.Times, Want.Output.Times);
        EXPECT_EQ(Got.Vectors, Want.Vectors);
        EXPECT_EQ(Got.PicMask, Want.PicMask);
    }
}
