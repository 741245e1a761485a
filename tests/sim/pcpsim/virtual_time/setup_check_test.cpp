// What pcpsim check says of a night's set-up before the call: one table of
// scripts against one network file (or phonebook), each with the findings
// it must get on its header's lines 5 and 6; then the start time's next
// moment, and the one connection a probe makes.
#include "sim/pcpsim/virtual_time/setup_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>


namespace Findings {
void PrintTo(const Finding& F, std::ostream* Out) { *Out << F.Line << ": " << F.Text; }
}  // namespace Findings

namespace {

using Findings::Finding;
using Pcpsim::WeekTime;

std::string Script(const std::string& Connect, const std::string& Number) {
    return "1\r\n2400\r\nATZ\r\nATDT5551234\r\n" + Connect + "\r\n" + Number + "\r\nQ:\r\n";
}

// Night hours for NYNYC, a city that is down, two boards (one whose host
// refuses, as the probe below has it), one account of weekdays.
Pcpsim::NetworkFile Network() {
    Pcpsim::NetworkRead R = Pcpsim::ParseNetwork(
        "city NYNYC outdials 1 hours daily=18:00-07:00\n"
        "city CAOAK outdials 1 down\n"
        "board NYNYC 5550123 127.0.0.1:2323 raw\n"
        "board NYNYC 5550124 127.0.0.1:9 raw\n");
    EXPECT_TRUE(R.File.has_value());
    // sesame, by SHA-256 crypt (openssl passwd -5 -salt abcdefgh sesame),
    // put in past the file's reading, which takes only the strongest
    // method: quick, so the table is not a minute of hashes.
    Pcpsim::AccountEntry Alice;
    Alice.User = "alice";
    Alice.Hash = "$5$abcdefgh$4PbtPZdUc33o7LmNsM4HTsjYbIhyCeh4aCe.rEbHkq1";
    EXPECT_EQ(Pcpsim::ParseHours("weekdays=00:00-24:00", Alice.Open), "");
    R.File->Accounts.push_back(Alice);
    return *R.File;
}

std::string RefusedOn9(const std::string&, uint16_t Port) { return Port == 9 ? "Connection refused" : ""; }

const std::string NotOperating = ": the connect command gets NOT OPERATING";
const std::string Refused =
    ": the login is refused, and after the third refusal the network clears the call (CARRIER LOST, exit 1, "
    "where the line carries a carrier)";
const std::string Busy =
    ": each dial gets BUSY, and the run ends when the dial loop's 100 dials are spent (exit 1)";

TEST(PcpsimSetUpCheck, NamesWhatTheNightWillDoToTheCall) {
    const Pcpsim::NetworkFile Net = Network();
    struct Case {
        const char* Name;
        std::string Script;
        std::string StartTime;  // empty: none
        Sim::UnlistedNumber Unlisted;
        std::vector<Finding> Found;
    };
    const Sim::UnlistedNumber B = Sim::UnlistedNumber::Busy;
    // A Monday.
    const Case Cases[] = {
        {"all as it should be", Script("C D/NYNYC/2400,alice,sesame", "5550123"), "0230", B, {}},
        {"a city the network lacks", Script("C D/NYNYX/2400,alice,sesame", "5550123"), "", B,
         {{5, "the network has no city NYNYX" + NotOperating}, {6, "no board answers 5550123 in NYNYX" + Busy}}},
        {"a city that is down", Script("C D/CAOAK/2400,alice,sesame", "5550123"), "", B,
         {{5, "city CAOAK is down" + NotOperating}, {6, "no board answers 5550123 in CAOAK" + Busy}}},
        {"a city closed at the start time", Script("C D/NYNYC/2400,alice,sesame", "5550123"), "1200", B,
         {{5, "city NYNYC's hours do not cover the start time 12:00" + NotOperating}}},
        {"no start time: the hours are not looked at", Script("C D/NYNYC/2400,alice,sesame", "5550123"), "", B, {}},
        {"a user that is no account", Script("C D/NYNYC/2400,bob,sesame", "5550123"), "", B,
         {{5, "the user bob is no account of the network" + Refused}}},
        {"a wrong password, said only not to match", Script("C D/NYNYC/2400,alice,SESAME", "5550123"), "", B,
         {{5, "the password does not match account alice's" + Refused}}},
        {"a mistyped number", Script("C D/NYNYC/2400,alice,sesame", "5550198"), "", B,
         {{6, "no board answers 5550198 in NYNYC" + Busy}}},
        {"a mistyped number with --unlisted failed", Script("C D/NYNYC/2400,alice,sesame", "5550198"), "",
         Sim::UnlistedNumber::Failed,
         {{6, "no board answers 5550198 in NYNYC: each dial gets FAILED CALL, and the run cycles between city and "
              "outdial without end"}}},
        {"a mistyped number with --unlisted builtin reaches the built-in board",
         Script("C D/NYNYC/2400,alice,sesame", "5550198"), "", Sim::UnlistedNumber::Builtin, {}},
        {"a number written with dashes is its digits", Script("C D/NYNYC/2400,alice,sesame", "555-0123"), "", B, {}},
        {"a board whose host refuses", Script("C D/NYNYC/2400,alice,sesame", "5550124"), "", B,
         {{6, "the board for 5550124 in NYNYC, 127.0.0.1:9, does not answer: Connection refused"}}},
        {"a header of fewer than six lines is the script's own finding", "1\r\n2400\r\nATZ\r\n", "", B, {}},
        {"a fifth line that is no connect command", Script("X", "5550123"), "", B, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Pcpsim::SetUp S;
        S.Network = &Net;
        S.Book = &Net.Book;
        S.Unlisted = C.Unlisted;
        S.StartTime = C.StartTime;
        if (!C.StartTime.empty()) S.At = Pcpsim::NextStart(C.StartTime, WeekTime{1, 0});
        S.Probe = RefusedOn9;
        const std::vector<Finding> Found = Pcpsim::CheckSetUp(C.Script, S);
        EXPECT_EQ(Found, C.Found);
        for (const Finding& F : Found) EXPECT_EQ(F.Text.find("sesame"), std::string::npos);
        for (const Finding& F : Found) EXPECT_EQ(F.Text.find("SESAME"), std::string::npos);
    }
    // Saturday at 02:30: the city's Friday night still holds, the account's
    // weekdays do not.
    Pcpsim::SetUp S;
    S.Network = &Net;
    S.Book = &Net.Book;
    S.StartTime = "0230";
    S.At = Pcpsim::NextStart("0230", WeekTime{6, 0});
    EXPECT_EQ(Pcpsim::CheckSetUp(Script("C D/NYNYC/2400,alice,sesame", "5550123"), S),
              (std::vector<Finding>{{5, "account alice's hours do not cover the start time 02:30" + NotOperating}}));
}

TEST(PcpsimSetUpCheck, WithAPhonebookTheCityAndTheNumber) {
    const Pcpsim::PhonebookRead R = Pcpsim::ParsePhonebook("NYNYC 5550123 127.0.0.1:2323\n");
    ASSERT_TRUE(R.Book.has_value());
    Pcpsim::SetUp S;
    S.Book = &*R.Book;
    EXPECT_EQ(Pcpsim::CheckSetUp(Script("C D/NYNYC/2400,ANY,THING", "5550123"), S), std::vector<Finding>{});
    EXPECT_EQ(Pcpsim::CheckSetUp(Script("C D/CAOAK/2400,ANY,THING", "5550123"), S),
              (std::vector<Finding>{{5, "no phonebook entry serves city CAOAK" + NotOperating},
                                    {6, "no board answers 5550123 in CAOAK" + Busy}}));
    // Without a phonebook or a network file the set-up has nothing to say.
    EXPECT_TRUE(Pcpsim::CheckSetUp(Script("C D/CAOAK/2400,ANY,THING", "5550123"), Pcpsim::SetUp{}).empty());
}

TEST(PcpsimSetUpCheck, TheStartTimeComesTodayOrTomorrow) {
    struct Case {
        const char* StartTime;
        WeekTime Now;
        std::optional<WeekTime> At;
    };
    const Case Cases[] = {
        {"0230", {1, 60}, WeekTime{1, 150}},
        {"0230", {1, 150}, WeekTime{1, 150}},  // this very minute: now
        {"0230", {6, 151}, WeekTime{0, 150}},  // passed on Saturday: Sunday
        {"2359", {3, 0}, WeekTime{3, 1439}},
        {"2400", {3, 0}, std::nullopt},
        {"0260", {3, 0}, std::nullopt},
        {"", {3, 0}, std::nullopt},
        {"12a", {3, 0}, std::nullopt},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.StartTime);
        const std::optional<WeekTime> At = Pcpsim::NextStart(C.StartTime, C.Now);
        ASSERT_EQ(At.has_value(), C.At.has_value());
        if (!At) continue;
        EXPECT_EQ(At->Weekday, C.At->Weekday);
        EXPECT_EQ(At->Minute, C.At->Minute);
    }
}

// One attempt, on 127.0.0.1 only: a port just bound and closed, which
// nothing listens on, refuses; a listener takes it.
TEST(PcpsimSetUpCheck, AProbeIsOneConnection) {
    const int Listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(Listener, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
    socklen_t Size = sizeof A;
    ASSERT_EQ(getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Size), 0);
    const uint16_t Port = ntohs(A.sin_port);
    ASSERT_EQ(listen(Listener, 1), 0);
    EXPECT_EQ(Pcpsim::TryConnect("127.0.0.1", Port, 2000), "");
    close(Listener);
    EXPECT_EQ(Pcpsim::TryConnect("127.0.0.1", Port, 2000), "Connection refused");
}

}  // namespace
