// The outlet of log lines and records: a sink that does not read never
// holds the caller up, what is dropped is counted and said once, and a
// write that fails part way never leaves half a line for the next to join.
#include "sim/pcpsim/service/outlet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Pcpsim;
using Clock = std::chrono::steady_clock;

struct TempDir {
    std::string Path;
    TempDir() {
        std::string Pattern = testing::TempDir() + "outlet.XXXXXX";
        if (mkdtemp(Pattern.data())) Path = Pattern;
    }
    ~TempDir() {
        if (!Path.empty()) (void)!std::system(("rm -rf '" + Path + "'").c_str());
    }
};

double SecondsSince(Clock::time_point T) { return std::chrono::duration<double>(Clock::now() - T).count(); }

// What a descriptor holds now, read without waiting.
std::string ReadAvailable(int Fd) {
    const int Flags = fcntl(Fd, F_GETFL);
    fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
    std::string Text;
    char Block[65536];
    for (;;) {
        const ssize_t N = read(Fd, Block, sizeof Block);
        if (N <= 0) break;
        Text.append(Block, static_cast<size_t>(N));
    }
    fcntl(Fd, F_SETFL, Flags);
    return Text;
}

std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> Lines;
    size_t From = 0;
    while (From < Text.size()) {
        size_t End = Text.find('\n', From);
        if (End == std::string::npos) End = Text.size();
        Lines.push_back(Text.substr(From, End - From));
        From = End + 1;
    }
    return Lines;
}

std::string Numbered(int I) {
    std::string Line = "record " + std::to_string(100000 + I) + " ";
    Line.resize(99, 'x');  // 100 bytes with its line end
    return Line;
}

// A line is one of ours, whole, or the note of drops.
bool Whole(const std::string& Line) {
    return (Line.size() == 99 && Line.rfind("record 1", 0) == 0 && Line.back() == 'x') ||
           Line.find("dropped") != std::string::npos || Line == "after";
}

// "pcpsim: N line(s) dropped: the log did not keep up".
bool IsDropNote(const std::string& Line) {
    const std::string Head = "pcpsim: ";
    if (Line.rfind(Head, 0) != 0) return false;
    const size_t Digits = Line.find_first_not_of("0123456789", Head.size());
    if (Digits == Head.size() || Digits == std::string::npos) return false;
    const std::string Rest = Line.substr(Digits);
    return Rest == " line dropped: the log did not keep up" || Rest == " lines dropped: the log did not keep up";
}

// A sink that takes nothing: its write end for the outlet, its read end
// (when there is one) for the test to look at afterwards.
struct StuckSink {
    int Write = -1;
    int Read = -1;
};

// Fills Fd until it takes no more, with empty lines, so what the outlet
// writes later still starts a line of its own.
void Fill(int Fd) {
    const int Flags = fcntl(Fd, F_GETFL);
    fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
    const std::string Block(4096, '\n');
    while (write(Fd, Block.data(), Block.size()) > 0) {
    }
    fcntl(Fd, F_SETFL, Flags);
}

StuckSink FullPipe(const std::string&) {
    int P[2];
    if (pipe(P) != 0) return {};
    Fill(P[1]);
    return {P[1], P[0]};
}

StuckSink UnreadFifo(const std::string& Dir) {
    const std::string Path = Dir + "/fifo";
    if (mkfifo(Path.c_str(), 0600) != 0) return {};
    // Open for both ends, so the open does not wait for a reader that
    // never comes, and nobody reads until the test does.
    const int Fd = open(Path.c_str(), O_RDWR);
    if (Fd < 0) return {};
    Fill(Fd);
    return {Fd, dup(Fd)};
}

StuckSink UnreadSocket(const std::string&) {
    int S[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, S) != 0) return {};
    Fill(S[0]);
    return {S[0], S[1]};
}

struct StuckCase {
    const char* Name;
    StuckSink (*Make)(const std::string& Dir);
};

class Stuck : public testing::TestWithParam<StuckCase> {};

TEST_P(Stuck, PutNeverWaitsForTheSinkAndTheDropsAreSaidOnceWhenRoomComes) {
    TempDir Dir;
    ASSERT_FALSE(Dir.Path.empty());
    const StuckSink S = GetParam().Make(Dir.Path);
    ASSERT_GE(S.Write, 0);
    ASSERT_GE(S.Read, 0);
    uint64_t Dropped = 0;
    {
        Outlet Out(S.Write, 16 * 1024);
        const auto Start = Clock::now();
        int Refused = 0;
        for (int I = 0; I < 20000; ++I)
            if (!Out.Put(Numbered(I))) ++Refused;
        // 20,000 lines into a sink that takes none: every Put returned at
        // once (a blocking one would wait here for ever).
        EXPECT_LT(SecondsSince(Start), 5.0);
        EXPECT_GT(Refused, 0);
        EXPECT_EQ(Out.Dropped(), static_cast<uint64_t>(Refused));
        EXPECT_FALSE(Out.Drain(100));

        // Room comes: the reader takes all. The next line follows one note
        // of every line dropped so far.
        std::string Seen = ReadAvailable(S.Read);
        ASSERT_TRUE(Out.Drain(5000));
        Seen += ReadAvailable(S.Read);
        Dropped = Out.Dropped();
        ASSERT_TRUE(Out.Put("after"));
        ASSERT_TRUE(Out.Drain(5000));
        Seen += ReadAvailable(S.Read);
        const std::vector<std::string> Lines = SplitLines(Seen);
        int Notes = 0;
        for (const std::string& L : Lines) {
            if (L.empty()) continue;  // the filler
            if (L.find("dropped") != std::string::npos) {
                ++Notes;
                EXPECT_EQ(L, "pcpsim: " + std::to_string(Dropped) + " lines dropped: the log did not keep up");
            }
        }
        EXPECT_EQ(Notes, 1) << Seen.substr(Seen.size() > 400 ? Seen.size() - 400 : 0);
        ASSERT_FALSE(Lines.empty());
        EXPECT_EQ(Lines.back(), "after");
        EXPECT_EQ(Out.Dropped(), Dropped);
    }
    close(S.Read);
}

TEST_P(Stuck, ShutdownGivesUpOnASinkThatNeverReads) {
    TempDir Dir;
    ASSERT_FALSE(Dir.Path.empty());
    const StuckSink S = GetParam().Make(Dir.Path);
    ASSERT_GE(S.Write, 0);
    const auto Start = Clock::now();
    {
        Outlet Out(S.Write, 64 * 1024);
        for (int I = 0; I < 1000; ++I) Out.Put(Numbered(I));
    }
    EXPECT_LT(SecondsSince(Start), Outlet::ShutdownMilliseconds / 1000.0 + 2.0);
    // Whatever got out is whole lines only.
    for (const std::string& L : SplitLines(ReadAvailable(S.Read)))
        if (!L.empty()) {
            EXPECT_TRUE(Whole(L)) << L;
        }
    close(S.Read);
}

INSTANTIATE_TEST_SUITE_P(Outlet, Stuck,
                         testing::Values(StuckCase{"FullPipe", FullPipe}, StuckCase{"UnreadFifo", UnreadFifo},
                                         StuckCase{"UnreadSocket", UnreadSocket}),
                         [](const testing::TestParamInfo<StuckCase>& I) { return std::string(I.param.Name); });

// The drops of a records file are said in the log, not among its records.
TEST(Outlet, DropsOfOneOutletAreSaidInAnother) {
    int Log[2], Records[2];
    ASSERT_EQ(pipe(Log), 0);
    ASSERT_EQ(pipe(Records), 0);
    {
        Outlet LogOut(Log[1], 64 * 1024);
        Outlet RecordsOut(Records[1], 300);
        RecordsOut.SayDrops(&LogOut, [](uint64_t N) { return "records: " + std::to_string(N) + " dropped"; });
        ASSERT_TRUE(RecordsOut.Put(Numbered(0)));
        ASSERT_TRUE(RecordsOut.Put(Numbered(1)));
        ASSERT_TRUE(RecordsOut.Put(Numbered(2)));
        // Written or not, three lines fill 300 bytes until the writer is done.
        ASSERT_TRUE(RecordsOut.Drain(5000));
        // Now a sink that takes nothing.
        const StuckSink Full = FullPipe("");
        RecordsOut.Reopen(Full.Write);
        int Refused = 0;
        for (int I = 3; I < 100; ++I)
            if (!RecordsOut.Put(Numbered(I))) ++Refused;
        ASSERT_GT(Refused, 0);
        (void)ReadAvailable(Full.Read);
        ASSERT_TRUE(RecordsOut.Drain(5000));
        ASSERT_TRUE(RecordsOut.Put(Numbered(100)));
        ASSERT_TRUE(RecordsOut.Drain(5000));
        ASSERT_TRUE(LogOut.Drain(5000));
        const std::string Said = ReadAvailable(Log[0]);
        EXPECT_EQ(Said, "records: " + std::to_string(Refused) + " dropped\n");
        std::string Kept = ReadAvailable(Full.Read);
        for (const std::string& L : SplitLines(Kept))
            if (!L.empty()) {
                EXPECT_TRUE(Whole(L) && L.find("dropped") == std::string::npos) << L;
            }
        close(Full.Read);
    }
    const std::vector<std::string> First = SplitLines(ReadAvailable(Records[0]));
    EXPECT_EQ(First, (std::vector<std::string>{Numbered(0), Numbered(1), Numbered(2)}));
    close(Log[0]);
    close(Records[0]);
}

TEST(Outlet, ReopenSendsLaterLinesToTheNewFileAndNoLineIsSplit) {
    TempDir Dir;
    ASSERT_FALSE(Dir.Path.empty());
    const std::string Old = Dir.Path + "/records", Rotated = Dir.Path + "/records.1";
    int Fd = open(Old.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(Fd, 0);
    {
        Outlet Out(Fd, 1 << 20);
        for (int I = 0; I < 500; ++I) Out.Put(Numbered(I));
        // logrotate: the file is moved, then pcpsim opens a new one.
        ASSERT_EQ(rename(Old.c_str(), Rotated.c_str()), 0);
        Out.Reopen(open(Old.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
        for (int I = 500; I < 1000; ++I) Out.Put(Numbered(I));
        ASSERT_TRUE(Out.Drain(5000));
        EXPECT_EQ(Out.Dropped(), 0u);
    }
    auto Contents = [](const std::string& Path) {
        const int In = open(Path.c_str(), O_RDONLY);
        std::string Text = ReadAvailable(In);
        close(In);
        return Text;
    };
    const std::vector<std::string> A = SplitLines(Contents(Rotated)), B = SplitLines(Contents(Old));
    // Those Put before the reopen went to the moved file, even those the
    // writer had not reached yet.
    EXPECT_EQ(A.size(), 500u);
    std::vector<std::string> All = A;
    All.insert(All.end(), B.begin(), B.end());
    ASSERT_EQ(All.size(), 1000u);
    for (int I = 0; I < 1000; ++I) EXPECT_EQ(All[static_cast<size_t>(I)], Numbered(I));
}

// A file that stops growing part way through a write (a full disk; here
// the file size limit) keeps the whole lines that fit and none of the part.
struct ShortCase {
    const char* Name;
    rlim_t Limit;  // bytes the file may hold
    bool Append;
    size_t Kept;   // whole lines left in the file
};

class ShortWrite : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortWrite, KeepsTheLinesWhole) {
    const ShortCase C = GetParam();
    TempDir Dir;
    ASSERT_FALSE(Dir.Path.empty());
    const std::string Path = Dir.Path + "/records";
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit L{C.Limit, C.Limit};
        if (setrlimit(RLIMIT_FSIZE, &L) != 0) _exit(10);
        const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | (C.Append ? O_APPEND : O_TRUNC), 0600);
        if (Fd < 0) _exit(11);
        uint64_t Dropped = 0;
        {
            Outlet Out(Fd, 1 << 20);
            for (int I = 0; I < 10; ++I) Out.Put(Numbered(I));
            if (!Out.Drain(5000)) _exit(12);
            Dropped = Out.Dropped();
            // Then a record after the failure: it must not join a part.
            Out.Put(Numbered(10));
            Out.Drain(5000);
        }
        // Every record that did not fit, and any note of them that did not
        // fit either.
        _exit(Dropped >= 10 - C.Kept ? 0 : 13);
    }
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    const int In = open(Path.c_str(), O_RDONLY);
    ASSERT_GE(In, 0);
    const std::string Text = ReadAvailable(In);
    close(In);
    ASSERT_TRUE(Text.empty() || Text.back() == '\n') << Text;
    // The records that fit, in order, and the notes of drops where they
    // fitted; no part of a line anywhere.
    std::vector<std::string> Records;
    for (const std::string& L : SplitLines(Text)) {
        if (L.find("dropped") != std::string::npos) {
            EXPECT_TRUE(IsDropNote(L)) << L;
            continue;
        }
        Records.push_back(L);
    }
    ASSERT_EQ(Records.size(), C.Kept) << Text;
    for (size_t I = 0; I < C.Kept; ++I) EXPECT_EQ(Records[I], Numbered(static_cast<int>(I)));
}

INSTANTIATE_TEST_SUITE_P(Outlet, ShortWrite,
                         testing::Values(ShortCase{"PartWayThroughALine", 350, true, 3},
                                         ShortCase{"AtALineEnd", 400, true, 4},
                                         ShortCase{"BeforeTheFirstLineEnds", 50, true, 0},
                                         ShortCase{"NotAppending", 250, false, 2}),
                         [](const testing::TestParamInfo<ShortCase>& I) { return std::string(I.param.Name); });

}  // namespace
