// pcpsim against boards that misbehave, in each way onto the line: what it
// holds for a call stays bounded whoever stops reading, and a board that
// never stops sending holds up neither the next call nor a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "harness/pcpsim/board_peer.h"
#include "harness/pcpsim/child.h"
#include "harness/pcpsim/millis.h"
#include "harness/pcpsim/slave_speed.h"
#include "harness/pcpsim/tcp_peer.h"
#include "hosted/net/rfc2217.h"
#include "sim/far_side.h"

namespace {

using namespace PcpsimTest;
namespace Texts = Sim::Texts;

std::string Str(std::string_view Text) { return std::string(Text); }

enum class Way : uint8_t { Pty, Modem, Rfc2217 };

const char* NameOf(Way W) { return W == Way::Pty ? "pty" : W == Way::Modem ? "modem" : "rfc2217"; }

// The program's end of the line: the data it reads and writes, whatever
// the framing of the way onto the line.
class ProgramEnd {
public:
    ProgramEnd(Way W, const std::string& Named) : Way_(W) {
        if (W == Way::Pty) {
            Fd_ = open(Named.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (Fd_ >= 0) MakeSlaveRaw(Fd_);
        } else {
            const std::string Prefix = "rfc2217://";
            // A small window: what the program leaves unread stays with pcpsim.
            Fd_ = ConnectTo(Named.rfind(Prefix, 0) == 0 ? Named.substr(Prefix.size()) : Named, SmallWindow);
        }
        Codec_.OnData = [this](uint8_t B) { Data_ += static_cast<char>(B); };
    }
    ~ProgramEnd() { HangUp(); }
    ProgramEnd(const ProgramEnd&) = delete;
    ProgramEnd& operator=(const ProgramEnd&) = delete;

    bool Open() const { return Fd_ >= 0; }
    int Fd() const { return Fd_; }
    bool Put(std::string_view Data) {
        if (Way_ != Way::Rfc2217) return PcpsimTest::Put(Fd_, Data);
        std::string Framed;
        Rfc2217::AppendData(Framed, Data);
        return PcpsimTest::Put(Fd_, Framed);
    }
    bool PutFrame(const std::string& Frame) { return PcpsimTest::Put(Fd_, Frame); }
    // Reads for up to Ms; false once the line is closed.
    bool ReadFor(int Ms) {
        pollfd P{Fd_, POLLIN, 0};
        if (poll(&P, 1, Ms) <= 0) return true;
        char Buffer[65536];
        const ssize_t N = read(Fd_, Buffer, sizeof Buffer);
        if (N <= 0) return N < 0 && errno == EINTR;
        if (Way_ == Way::Rfc2217) Codec_.Feed(std::string_view(Buffer, static_cast<size_t>(N)));
        else Data_.append(Buffer, static_cast<size_t>(N));
        return true;
    }
    // The data that came until it holds Wanted, taken from what is kept.
    std::string Until(const std::string& Wanted, int Ms = Patience) {
        const long long End = Millis() + Ms;
        size_t At;
        while ((At = Data_.find(Wanted)) == std::string::npos && Millis() < End)
            if (!ReadFor(static_cast<int>(End - Millis()))) break;
        if (At == std::string::npos) return Data_;
        std::string Got = Data_.substr(0, At + Wanted.size());
        Data_.erase(0, At + Wanted.size());
        return Got;
    }
    std::string& Kept() { return Data_; }
    void HangUp() {
        if (Fd_ >= 0) close(Fd_);
        Fd_ = -1;
    }

private:
    Way Way_;
    int Fd_ = -1;
    Rfc2217::Decoder Codec_;
    std::string Data_;
};

// pcpsim with a phonebook whose one entry is Board, in Way, its far side
// sped up so a call reaches the board in a few seconds.
struct Sim {
    Sim(Way W, const std::string& Entry) {
        Book = testing::TempDir() + "pcpsim-flood-book-" + std::to_string(getpid());
        std::FILE* F = std::fopen(Book.c_str(), "w");
        if (F) {
            std::fputs(Entry.c_str(), F);
            std::fclose(F);
        }
        Process = std::make_unique<Child>(std::vector<std::string>{"--speed", "20", "--phonebook", Book, NameOf(W)});
        Line = Process->StdoutLine();
    }
    ~Sim() { std::remove(Book.c_str()); }
    std::string Book, Line;
    std::unique_ptr<Child> Process;
};

// The outdial modem takes 18 s of the far side's time to hear the answer
// tone; the wait leaves room for a loaded machine.
constexpr int BoardWait = 40000;

// From the first byte to the board's answer; false (with a failure said)
// when a step did not get its answer.
bool CallTheBoard(Way W, ProgramEnd& P) {
    struct Step {
        std::string Sent, Answer;
        int Ms;
    };
    std::vector<Step> Steps;
    if (W != Way::Modem) Steps.push_back({"ATDT5551234\r", "CONNECT 2400\r\n", Patience});
    const std::vector<Step> Network = {
        {"\r", Str(Texts::NodeTerminalPrompt), Patience},
        {"D1\r", Str(Texts::NodePrompt), Patience},
        {"C D/NYNYC/2400,USER,SECRET\r", Str(Texts::NodeConnected), Patience},
        {"ATZ\r", Str(Texts::OutdialOk), Patience},
        {"\x05\r", Str(Texts::OutdialPrompt), Patience},
        {"D5551212\r", Str(Texts::OutdialAnswer), BoardWait},
    };
    Steps.insert(Steps.end(), Network.begin(), Network.end());
    for (const Step& S : Steps) {
        if (!P.Put(S.Sent)) {
            ADD_FAILURE() << "cannot send " << testing::PrintToString(S.Sent);
            return false;
        }
        const std::string Got = P.Until(S.Answer, S.Ms);
        if (Got.find(S.Answer) == std::string::npos) {
            ADD_FAILURE() << "no " << testing::PrintToString(S.Answer) << " after "
                          << testing::PrintToString(S.Sent) << ": " << testing::PrintToString(Got);
            return false;
        }
    }
    return true;
}

// A board that never stops sending, when the call hangs up: the next call
// is served at once, and SIGTERM ends pcpsim at once, as with a quiet board.
struct HangUpCase {
    Way On;
    bool ThenSignal;  // SIGTERM right after the hang-up, else a next call
};

void PrintTo(const HangUpCase& C, std::ostream* Os) { *Os << NameOf(C.On) << (C.ThenSignal ? " SIGTERM" : " next call"); }

class PcpsimFloodAtHangUp : public testing::TestWithParam<HangUpCase> {};

// The board, pcpsim and the test on one processor, as on a small machine:
// there a reader that drains a board's flood never finds it empty.
class OneProcessor {
public:
    OneProcessor() {
        sched_getaffinity(0, sizeof Was_, &Was_);
        cpu_set_t One;
        CPU_ZERO(&One);
        CPU_SET(sched_getcpu(), &One);
        sched_setaffinity(0, sizeof One, &One);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof Was_, &Was_); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t Was_{};
};

TEST_P(PcpsimFloodAtHangUp, TheBoardHoldsUpNothing) {
    const HangUpCase& C = GetParam();
    // Before the board's thread and pcpsim start, so both inherit it.
    OneProcessor Pinned;
    HostileBoard Board(HostileBoard::Does::FloodsHard);
    Sim S(C.On, Board.Entry("raw"));
    ASSERT_FALSE(S.Line.empty()) << S.Process->LogText();
    {
        ProgramEnd P(C.On, S.Line);
        ASSERT_TRUE(P.Open());
        ASSERT_TRUE(CallTheBoard(C.On, P)) << S.Process->LogText();
        ASSERT_TRUE(Board.Connected(Patience));
        // The flood is on its way.
        P.Until(std::string(1, HostileBoard::FloodByte(250)), Patience);
        // The board counts a write once it has returned, which on one
        // processor may be after its bytes have reached the program.
        for (const long long End = Millis() + Patience; Board.Sent() == 0 && Millis() < End;) usleep(1000);
        ASSERT_GT(Board.Sent(), 0u);
        // Q: hangs up with the flood going on.
    }
    const long long HungUp = Millis();
    if (C.ThenSignal) {
        EXPECT_EQ(S.Process->Stop(), 0);
        EXPECT_LT(Millis() - HungUp, 1000) << "SIGTERM took this long after the hang-up\n" << S.Process->LogText();
        return;
    }
    EXPECT_TRUE(S.Process->LogHas(" line.close\n")) << S.Process->LogText();
    // In the next call the network (or the local modem) answers at once.
    ProgramEnd Next(C.On, S.Line);
    ASSERT_TRUE(Next.Open());
    const std::string Sent = C.On == Way::Modem ? "\r" : "AT\r";
    const std::string Answer = C.On == Way::Modem ? Str(Texts::NodeTerminalPrompt) : "\r\nOK\r\n";
    ASSERT_TRUE(Next.Put(Sent));
    EXPECT_NE(Next.Until(Answer, 1000).find(Answer), std::string::npos);
    EXPECT_LT(Millis() - HungUp, 1500) << "the next call was answered this long after the hang-up";
}

INSTANTIATE_TEST_SUITE_P(Ways, PcpsimFloodAtHangUp,
                         testing::Values(HangUpCase{Way::Pty, false}, HangUpCase{Way::Pty, true},
                                         HangUpCase{Way::Modem, false}, HangUpCase{Way::Modem, true}),
                         [](const testing::TestParamInfo<HangUpCase>& I) {
                             return std::string(NameOf(I.param.On)) + (I.param.ThenSignal ? "Signal" : "NextCall");
                         });

// Whoever stops reading, what pcpsim holds for the call stays bounded: it
// stops reading the side that sends, and once the reader reads again every
// byte that side's connection took arrives, in order.
struct FloodCase {
    std::string Name;
    Way On;
    HostileBoard::Does Board;
    std::string Protocol;
    bool ProgramFloods;  // else the program reads nothing while the board sends
    // How long the flood goes on: where the flood is slow to fill what the
    // system buffers (some megabytes) before pcpsim's own, long enough to
    // see pcpsim hold the rest.
    int FloodMs;
};

void PrintTo(const FloodCase& C, std::ostream* Os) { *Os << C.Name; }

class PcpsimUnread : public testing::TestWithParam<FloodCase> {};

// How much pcpsim may grow while the flood goes on: its own bounds are some
// tens of kilobytes; the faults grew it by a megabyte a second (at the line
// speed of 4000000000 of a network serial client) or hundreds a second.
constexpr long GrowthLimitKb = 1536;
// A sanitizer's shadow memory and quarantine grow with all that pcpsim
// touches and frees: there its memory tells nothing, and only the bytes are
// checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MemoryTells = false;
#else
constexpr bool MemoryTells = true;
#endif

std::string FloodBytes(uint64_t From, uint64_t Count) {
    std::string Out;
    for (uint64_t I = From; I < From + Count; ++I) Out += HostileBoard::FloodByte(I);
    return Out;
}

TEST_P(PcpsimUnread, WhatPcpsimHoldsStaysBoundedAndEveryByteArrives) {
    const FloodCase& C = GetParam();
    HostileBoard Board(C.Board);
    Sim S(C.On, Board.Entry(C.Protocol));
    ASSERT_FALSE(S.Line.empty()) << S.Process->LogText();
    ProgramEnd P(C.On, S.Line);
    ASSERT_TRUE(P.Open());
    if (C.On == Way::Rfc2217) {
        // The fastest line the client can ask for: no pace holds the board back.
        std::string Speed;
        Rfc2217::AppendBaudRate(Speed, Rfc2217::SetBaudRate, 4000000000u);
        ASSERT_TRUE(P.PutFrame(Speed));
    }
    ASSERT_TRUE(CallTheBoard(C.On, P)) << S.Process->LogText();
    ASSERT_TRUE(Board.Connected(Patience));
    const int Pid = S.Process->Pid();
    const long Before = ResidentKb(Pid);
    ASSERT_GT(Before, 0);

    // The flood, with nobody reading it; pcpsim measured as it goes.
    long Most = Before;
    uint64_t Written = 0;  // what the program's connection took
    if (C.ProgramFloods) fcntl(P.Fd(), F_SETFL, fcntl(P.Fd(), F_GETFL) | O_NONBLOCK);
    const long long End = Millis() + C.FloodMs;
    long long NextLook = 0;
    while (Millis() < End && (!MemoryTells || Most - Before <= GrowthLimitKb)) {
        if (Millis() >= NextLook) {
            Most = std::max(Most, ResidentKb(Pid));
            NextLook = Millis() + 50;
        }
        if (!C.ProgramFloods) {
            usleep(10000);
            continue;
        }
        const std::string Chunk = FloodBytes(Written, 4096);
        const ssize_t N = write(P.Fd(), Chunk.data(), Chunk.size());
        if (N > 0) Written += static_cast<uint64_t>(N);
        else usleep(2000);
    }
    const uint64_t Sent = Board.StopSending();
    Most = std::max(Most, ResidentKb(Pid));
    if (MemoryTells) {
        EXPECT_LE(Most - Before, GrowthLimitKb) << "pcpsim grew from " << Before << " kB to " << Most << " kB";
        if (Most - Before > GrowthLimitKb) return;  // the rest would only wait for what is lost
    }
    if (C.ProgramFloods) fcntl(P.Fd(), F_SETFL, fcntl(P.Fd(), F_GETFL) & ~O_NONBLOCK);

    // Then the reader reads again.
    const long long Until = Millis() + 30000;
    if (C.ProgramFloods) {
        ASSERT_GT(Written, 0u);
        // What the program's connection took is megabytes, most of it in the
        // kernel's socket buffers, and a sanitizer's pcpsim on a busy machine
        // relays it at a fraction of the usual pace: the read ends when the
        // bytes stop coming for a while, not at a fixed time, so a slow relay
        // passes and a lost byte still shows (100 s at most, under ctest's
        // limit).
        const long long Latest = Millis() + 100000;
        long long Quiet = Millis() + 10000;
        std::string Got;
        while (Got.size() < Written && Millis() < std::min(Quiet, Latest)) {
            pollfd Q{Board.Fd(), POLLIN, 0};
            if (poll(&Q, 1, 100) <= 0) continue;
            char Buffer[65536];
            const ssize_t N = read(Board.Fd(), Buffer, sizeof Buffer);
            if (N <= 0) break;
            Got.append(Buffer, static_cast<size_t>(N));
            Quiet = Millis() + 10000;
        }
        ASSERT_EQ(Got.size(), Written);
        EXPECT_TRUE(Got == FloodBytes(0, Written)) << "the board got the program's bytes out of order";
    } else if (C.Board == HostileBoard::Does::AsksOptions) {
        // Each whole request the board's connection took is refused once.
        std::string Expected("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03", 12);
        for (uint64_t I = 0; I < Sent / 3; ++I) Expected += "\xff\xfc\x18";
        std::string Got;
        while (Got.size() < Expected.size() && Millis() < Until) {
            pollfd Q{Board.Fd(), POLLIN, 0};
            if (poll(&Q, 1, 100) <= 0) continue;
            char Buffer[65536];
            const ssize_t N = read(Board.Fd(), Buffer, sizeof Buffer);
            if (N <= 0) break;
            Got.append(Buffer, static_cast<size_t>(N));
        }
        ASSERT_EQ(Got.size(), Expected.size());
        EXPECT_TRUE(Got == Expected) << "the refusals came other than one for each request";
    } else {
        ASSERT_GT(Sent, 0u);
        while (P.Kept().size() < Sent && Millis() < Until)
            if (!P.ReadFor(100)) break;
        ASSERT_EQ(P.Kept().size(), Sent);
        EXPECT_TRUE(P.Kept() == FloodBytes(0, Sent)) << "the program got the board's bytes out of order";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Floods, PcpsimUnread,
    testing::Values(
        FloodCase{"BoardFloodsDosBoxDoesNotRead", Way::Modem, HostileBoard::Does::Floods, "raw", false, 3000},
        FloodCase{"BoardFloodsNetworkClientAtTopSpeedDoesNotRead", Way::Rfc2217, HostileBoard::Does::Floods, "raw",
                  false, 9000},
        FloodCase{"TelnetBoardAsksOptionsAndNeverReads", Way::Modem, HostileBoard::Does::AsksOptions, "telnet", false,
                  3000},
        FloodCase{"DosBoxFloodsBoardNeverReads", Way::Modem, HostileBoard::Does::Listens, "raw", true, 9000}),
    [](const testing::TestParamInfo<FloodCase>& I) { return I.param.Name; });

}  // namespace
