// Call records: the JSON line of a call and back, the operator's summary,
// and pcpsim writing them, telling its live state on SIGUSR1 and reading
// its network file again on SIGHUP.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/pcpsim/records.h"
#include "harness/pcpsim/child.h"
#include "harness/pcpsim/tcp_peer.h"

namespace {

using namespace Pcpsim;

// Follows a call record from memory to its JSON line and back, into the operator's summary, and
// through a running pcpsim that writes it. Sample is the base the in-memory tests alter, its times
// given as offsets from the start so that waits and overlaps can be worked out by hand. The tests
// with a child process wait for its log lines before each next step, because signals and socket
// traffic reach pcpsim asynchronously. They stop the child before reading its records file.
CallRecord Sample() {
    CallRecord R;
    R.Start = 1798243200.125;  // 2026-12-26T00:00:00Z
    R.End = 1798243300.5;
    R.Caller = "127.0.0.1:40000";
    R.Account = "alice";
    // Two busy results and then a success in the same city: the summary measures the wait for an
    // outdial from the first of them to the last, 30 - 1 = 29 seconds.
    R.Connects = {{R.Start + 1, "NYNYC", "busy", "outdials"},
                  {R.Start + 15, "NYNYC", "busy", "outdials"},
                  {R.Start + 30, "NYNYC", "through", ""}};
    R.Outdials = {{"NYNYC", R.Start + 30, R.Start + 90}};
    R.Dials = {{R.Start + 35, "NYNYC 5551212", "through", ""}};
    R.Lines = {{"NYNYC 5551212", R.Start + 35, R.Start + 90}};
    R.BytesIn = 120;
    R.BytesOut = 4096;
    R.Ended = "hang";
    R.By = "caller";
    return R;
}

TEST(Records, ALineReadsBackAsTheRecordItWasMadeOf) {
    CallRecord R = Sample();
    // A quote, a backslash and a control byte each need escaping in JSON, so this caller comes
    // back unchanged only if writer and reader agree on the escapes.
    R.Caller = "odd \"caller\"\\\x01";
    R.Untold = 5;
    const std::string Line = RecordLine(R);
    // A records file holds one record per line, so a line break inside a record would split it
    // into two unreadable halves.
    EXPECT_EQ(Line.find('\n'), std::string::npos);
    EXPECT_NE(Line.find("\"start_utc\":\"2026-12-26T00:00:00Z\""), std::string::npos) << Line;
    CallRecord Back;
    ASSERT_TRUE(ParseRecordLine(Line, Back)) << Line;
    EXPECT_EQ(Back.Caller, R.Caller);
    EXPECT_EQ(Back.Account, "alice");
    ASSERT_EQ(Back.Connects.size(), 3u);
    EXPECT_EQ(Back.Connects[0].Result, "busy");
    EXPECT_EQ(Back.Connects[0].Why, "outdials");
    // Times pass through decimal text, so they are compared to within a millisecond and not for
    // equality.
    EXPECT_NEAR(Back.Connects[2].At, R.Start + 30, 0.001);
    ASSERT_EQ(Back.Outdials.size(), 1u);
    EXPECT_NEAR(Back.Outdials[0].To, R.Start + 90, 0.001);
    EXPECT_EQ(Back.Lines[0].What, "NYNYC 5551212");
    EXPECT_EQ(Back.BytesOut, 4096u);
    EXPECT_EQ(Back.Ended, "hang");
    EXPECT_EQ(Back.By, "caller");
    EXPECT_EQ(Back.Untold, 5u);
    // Nearly right JSON counts as unreadable too: a comma before the closing brace, or anything
    // after it.
    for (const char* Bad : {"", "{", "[1,2]", "{\"start\":1,}", "{\"start\":1} x", "not json"})
        EXPECT_FALSE(ParseRecordLine(Bad, Back)) << Bad;
}

TEST(Records, TheSummaryGivesBusyRatesLongestWaitsAndTheMostAtOnce) {
    CallRecord A = Sample();
    CallRecord B = Sample();
    B.Caller = "127.0.0.1:40001";
    B.Account = "";
    // B's success comes at 31 seconds, inside the time A holds its outdial (30 to 90), which gives
    // two outdials in use at once. NYNYC then has 3 + 1 = 4 connect commands, 2 of them busy,
    // hence 50%. DCWAS gets a line of its own.
    B.Connects = {{A.Start + 31, "NYNYC", "through", ""}, {A.Start + 200, "DCWAS", "not operating", "hours"}};
    B.Outdials = {{"NYNYC", A.Start + 31, A.Start + 95}};
    B.Dials = {{A.Start + 40, "NYNYC 5551212", "busy", "lines"}};
    // B's dial found the board busy, so it held no line, and the most lines in use stays 1. Its
    // empty account likewise gets no account line.
    B.Lines = {};
    B.Ended = "idle";
    B.By = "network";
    const std::string S = Summarize({A, B}, 1);
    EXPECT_EQ(S,
              "calls 2, from 2026-12-26T00:00:00Z to 2026-12-26T00:01:40Z\n"
              "unreadable lines 1\n"
              "bytes from callers 240, to callers 8192\n"
              "ended hang (caller): 1\n"
              "ended idle (network): 1\n"
              "city DCWAS: connect commands 1, through 0, busy 0 (0%), not operating 1, refused 0, longest wait for "
              "an outdial 0.0 s, most outdials in use at once 0\n"
              "city NYNYC: connect commands 4, through 2, busy 2 (50%), not operating 0, refused 0, longest wait for "
              "an outdial 29.0 s, most outdials in use at once 2\n"
              "board NYNYC 5551212: dials 2, through 1, busy 1 (50%), most lines in use at once 1\n"
              "account alice: calls 1\n");
}

// A records file is read by an operator at a terminal, and what is in it
// came in part from callers (the cities they typed) or from whoever edited
// it: its names print without their control bytes, and its numbers stay in
// range.
TEST(Records, TheSummaryOfAHostileFileShowsNoControlBytesAndKeepsNumbersInRange) {
    CallRecord R = Sample();
    R.Connects = {{R.Start + 1, "\x1b[31mRED\x1b[0m", "not operating", "unknown"}};
    R.Outdials = {};
    R.Dials = {};
    R.Lines = {};
    R.Account = "al\rice";
    R.Ended = "odd\x07";
    CallRecord Back;
    // Going through a line and back first shows that the control bytes survive in the record
    // itself; it is Summarize that must make them visible, as \x1b spelled in four characters.
    ASSERT_TRUE(ParseRecordLine(RecordLine(R), Back));
    const std::string S = Summarize({Back}, 0);
    EXPECT_EQ(S.find('\x1b'), std::string::npos) << S;
    EXPECT_EQ(S.find('\r'), std::string::npos) << S;
    EXPECT_EQ(S.find('\x07'), std::string::npos) << S;
    EXPECT_NE(S.find("city \\x1b[31mRED\\x1b[0m: connect commands 1"), std::string::npos) << S;
    EXPECT_NE(S.find("account al\\x0dice: calls 1"), std::string::npos) << S;
    EXPECT_NE(S.find("ended odd\\x07 (caller): 1"), std::string::npos) << S;

    // Each number is brought into range on its own: negative counts become 0, and 1e30 becomes the
    // largest uint64_t, since converting such a double directly is undefined in C++. The start and
    // end land on opposite limits, so the summary's first time is later than its second.
    const std::string Line = "{\"start\":1e300,\"end\":-1e300,\"bytes_in\":-5,\"bytes_out\":1e30,\"untold\":-1}";
    ASSERT_TRUE(ParseRecordLine(Line, Back));
    EXPECT_EQ(Back.BytesIn, 0u);
    EXPECT_EQ(Back.BytesOut, UINT64_MAX);
    EXPECT_EQ(Back.Untold, 0u);
    EXPECT_EQ(Summarize({Back}, 0).rfind("calls 1, from 9999-12-31T23:59:59Z to 1970-01-01T00:00:00Z\n", 0), 0u);
}

// pcpsim records FILE reads a regular file to its end, a record of any
// length whole, a line past any record's length as unreadable, and refuses
// what has no end or no lines.
TEST(Records, PcpsimRecordsReadsARegularFileAndRefusesTheRest) {
    const std::string Dir = testing::TempDir();
    const std::string Good = Dir + "records_long.jsonl", Fifo = Dir + "records_fifo";
    {
        // The inner block closes the stream, so the whole file is written before pcpsim reads it.
        std::ofstream Out(Good);
        CallRecord R = Sample();
        R.Connects.assign(CallRecord::MostNoted, {R.Start + 1, "NYNYC", "busy", "outdials"});
        // Three lines: a record with as many connects as one may note, a line of 1 MiB and 10
        // bytes that must count as unreadable, and a record without a final line break that must
        // still count.
        Out << RecordLine(R) << "\n" << std::string((1 << 20) + 10, 'x') << "\n" << RecordLine(Sample());
    }
    const PcpsimTest::Finished Read = PcpsimTest::RunToEnd({"records", Good});
    EXPECT_EQ(Read.Status, 0) << Read.Err;
    EXPECT_NE(Read.Out.find("calls 2, "), std::string::npos) << Read.Out;
    EXPECT_NE(Read.Out.find("unreadable lines 1\n"), std::string::npos) << Read.Out;
    // 1003 is the 1000 busy connects of the long record plus the sample's 3, of which 2 are busy
    // and 1 gets through.
    EXPECT_NE(Read.Out.find("city NYNYC: connect commands 1003, through 1, busy 1002"), std::string::npos) << Read.Out;
    // A pipe left by an earlier run would make mkfifo fail.
    std::remove(Fifo.c_str());
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    struct Case {
        std::string Path, Error;
    };
    // Reading /dev/zero would never end, and opening a pipe nobody writes to would block, so both
    // have to be refused by their kind before any reading.
    const Case Cases[] = {
        {Dir, "pcpsim: cannot read the records " + Dir + ": not a regular file\n"},
        {"/dev/zero", "pcpsim: cannot read the records /dev/zero: not a regular file\n"},
        {Fifo, "pcpsim: cannot read the records " + Fifo + ": not a regular file\n"},
        {Dir + "records_none", "pcpsim: cannot read the records " + Dir + "records_none: No such file or directory\n"},
    };
    for (const Case& C : Cases) {
        const PcpsimTest::Finished F = PcpsimTest::RunToEnd({"records", C.Path});
        EXPECT_EQ(F.Status, 1) << C.Path;
        EXPECT_EQ(F.Err, C.Error);
        EXPECT_EQ(F.Out, "") << C.Path;
    }
    std::remove(Fifo.c_str());
    std::remove(Good.c_str());
}

std::string ReadAll(const std::string& Path) {
    std::ifstream In(Path);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

void WriteFile(const std::string& Path, const std::string& Text) {
    // The temporary stream closes at the end of this statement, so the new text is in place before
    // the test sends SIGHUP.
    std::ofstream(Path) << Text;
}

TEST(Records, PcpsimWritesARecordPerCallAndTellsItsStateOnSignals) {
    const std::string Dir = testing::TempDir();
    const std::string Network = Dir + "records_network.txt", Records = Dir + "records_calls.jsonl";
    std::remove(Records.c_str());
    WriteFile(Network, "city NYNYC outdials 1\ncity DCWAS outdials 1 down\n");
    PcpsimTest::Child P({"--network", Network, "--records", Records, "--speed", "10", "modem"});
    const std::string Address = P.StdoutLine();
    ASSERT_FALSE(Address.empty());

    // A call that gets through and hangs up.
    int Fd = PcpsimTest::ConnectTo(Address);
    ASSERT_GE(Fd, 0);
    ASSERT_TRUE(PcpsimTest::Put(Fd, "C D/DCWAS/2400,U,OPENSESAME\r"));
    // Waiting for the refusal keeps the two connect commands apart and in order, as the record is
    // checked for below.
    ASSERT_TRUE(P.LogHas("node.result"));
    ASSERT_TRUE(PcpsimTest::Put(Fd, "C D/NYNYC/2400,U,OPENSESAME\r"));
    ASSERT_TRUE(P.LogHas("node.connected"));
    // The live state shows the outdial in use.
    kill(P.Pid(), SIGUSR1);
    // Each city shows outdials in use over outdials it has; DCWAS also shows that the network file
    // marks it down.
    ASSERT_TRUE(P.LogHas("state calls 1; NYNYC 1/1; DCWAS 0/1 down"));
    // A new file with a bad line keeps the old one; a good one replaces it,
    // and the call in progress keeps its outdial.
    WriteFile(Network, "city NYNYC outdials two\n");
    // The bad file must be reported before the good one is written, or pcpsim might read only the
    // second.
    kill(P.Pid(), SIGHUP);
    ASSERT_TRUE(P.LogHas("sighup: the network file has bad lines; the old one stays"));
    EXPECT_TRUE(P.LogHas("line 1: outdials \"two\" is not 1 to 1000"));
    WriteFile(Network, "city NYNYC outdials 3\n");
    kill(P.Pid(), SIGHUP);
    // The call keeps its outdial across the change, so 1 of now 3 is in use.
    ASSERT_TRUE(P.LogHas("sighup: network file read again; calls 1; NYNYC 1/3"));
    ASSERT_TRUE(PcpsimTest::Put(Fd, "@\rHANG\r"));
    const PcpsimTest::Rest Rest = PcpsimTest::ReadToClose(Fd);
    EXPECT_TRUE(Rest.Closed);
    close(Fd);
    ASSERT_TRUE(P.LogHas("line.close"));

    // A call whose connection simply goes.
    Fd = PcpsimTest::ConnectTo(Address);
    ASSERT_GE(Fd, 0);
    ASSERT_TRUE(P.LogHasTimes("line.open", 2));
    close(Fd);
    ASSERT_TRUE(P.LogHasTimes("line.close", 2));
    // Stopping pcpsim first means both records are in the file by the time it is read.
    EXPECT_EQ(P.Stop(), 0);

    const std::string Text = ReadAll(Records);
    std::istringstream Lines(Text);
    std::string Line;
    std::vector<CallRecord> Got;
    while (std::getline(Lines, Line)) {
        CallRecord R;
        ASSERT_TRUE(ParseRecordLine(Line, R)) << Line;
        Got.push_back(R);
    }
    ASSERT_EQ(Got.size(), 2u) << Text;
    EXPECT_EQ(Got[0].Caller.rfind("127.0.0.1:", 0), 0u);
    ASSERT_EQ(Got[0].Connects.size(), 2u);
    EXPECT_EQ(Got[0].Connects[0].Result, "not operating");
    EXPECT_EQ(Got[0].Connects[0].Why, "down");
    EXPECT_EQ(Got[0].Connects[1].Result, "through");
    ASSERT_EQ(Got[0].Outdials.size(), 1u);
    EXPECT_GT(Got[0].Outdials[0].To, Got[0].Outdials[0].From);
    EXPECT_EQ(Got[0].Ended, "hang");
    EXPECT_EQ(Got[0].By, "caller");
    // Each connect command is 28 bytes with its carriage return, and "@\rHANG\r" is 7, so 63 in
    // all.
    EXPECT_EQ(Got[0].BytesIn, 2 * 28u + 7u);
    EXPECT_GT(Got[0].BytesOut, 0u);
    EXPECT_EQ(Got[1].Ended, "closed");
    EXPECT_EQ(Got[1].By, "caller");
    // Never a password in the records.
    EXPECT_EQ(Text.find("OPENSESAME"), std::string::npos);

    const PcpsimTest::Finished Summary = PcpsimTest::RunToEnd({"records", Records});
    EXPECT_EQ(Summary.Status, 0);
    EXPECT_NE(Summary.Out.find("calls 2, from "), std::string::npos) << Summary.Out;
    EXPECT_NE(Summary.Out.find("city NYNYC: connect commands 1, through 1, busy 0 (0%)"), std::string::npos)
        << Summary.Out;
    EXPECT_NE(Summary.Out.find("ended hang (caller): 1\n"), std::string::npos) << Summary.Out;
    std::remove(Records.c_str());
    std::remove(Network.c_str());
}

// The records file: only a regular file (or a new one) is written, and
// nothing named by mistake is waited on.
struct RecordsKind {
    const char* Name;
    std::string (*Make)(const std::string& Dir);  // the path to open
    const char* Why;                              // after "the records PATH "; "" when taken
};

std::string NewFile(const std::string& Dir) { return Dir + "/calls.jsonl"; }
std::string OldFile(const std::string& Dir) {
    WriteFile(Dir + "/calls.jsonl", RecordLine(Sample()) + "\n");
    return Dir + "/calls.jsonl";
}
std::string FifoNoReader(const std::string& Dir) {
    return mkfifo((Dir + "/fifo").c_str(), 0600) == 0 ? Dir + "/fifo" : "";
}
std::string Link(const std::string& Dir) {
    return symlink((Dir + "/elsewhere").c_str(), (Dir + "/link").c_str()) == 0 ? Dir + "/link" : "";
}
std::string Null(const std::string&) { return "/dev/null"; }
std::string Folder(const std::string& Dir) { return Dir; }

class RecordsKinds : public testing::TestWithParam<RecordsKind> {};

TEST_P(RecordsKinds, OnlyARegularFileIsWritten) {
    std::string Pattern = testing::TempDir() + "records_kinds.XXXXXX";
    ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
    const std::string Dir = Pattern;
    const std::string Path = GetParam().Make(Dir);
    ASSERT_FALSE(Path.empty());
    const bool Taken = std::string(GetParam().Why).empty();
    {
        RecordFile F;
        const std::string Why = F.Open(Path);
        EXPECT_EQ(Why, Taken ? "" : "the records " + Path + " " + GetParam().Why);
        if (Taken) {
            F.Write(Sample());
            struct stat S {};
            ASSERT_EQ(stat(Path.c_str(), &S), 0);
            EXPECT_EQ(S.st_mode & 0777, GetParam().Make == NewFile ? 0640u : S.st_mode & 0777);
        }
    }
    if (Taken) {
        // Appended, whole, after what was there.
        const std::string Text = ReadAll(Path);
        const std::string Line = RecordLine(Sample()) + "\n";
        EXPECT_EQ(Text, GetParam().Make == OldFile ? Line + Line : Line);
    }
    // A link's target is never made.
    struct stat S {};
    EXPECT_NE(stat((Dir + "/elsewhere").c_str(), &S), 0);
    (void)!std::system(("rm -rf '" + Dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Records, RecordsKinds,
                         testing::Values(RecordsKind{"New", NewFile, ""}, RecordsKind{"Existing", OldFile, ""},
                                         RecordsKind{"FifoWithNoReader", FifoNoReader, "is a FIFO, not a regular file"},
                                         RecordsKind{"SymbolicLink", Link, "is a symbolic link, not a regular file"},
                                         RecordsKind{"DevNull", Null, "is a device, not a regular file"},
                                         RecordsKind{"Folder", Folder, "is a folder, not a regular file"}),
                         [](const testing::TestParamInfo<RecordsKind>& I) { return std::string(I.param.Name); });

// logrotate moves the file and has pcpsim open its name again: the
// records before go to the moved file, those after to the new one, each
// whole; a name that has become something else keeps the old file.
TEST(Records, ReopenFollowsLogrotate) {
    std::string Pattern = testing::TempDir() + "records_rotate.XXXXXX";
    ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
    const std::string Dir = Pattern, Path = Dir + "/calls.jsonl", Rotated = Dir + "/calls.jsonl.1";
    CallRecord First = Sample(), Second = Sample(), Third = Sample();
    First.Account = "first";
    Second.Account = "second";
    Third.Account = "third";
    {
        RecordFile F;
        ASSERT_EQ(F.Open(Path), "");
        F.Write(First);
        ASSERT_EQ(rename(Path.c_str(), Rotated.c_str()), 0);
        EXPECT_EQ(F.Reopen(), "");
        F.Write(Second);
        // Moved again, and a FIFO put in its place: refused, the file in
        // use stays.
        ASSERT_EQ(rename(Path.c_str(), (Dir + "/calls.jsonl.2").c_str()), 0);
        ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
        EXPECT_EQ(F.Reopen(), "the records " + Path + " is a FIFO, not a regular file");
        F.Write(Third);
        EXPECT_EQ(F.Dropped(), 0u);
    }
    EXPECT_EQ(ReadAll(Rotated), RecordLine(First) + "\n");
    EXPECT_EQ(ReadAll(Dir + "/calls.jsonl.2"), RecordLine(Second) + "\n" + RecordLine(Third) + "\n");
    (void)!std::system(("rm -rf '" + Dir + "'").c_str());
}

// A connect refused for the account's hours is the account's refusal: the
// record names the account, and the summary counts it apart from a city
// out of its hours.
TEST(Records, AnAccountsHoursAreCountedApartFromACitys) {
    CallRecord R = Sample();
    R.Account = "night";
    R.Connects = {{R.Start + 1, "NYNYC", "not operating", "account hours"},
                  {R.Start + 2, "NYNYC", "not operating", "hours"},
                  {R.Start + 3, "NYNYC", "not operating", "account hours"}};
    R.Outdials.clear();
    const std::string Text = Summarize({R}, 0);
    EXPECT_NE(Text.find("city NYNYC: connect commands 3, through 0, busy 0 (0%), not operating 1, outside the "
                        "account's hours 2, refused 0"),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find("account night: calls 1, refused for its hours 2\n"), std::string::npos) << Text;
}

// A network file that has become a FIFO nobody writes is refused at once
// on SIGHUP: the old network stays, the signals after it are answered, the
// call under way goes on, and SIGTERM still ends pcpsim promptly.
TEST(Records, ANetworkFileThatBecameAFifoIsRefusedOnSighupAndNothingWaits) {
    std::string Pattern = testing::TempDir() + "records_fifo_reload.XXXXXX";
    ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
    const std::string Dir = Pattern, Network = Dir + "/network";
    WriteFile(Network, "city NYNYC outdials 1\n");
    PcpsimTest::Child P({"--network", Network, "--speed", "10", "modem"});
    const std::string Address = P.StdoutLine();
    ASSERT_FALSE(Address.empty());
    const int Fd = PcpsimTest::ConnectTo(Address);
    ASSERT_GE(Fd, 0);
    ASSERT_TRUE(PcpsimTest::Put(Fd, "C D/NYNYC/2400,U,P\r"));
    ASSERT_TRUE(P.LogHas("node.connected"));

    ASSERT_EQ(std::remove(Network.c_str()), 0);
    ASSERT_EQ(mkfifo(Network.c_str(), 0600), 0);
    kill(P.Pid(), SIGHUP);
    EXPECT_TRUE(P.LogHas("the network file " + Network + " is a FIFO, not a regular file")) << P.LogText();
    kill(P.Pid(), SIGUSR1);
    EXPECT_TRUE(P.LogHas("state calls 1; NYNYC 1/1")) << P.LogText();
    // The outdial modem still answers the call.
    ASSERT_TRUE(PcpsimTest::Put(Fd, "ATZ\r"));
    EXPECT_NE(PcpsimTest::ReadUntil(Fd, "OK\r\n").find("OK\r\n"), std::string::npos);
    const auto Before = std::chrono::steady_clock::now();
    EXPECT_EQ(P.Stop(), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - Before).count(), 2.0);
    close(Fd);
    (void)!std::system(("rm -rf '" + Dir + "'").c_str());
}

TEST(Records, WithoutANetworkSighupEndsPcpsimAsItAlwaysDid) {
    // A terminal that closes takes a pcpsim without a network file along.
    PcpsimTest::Child P({"modem"});
    ASSERT_FALSE(P.StdoutLine().empty());
    kill(P.Pid(), SIGHUP);
    // It dies of the SIGHUP itself: neither an exit of its own nor a hang
    // that Stop's SIGTERM or SIGKILL would end.
    const int Status = P.EndedWithin();
    ASSERT_NE(Status, -1) << "pcpsim did not end of the SIGHUP";
    ASSERT_TRUE(WIFSIGNALED(Status)) << "it exited with status " << WEXITSTATUS(Status);
    EXPECT_EQ(WTERMSIG(Status), SIGHUP);
}

}  // namespace
