// The network file: good and bad lines, service hours across midnight, and
// account hashes that the system's crypt(3) makes and verifies.
#include <crypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/pcpsim/exchange/hours.h"
#include "harness/pcpsim/child.h"
#include "sim/pcpsim/exchange/network_file.h"
#include "sim/pcpsim/exchange/passwords.h"

namespace {

using namespace Pcpsim;

// A hash made once for the tables; a real one, so the parser's check of it
// is the real check.
const std::string& SomeHash() {
    // Made on the first call and shared from then on, so the tables pay for one hash and every
    // HASH in a text becomes the same one.
    static const std::string Hash = *HashPassword("secret");
    return Hash;
}

// Puts the hash in place of every HASH, in capitals only. A text without the word comes back as it
// was, so a table can send all its lines through here.
std::string WithHash(std::string Text) {
    for (size_t At; (At = Text.find("HASH")) != std::string::npos;) Text.replace(At, 4, SomeHash());
    return Text;
}

TEST(NetworkFile, GoodFileGivesEveryEntry) {
    const NetworkRead R = ParseNetwork(WithHash(
        "# the club's network\n"
        "\n"
        "city NYNYC outdials 2 hours weekdays=18:00-07:00,weekends=00:00-24:00\n"
        "CITY caoak outdials 1 down   # the modems are out\n"
        "city DCWAS outdials 3\r\n"
        "board NYNYC 555-1212 127.0.0.1:2323 telnet lines 2\n"
        "board * 5550000 localhost raw\n"
        "board CAOAK 5551212 [::1]:23\n"
        "account alice HASH\n"
        "account bob.b HASH hours 09:00-17:00 calls 3\n"
        "idle 60\n"));
    // ASSERT, because the next line dereferences the optional, which must not be done when it is
    // empty.
    ASSERT_TRUE(R.File) << (R.Errors.empty() ? "" : R.Errors[0]);
    const NetworkFile& N = *R.File;
    ASSERT_EQ(N.Cities.size(), 3u);
    // Words and codes are taken in either case and codes are stored in capitals: the file's "CITY
    // caoak" comes back as CAOAK below.
    EXPECT_EQ(N.Cities[0].Code, "NYNYC");
    EXPECT_EQ(N.Cities[0].Outdials, 2);
    // One range for weekdays and one for weekends: 18:00-07:00 stays a single range although it
    // crosses midnight.
    EXPECT_EQ(N.Cities[0].Open.Ranges.size(), 2u);
    EXPECT_EQ(N.Cities[1].Code, "CAOAK");
    EXPECT_TRUE(N.Cities[1].Down);
    // No ranges means always open, not never, as the hours test below confirms for an empty Hours.
    // The CR before this line's end must not become part of its last value.
    EXPECT_TRUE(N.Cities[2].Open.Ranges.empty());
    ASSERT_EQ(N.Book.Entries.size(), 3u);
    EXPECT_EQ(N.Lines, (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(N.Book.Entries[0].Port, 2323);
    EXPECT_EQ(N.Book.Entries[1].Protocol, BoardProtocol::Raw);
    // Board gives an index into Book.Entries, or -1. The city matches in any case, and 555-1212 in
    // the file is found without its dash. DCWAS has no board of its own, so 5550000 falls to the
    // "*" entry at index 1, while 5551212 exists only for NYNYC and CAOAK and gives -1.
    EXPECT_EQ(N.Board("nynyc", "5551212"), 0);
    EXPECT_EQ(N.Board("DCWAS", "5550000"), 1);
    EXPECT_EQ(N.Board("DCWAS", "5551212"), -1);
    ASSERT_EQ(N.Accounts.size(), 2u);
    EXPECT_EQ(N.Accounts[0].Calls, 1);
    EXPECT_EQ(N.Accounts[1].User, "bob.b");
    EXPECT_EQ(N.Accounts[1].Calls, 3);
    EXPECT_EQ(N.IdleSeconds, 60);
    // Calls not logged in yet: the defaults, unless the file sets its own,
    // which the listing shows.
    EXPECT_EQ(N.PerSource, Pcpsim::DefaultPerSource);
    EXPECT_EQ(N.LoginSeconds, Pcpsim::DefaultLoginSeconds);
    // Being last, the idle line also shows that per-source and login-time are not listed while
    // they are at their defaults.
    EXPECT_EQ(Describe(N).back(), "idle 60");
    const NetworkRead Set = ParseNetwork("city NYNYC outdials 1\nper-source 2\nlogin-time 300\n");
    ASSERT_TRUE(Set.File);
    EXPECT_EQ(Set.File->PerSource, 2);
    EXPECT_EQ(Set.File->LoginSeconds, 300);
    const std::vector<std::string> Listed = Describe(*Set.File);
    // The idle line is listed even at its default of 900, ahead of the two limits this file sets.
    // Stepping back three from the end needs at least three lines.
    EXPECT_EQ(std::vector<std::string>(Listed.end() - 3, Listed.end()),
              (std::vector<std::string>{"idle 900", "per-source 2", "login-time 300"}));
    // The listing never shows a hash.
    for (const std::string& Line : Describe(N)) EXPECT_EQ(Line.find('$'), std::string::npos) << Line;
}

// A bad line must give exactly one error, with its own number and reason, and must not set off
// further errors about the good lines around it.
TEST(NetworkFile, EveryBadLineIsNamedWithItsNumberAndWhy) {
    struct Case {
        const char* Line;
        const char* Error;  // after "line 2: "
    };
    // Several cases sit right at a limit: the long city code has 17 letters against 16 allowed,
    // and 24:00 is refused as a start though it is good as an end. A trailing comma leaves an
    // empty last range, hence the "" in that error. In the last case the space after \x01 ends the
    // hex escape.
    const Case Cases[] = {
        {"town NYNYC outdials 2", "\"town\" is not city, board, account, idle, hash-ceiling, per-source or login-time"},
        {"city NYNYC", "a city is city CODE outdials N [hours RANGES] [down]"},
        {"city NY/NY outdials 2", "city \"NY/NY\" is not letters and digits"},
        {"city NYNYCNYNYCNYNYCNY outdials 2", "city \"NYNYCNYNYCNYNYCNY\" is longer than 16 letters"},
        {"city NYNYC outdials 0", "outdials \"0\" is not 1 to 1000 (a city without any is down)"},
        {"city NYNYC outdials two", "outdials \"two\" is not 1 to 1000 (a city without any is down)"},
        {"city NYNYC hours 09:00-17:00 down", "a city wants outdials N"},
        {"city NYNYC outdials 2 outdials 3", "outdials is given twice"},
        {"city NYNYC outdials 2 down down", "down is given twice"},
        {"city NYNYC outdials 2 hours", "hours wants a value"},
        {"city NYNYC outdials 2 sometimes", "\"sometimes\" is not outdials, hours or down"},
        {"city NYNYC outdials 2 hours 9:00-17:00", "\"9:00-17:00\" is no range HH:MM-HH:MM (00:00 to 24:00)"},
        {"city NYNYC outdials 2 hours 09:00-17:60", "\"09:00-17:60\" is no range HH:MM-HH:MM (00:00 to 24:00)"},
        {"city NYNYC outdials 2 hours 24:00-07:00", "\"24:00-07:00\" is no range HH:MM-HH:MM (00:00 to 24:00)"},
        {"city NYNYC outdials 2 hours 09:00-09:00", "\"09:00-09:00\" is an empty range"},
        {"city NYNYC outdials 2 hours 09:00-17:00,", "\"\" is no range HH:MM-HH:MM (00:00 to 24:00)"},
        {"city NYNYC outdials 2 hours holidays=09:00-17:00", "\"holidays\" is not daily, weekdays or weekends"},
        {"board NYNYC 5551212", "a board is board CITY NUMBER HOST[:PORT] [telnet|raw] [lines N]"},
        {"board NYNYC 5551212 127.0.0.1 lines 0", "lines \"0\" is not 1 to 1000"},
        {"board NYNYC 5551212 127.0.0.1:99999", "port 99999 is not 1 to 65535"},
        {"board NYNYC 555X 127.0.0.1", "number \"555X\" is not digits (and dashes)"},
        {"board NYNYC 5551212 127.0.0.1 ssh", "\"ssh\" is neither telnet nor raw"},
        {"board DCWAS 5551212 127.0.0.1", "board in DCWAS, which no city line names"},
        {"board NYNYC 5550000 127.0.0.1", "board NYNYC 5550000 is on line 2 already"},
        {"account alice", "an account is account USER HASH [hours RANGES] [calls N]"},
        {"account alice secret", "the password is no crypt(3) hash (make the line with pcpsim passwd USER)"},
        {"account alice abJnggxhB/yWI", "the password is no crypt(3) hash (make the line with pcpsim passwd USER)"},
        {"account alice $1$saltsalt$qjXMvbEw8oaL.CzflDugX/",
         "the hash is of a legacy method (make a new one with pcpsim passwd USER)"},
        {"account alice $y$j9T$cut", "the hash is garbled (make a new one with pcpsim passwd USER)"},
        {"account al,ice HASH", "user \"al,ice\" is not letters, digits, '.', '_' and '-'"},
        {"account aliceaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa HASH",
         "user \"aliceaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" is not 1 to 32 characters"},
        {"account alice HASH calls 0", "calls \"0\" is not 1 to 1000"},
        {"account alice HASH calls 2 calls 2", "calls is given twice"},
        {"account alice HASH down", "\"down\" is not hours or calls"},
        {"account carol HASH", "account carol is on line 1 already"},
        {"idle 5", "idle wants SECONDS, 10 to 86400"},
        {"idle", "idle wants SECONDS, 10 to 86400"},
        {"per-source 0", "per-source wants N, 1 to 1000"},
        {"per-source 4 calls", "per-source wants N, 1 to 1000"},
        {"login-time 9", "login-time wants SECONDS, 10 to 86400"},
        {"login-time", "login-time wants SECONDS, 10 to 86400"},
        {"login-time 60", "login-time is given twice"},
        {"city NYNYC\x01 outdials 2", "a control character"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Line);
        // Line 1 is good and holds what a case may collide with.
        std::string First = "city NYNYC outdials 2";
        if (std::string_view(C.Line).find("5550000") != std::string_view::npos)
            First = "city NYNYC outdials 2\nboard NYNYC 5550000 127.0.0.1";
        if (std::string_view(C.Line).find("carol") != std::string_view::npos) First = "account carol HASH\ncity X outdials 1";
        // The whole line is compared here, not a part of it: the other login-time cases must fail
        // for their value, without an earlier login-time line to collide with.
        if (std::string_view(C.Line) == "login-time 60") First = "city NYNYC outdials 2\nlogin-time 60";
        const NetworkRead R = ParseNetwork(WithHash(First + "\n" + C.Line + "\n"));
        EXPECT_FALSE(R.File);
        // ASSERT, since the first error is read below. When it fails, the cases after this one are
        // not run.
        ASSERT_EQ(R.Errors.size(), 1u);
        const int LineNo = First.find('\n') == std::string::npos ? 2 : 3;
        EXPECT_EQ(R.Errors[0], "line " + std::to_string(LineNo) + ": " + C.Error);
    }
}

TEST(NetworkFile, AllBadLinesAreNamedAtOnce) {
    const NetworkRead R = ParseNetwork("city A outdials 1\ncity B\n\nboard C 1 h\nplanet X\n");
    EXPECT_FALSE(R.File);
    EXPECT_EQ(R.Errors, (std::vector<std::string>{
                            "line 2: a city is city CODE outdials N [hours RANGES] [down]",
                            "line 5: \"planet\" is not city, board, account, idle, hash-ceiling, per-source or login-time",
                            "line 4: board in C, which no city line names",
                        }));
    // Nothing but a comment is no bad line, so this error carries no line number.
    EXPECT_EQ(ParseNetwork("# nothing\n").Errors, (std::vector<std::string>{"no city: a network wants at least one city line"}));
}

TEST(NetworkFile, CheckNetworkListsAGoodFileAndNamesEveryBadLine) {
    const std::string Path = testing::TempDir() + "network_check.txt";
    // Opening with "wb" empties the file, so the second call replaces the first text. ASSERT_NE
    // returns from the lambda alone, which must therefore return nothing.
    auto Write = [&](const std::string& Text) {
        std::FILE* F = std::fopen(Path.c_str(), "wb");
        ASSERT_NE(F, nullptr);
        std::fputs(Text.c_str(), F);
        std::fclose(F);
    };
    Write(WithHash("city NYNYC outdials 2 hours 18:00-07:00\nboard NYNYC 5551212 127.0.0.1:2323\naccount alice HASH\n"));
    PcpsimTest::Finished Good = PcpsimTest::RunToEnd({"check-network", Path});
    EXPECT_EQ(Good.Status, 0) << Good.Err;
    EXPECT_EQ(Good.Out,
              "city NYNYC outdials 2 hours 18:00-07:00 (line 1)\n"
              "board NYNYC 5551212 -> 127.0.0.1:2323 telnet (line 2), lines 1\n"
              "account alice calls 1 (line 3)\n"
              "idle 900\n");
    // Two separate faults in one file, a city given twice and a board in an unknown city: both
    // must be named, and nothing may be listed on standard output.
    Write("city NYNYC outdials 2\ncity NYNYC outdials 3\nboard X 1 h\n");
    PcpsimTest::Finished Bad = PcpsimTest::RunToEnd({"check-network", Path});
    EXPECT_EQ(Bad.Status, 1);
    EXPECT_EQ(Bad.Out, "");
    EXPECT_EQ(Bad.Err, "pcpsim: " + Path + ": line 2: city NYNYC is on line 1 already\n" +
                           "pcpsim: " + Path + ": line 3: board in X, which no city line names\n");
    // A file that cannot be read ends with the same status 1 as a bad one; the message tells them
    // apart.
    PcpsimTest::Finished Missing = PcpsimTest::RunToEnd({"check-network", Path + ".none"});
    EXPECT_EQ(Missing.Status, 1);
    EXPECT_NE(Missing.Err.find("cannot read the network file"), std::string::npos);
    std::remove(Path.c_str());
}

TEST(NetworkFile, HoursCrossMidnightAndKeepWeekdaysAndWeekendsApart) {
    // Sunday 0 .. Saturday 6.
    constexpr int Sun = 0, Mon = 1, Fri = 5, Sat = 6;
    // The minute counts from midnight: 18:00 is 18 * 60 + 0 = 1080 and 07:00 is 420.
    auto At = [](int Day, int H, int M) { return WeekTime{Day, H * 60 + M}; };
    struct Case {
        const char* Ranges;
        WeekTime When;
        bool Open;
    };
    // A start is inside its range and an end is outside: 09:00-17:00 is open at minute 540 and
    // closed at 1020. An end of 00:00 means the end of the same day, so 18:00-00:00 is open at
    // 23:59 and closed at 00:30. In the last case the second range has no day word and still holds
    // on Friday.
    const Case Cases[] = {
        {"09:00-17:00", At(Mon, 9, 0), true},
        {"09:00-17:00", At(Mon, 16, 59), true},
        {"09:00-17:00", At(Mon, 17, 0), false},
        {"09:00-17:00", At(Sun, 8, 59), false},
        {"18:00-07:00", At(Mon, 23, 59), true},
        {"18:00-07:00", At(Mon, 0, 0), true},
        {"18:00-07:00", At(Mon, 6, 59), true},
        {"18:00-07:00", At(Mon, 7, 0), false},
        {"18:00-07:00", At(Mon, 17, 59), false},
        {"18:00-00:00", At(Mon, 23, 59), true},
        {"18:00-00:00", At(Mon, 0, 30), false},
        {"00:00-24:00", At(Sat, 23, 59), true},
        // The weekday evening runs into Saturday morning; Monday morning
        // belongs to Sunday, a weekend day, whose range is not crossing.
        {"weekdays=18:00-07:00", At(Fri, 20, 0), true},
        {"weekdays=18:00-07:00", At(Sat, 6, 0), true},
        {"weekdays=18:00-07:00", At(Sat, 20, 0), false},
        {"weekdays=18:00-07:00", At(Mon, 6, 0), false},
        {"weekdays=18:00-07:00", At(Mon, 18, 0), true},
        {"weekdays=18:00-07:00,weekends=00:00-24:00", At(Sun, 12, 0), true},
        {"weekdays=18:00-07:00,weekends=00:00-24:00", At(Mon, 12, 0), false},
        {"weekends=22:00-02:00", At(Sun, 1, 0), true},   // Saturday's night
        {"weekends=22:00-02:00", At(Mon, 1, 0), true},   // Sunday's night
        {"weekends=22:00-02:00", At(Fri, 23, 0), false},
        {"daily=06:00-08:00,20:00-22:00", At(Fri, 21, 0), true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Ranges) + " day " + std::to_string(C.When.Weekday) + " minute " +
                     std::to_string(C.When.Minute));
        // A new Hours for each case, so no ranges are left over from the case before. ParseHours
        // fills it and returns the problem, or "" when there is none.
        Hours H;
        ASSERT_EQ(ParseHours(C.Ranges, H), "");
        EXPECT_EQ(H.Open(C.When), C.Open);
    }
    EXPECT_TRUE(Hours{}.Open(At(Sun, 3, 0)));  // no ranges: always
}

// What the system's own crypt(3) makes of Password against Hash.
bool CryptSays(const std::string& Password, const std::string& Hash) {
    // The braces clear the whole struct, which crypt_r needs before its first use. The result may
    // point into Data, so it must be compared before this function returns.
    crypt_data Data{};
    // The full hash serves as the setting: crypt reads the method, cost and salt from its front,
    // so the right password gives the same string again.
    const char* Made = crypt_r(Password.c_str(), Hash.c_str(), &Data);
    // A failure gives either null, which is checked first, or a failure token that equals no real
    // hash.
    return Made && Hash == Made;
}

TEST(NetworkFile, PasswdPrintsAnAccountLineThatCryptVerifies) {
    // The doubled backslash leaves \n for the shell's printf, which turns it into the newline that
    // ends the password.
    const std::string Command = std::string("printf 'open sesame\\n' | ") + PCPSIM_PATH + " passwd alice";
    std::FILE* Out = popen(Command.c_str(), "r");
    ASSERT_NE(Out, nullptr);
    // One byte less than the buffer is read, and Line is built from the count read, so it does not
    // depend on a terminator.
    char Buffer[512] = {};
    const size_t Got = std::fread(Buffer, 1, sizeof Buffer - 1, Out);
    // A shell pipeline's status is that of its last command, so this is pcpsim's own result and
    // not printf's.
    ASSERT_EQ(pclose(Out), 0);
    std::string Line(Buffer, Got);
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the line begins with the text. The same form is used for the hash and for /proc lines below.
    ASSERT_EQ(Line.rfind("account alice $", 0), 0u) << Line;
    ASSERT_EQ(Line.back(), '\n');
    // The newline must go before the hash is cut out, or it would become part of the hash and no
    // comparison would match.
    Line.pop_back();
    // Never the password itself.
    EXPECT_EQ(Line.find("sesame"), std::string::npos);
    const std::string Hash = Line.substr(std::string("account alice ").size());
    // The system's strongest method: yescrypt on Debian.
    EXPECT_EQ(Hash.rfind("$y$", 0), 0u) << Hash;
    // The same hash is checked twice, by crypt directly and by VerifyPassword, so a mistake in
    // VerifyPassword cannot hide behind itself. A trailing space, one capital letter and an empty
    // password must each be refused.
    EXPECT_TRUE(CryptSays("open sesame", Hash));
    EXPECT_FALSE(CryptSays("open sesame ", Hash));
    EXPECT_TRUE(VerifyPassword("open sesame", Hash));
    EXPECT_FALSE(VerifyPassword("open Sesame", Hash));
    EXPECT_FALSE(VerifyPassword("", Hash));
    // The line reads back as an account of a network file.
    const NetworkRead R = ParseNetwork("city A outdials 1\n" + Line + "\n");
    ASSERT_TRUE(R.File);
    // Equal to the printed hash to the last character: the parser keeps it as written, as later
    // checks need.
    EXPECT_EQ(R.File->Accounts[0].Hash, Hash);
    // Two hashes of one password differ (a fresh salt each time).
    EXPECT_NE(*HashPassword("open sesame"), *HashPassword("open sesame"));
}

TEST(NetworkFile, PasswdRefusesWhatCannotBeALogin) {
    // Status tells the two kinds of refusal apart: 1 for a password that cannot be used, 2 for a
    // bad user name.
    struct Case {
        const char* Input;
        const char* User;
        int Status;
    };
    const Case Cases[] = {
        {"printf ''", "alice", 1},          // no password at all
        {"printf '\\n'", "alice", 1},       // an empty one
        {"printf 'a\\tb\\n'", "alice", 1},  // a control character
        {"printf 'pw\\n'", "al,ice", 2},    // a user name a connect command cannot carry
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Input);
        // The user is in single quotes so that the shell hands it over unchanged. The messages are
        // thrown away, since only the status and standard output are checked.
        const std::string Command =
            std::string(C.Input) + " | " + PCPSIM_PATH + " passwd '" + C.User + "' 2>/dev/null";
        std::FILE* Out = popen(Command.c_str(), "r");
        ASSERT_NE(Out, nullptr);
        char Buffer[256];
        // Nothing may be printed on a refusal, or half an account line could end up in a network
        // file. The read returns 0 only once the output has ended.
        EXPECT_EQ(std::fread(Buffer, 1, sizeof Buffer, Out), 0u);
        const int Status = pclose(Out);
        // pclose gives a wait status, not the exit code itself: on Linux an exit code of 2 arrives
        // as 512, and WEXITSTATUS takes the 2 out of it.
        EXPECT_EQ(WEXITSTATUS(Status), C.Status);
    }
}

// The pairs differ in the last byte, in the first byte and in length alone; a string that is only
// the start of the other is not equal to it.
TEST(NetworkFile, ComparingTakesEveryByteIntoAccount) {
    EXPECT_TRUE(SameBytes("abc", "abc"));
    EXPECT_FALSE(SameBytes("abc", "abd"));
    EXPECT_FALSE(SameBytes("xbc", "abc"));
    EXPECT_FALSE(SameBytes("abc", "abcd"));
    EXPECT_TRUE(SameBytes("", ""));
}

// Each hash maps its method's memory (16 MB for yescrypt) while it runs:
// many logins at once must take the memory of a few, not of all of them.
// The most this process has held since the last call (VmHWM, reset by
// clear_refs), in KB above what it holds now.
long PeakAboveNowKb(bool Reset) {
    // Both stay 0 when their line cannot be found. The difference is then no believable peak,
    // which the caller's check of OneKb catches.
    long Peak = 0, Now = 0;
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);) {
        // The label is six characters long; atol skips the blanks after it and stops at the unit.
        if (Line.rfind("VmHWM:", 0) == 0) Peak = std::atol(Line.c_str() + 6);
        if (Line.rfind("VmRSS:", 0) == 0) Now = std::atol(Line.c_str() + 6);
    }
    // Writing 5 sets the peak back to what is held now. The temporary stream is flushed and closed
    // at the end of this statement, so the reset is done before the function returns.
    if (Reset) std::ofstream("/proc/self/clear_refs") << "5";
    return Peak - Now;
}

TEST(NetworkFile, ManyPasswordChecksAtOnceTakeTheMemoryOfAFew) {
    // Fetched before any measuring: the first call makes the hash, and the memory that takes must
    // not count in the peak.
    const std::string& Hash = SomeHash();
    // One check alone: what a hash takes.
    PeakAboveNowKb(true);
    // A wrong password costs a full hash, just as a right one does, so it serves for measuring.
    EXPECT_FALSE(VerifyPassword("wrong", Hash));
    // Reads the peak of the one check and resets it in the same call, so the threads below are
    // measured from here.
    const long OneKb = PeakAboveNowKb(true);
    // A yescrypt hash takes about 16 MB, or 16384 KB, so a result of 1 MB or less means the
    // figures are unusable, and the limit below, a multiple of OneKb, would mean nothing.
    ASSERT_GT(OneKb, 1024) << "the peak could not be read or reset here";
    constexpr int Callers = 24;
    // A starting line for the threads: each counts itself in and waits until all 24 have, so that
    // the checks begin together and really compete. Without it, early threads could be done before
    // late ones start, and the peak would stay low by chance.
    std::atomic<int> Ready{0};
    std::vector<std::thread> Threads;
    for (int I = 0; I < Callers; ++I)
        Threads.emplace_back([&] {
            ++Ready;
            while (Ready < Callers) std::this_thread::yield();
            EXPECT_FALSE(VerifyPassword("wrong", Hash));
        });
    // All checks must be over before the peak is read. The high-water mark stays after the memory
    // is given back, so reading it late loses nothing.
    for (std::thread& T : Threads) T.join();
    const long AllKb = PeakAboveNowKb(false);
    // A few hashes' worth (and the threads' stacks); all of them at once
    // would be Callers times one.
    EXPECT_LE(AllKb, (MostHashesAtOnce + 2) * OneKb) << "one hash " << OneKb << " KB, all at once " << AllKb << " KB";
}

}  // namespace
