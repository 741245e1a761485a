// The command line, and the far side each option asks for.
#include <gtest/gtest.h>

#include <functional>

#include "sim/pcpsim/options.h"

namespace {

using namespace Sim;
using Pcpsim::Mode;
using Pcpsim::Options;

// Keeps only the options and drops the message, so a refused command line comes back as nullopt. A
// test that wants to show the reason has to call Parse a second time. The words are taken by value
// so that a braced list can be passed directly.
std::optional<Options> ParseWords(std::vector<std::string> Words) { return Pcpsim::Parse(Words).Given; }

// Each row is parsed on its own and judged by a predicate that looks at just the fields the row is
// about, so a wrong value in another field goes unnoticed here. Options stand before the mode word
// in some rows and after it in others, and values come both as "--port 7000" and as "--port=5000";
// both ways have to keep working.
TEST(PcpsimOptions, ModesAndTheirArguments) {
    struct Case {
        std::vector<std::string> Args;
        std::function<bool(const Options&)> Holds;
    };
    // In run mode --at becomes seconds since midnight: 23:59:30 is 23 * 3600 + 59 * 60 + 30 =
    // 86370, and 12:34:56 is 45296. Not given is -1 and not 0, since 00:00:00 is a time one can
    // ask for. In check mode a second word may be a start time (2500) or another script (B.SCR),
    // and the rows pin down both readings.
    const Case Cases[] = {
        {{"pty"}, [](const Options& O) { return O.What == Mode::Pty && O.Link.empty(); }},
        {{"pty", "--link", "/tmp/m"}, [](const Options& O) { return O.Link == "/tmp/m"; }},
        {{"pty", "--link=/tmp/m"}, [](const Options& O) { return O.Link == "/tmp/m"; }},
        {{"rfc2217"}, [](const Options& O) { return O.What == Mode::Rfc2217 && O.Port == 0; }},
        {{"rfc2217", "--port", "7000"}, [](const Options& O) { return O.Port == 7000; }},
        {{"modem"}, [](const Options& O) { return O.What == Mode::Modem && O.Port == 0; }},
        {{"modem", "--port=5000"}, [](const Options& O) { return O.Port == 5000; }},
        {{"--noise", "--node-busy", "1", "modem"}, [](const Options& O) { return O.Noise && O.NodeBusy == 1; }},
        {{"nullmodem", "--port", "5001"}, [](const Options& O) { return O.What == Mode::NullModem && O.Port == 5001; }},
        {{"--local-busy", "2", "--modem-ignores-dtr", "nullmodem"},
         [](const Options& O) { return O.LocalBusy == 2 && O.ModemIgnoresDtr; }},
        {{"run", "A.SCR"}, [](const Options& O) { return O.Script == "A.SCR" && O.StartTime.empty(); }},
        {{"run", "A.SCR", "0230"}, [](const Options& O) { return O.StartTime == "0230"; }},
        {{"--transcript", "run", "A.SCR"}, [](const Options& O) { return O.Transcript; }},
        {{"run", "A.SCR"}, [](const Options& O) { return O.At == -1; }},
        {{"run", "--at", "23:59:30", "A.SCR"}, [](const Options& O) { return O.At == 86370; }},
        {{"run", "A.SCR", "--at=00:00:00"}, [](const Options& O) { return O.At == 0; }},
        {{"--at", "12:34:56", "run", "A.SCR", "0230"},
         [](const Options& O) { return O.At == 45296 && O.StartTime == "0230"; }},
        {{"check", "A.SCR"},
         [](const Options& O) { return O.What == Mode::Check && O.Script == "A.SCR" && O.StartTime.empty(); }},
        {{"check", "A.SCR", "2500"}, [](const Options& O) { return O.What == Mode::Check && O.StartTime == "2500"; }},
        {{"check", "A.SCR", "B.SCR"},
         [](const Options& O) {
             // Script stays the first of Scripts when several are given, so code that reads the
             // single name still gets A.SCR.
             return O.Scripts == std::vector<std::string>{"A.SCR", "B.SCR"} && O.Script == "A.SCR" &&
                    O.StartTime.empty();
         }},
        {{"check", "A.SCR", "B.SCR", "--at", "0230", "--network", "net", "--probe"},
         [](const Options& O) {
             // Under check, --at fills StartTime with its text, where under run it fills At with
             // seconds. Two scripts leave no place for a start time among the plain words.
             return O.Scripts.size() == 2 && O.StartTime == "0230" && O.NetworkPath == "net" && O.Probe;
         }},
        {{"--phonebook", "book", "check", "--at=0230", "A.SCR"},
         [](const Options& O) { return O.Scripts.size() == 1 && O.StartTime == "0230" && O.PhonebookPath == "book"; }},
        {{"--seed", "7", "--local-busy", "2", "pty"},
         [](const Options& O) { return O.Seed == 7 && O.LocalBusy == 2 && O.What == Mode::Pty; }},
        {{"pty", "--noise"}, [](const Options& O) { return O.Noise; }},
        {{"--drop-carrier", "1.5", "pty"}, [](const Options& O) { return O.DropCarrier == 1.5; }},
        {{"--burst", "4096", "modem"}, [](const Options& O) { return O.Burst == 4096; }},
        {{"--talk", "board.answered:4.5:300", "modem"},
         [](const Options& O) {
             // The value splits at its colons into event, seconds and bytes. Without a "#" part
             // the occurrence is 1, the first time the event happens. 4.5 has an exact binary
             // form, so comparing with == is sound.
             return O.Talks.size() == 1 && O.Talks[0].After == "board.answered" && O.Talks[0].Occurrence == 1 &&
                    O.Talks[0].Seconds == 4.5 && O.Talks[0].Bytes == 300;
         }},
        {{"--talk=outdial.dial#2:0:1", "--talk", "node.hang:1:5", "pty"},
         [](const Options& O) {
             // A repeated --talk adds to the list in the order given and does not replace the one
             // before; "#2" after the event name picks its second occurrence.
             return O.Talks.size() == 2 && O.Talks[0].After == "outdial.dial" && O.Talks[0].Occurrence == 2 &&
                    O.Talks[1].After == "node.hang";
         }},
        {{"pty"}, [](const Options& O) { return O.Speed == 1 && O.Talks.empty(); }},
        {{"--speed", "20", "pty"}, [](const Options& O) { return O.Speed == 20; }},
        {{"rfc2217", "--speed=2.5"}, [](const Options& O) { return O.Speed == 2.5; }},
        {{"--speed", "0.5", "modem"}, [](const Options& O) { return O.Speed == 0.5; }},
        {{"nullmodem", "--speed", "1000"}, [](const Options& O) { return O.Speed == 1000; }},
        {{"--help"}, [](const Options& O) { return O.What == Mode::Help; }},
        {{"pty", "--help"}, [](const Options& O) { return O.What == Mode::Help; }},
        {{"--version"}, [](const Options& O) { return O.What == Mode::Version; }},
        {{"-V"}, [](const Options& O) { return O.What == Mode::Version; }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        const auto O = ParseWords(C.Args);
        // Has to be an ASSERT, because the next line dereferences O. It also leaves the whole
        // test, so the rows after a refused one are not run.
        ASSERT_TRUE(O.has_value()) << Pcpsim::Parse(C.Args).Error;
        EXPECT_TRUE(C.Holds(*O));
    }
}

// The rows check that a command line is refused, not for which reason. A new row should therefore
// hold a single mistake, or it may pass because of another one.
TEST(PcpsimOptions, BadUsageIsRefusedWithOneLine) {
    // Several rows sit just past a limit: port 65536, --random 101, --speed 1001 where 1000 is
    // accepted above, and 24:00:00, 12:60:00 and 12:00:60 for the clock. The speeds "20x", " 20",
    // "inf", "nan" and "0x10" are forms strtod takes in whole or in part, so a parser that leans
    // on it alone would let them through. In "--local-busy pty" the mode word stands where the
    // number belongs.
    const std::vector<std::vector<std::string>> Cases = {
        {},
        {"dial"},
        {"pty", "extra"},
        {"run"},
        {"run", "A.SCR", "0230", "more"},
        {"check"},
        {"check", "A.SCR", "0230", "more"},
        {"check", "--transcript", "A.SCR"},
        {"check", "--port", "1", "A.SCR"},
        // With more than one script the start time is --at's.
        {"check", "A.SCR", "B.SCR", "0230"},
        {"check", "A.SCR", "0230", "--at", "0230"},
        {"check", "--at", "02:30:00", "A.SCR"},
        {"run", "--at", "0230", "A.SCR"},
        {"check", "--probe", "A.SCR"},
        {"pty", "--probe", "--phonebook", "book"},
        {"pty", "--link"},
        {"rfc2217", "--link", "/tmp/m"},
        {"pty", "--port", "1"},
        {"rfc2217", "--port", "65536"},
        {"rfc2217", "--port", "x"},
        {"pty", "--transcript"},
        {"modem", "--link", "/tmp/m"},
        {"nullmodem", "--transcript"},
        {"pty", "--at", "12:00:00"},
        {"--at", "12:00:00", "modem"},
        {"run", "A.SCR", "--at"},
        {"run", "--at", "24:00:00", "A.SCR"},
        {"run", "--at", "12:60:00", "A.SCR"},
        {"run", "--at", "12:00:60", "A.SCR"},
        {"run", "--at", "1:00:00", "A.SCR"},
        {"run", "--at", "12:00", "A.SCR"},
        {"run", "--at", "12-00-00", "A.SCR"},
        {"run", "--at", "+1:00:00", "A.SCR"},
        {"run", "--port", "1", "A.SCR"},
        // DOSBox's own modem is the local modem in modem mode.
        {"--local-busy", "1", "modem"},
        {"modem", "--local-silent", "0"},
        {"--modem-ignores-dtr", "modem"},
        {"modem", "extra"},
        {"--seed", "-1", "pty"},
        {"--local-busy", "two", "pty"},
        {"--local-busy", "pty"},
        {"--random", "101", "pty"},
        {"--drop-carrier", "-3", "pty"},
        {"--drop-carrier", "soon", "pty"},
        {"--burst", "0", "pty"},
        {"--burst", "pty"},
        {"--talk", "board.answerd:4:300", "pty"},
        {"--talk", "board.answered:4", "pty"},
        {"--talk", "board.answered:-1:300", "pty"},
        {"--talk", "board.answered:4:0", "pty"},
        {"--talk", "board.answered#0:4:300", "pty"},
        {"--talk", "board.answered#x:4:300", "pty"},
        {"--talk", ":4:300", "pty"},
        {"pty", "--talk"},
        {"--speed", "0", "pty"},
        {"--speed", "-2", "pty"},
        {"--speed", "fast", "pty"},
        {"--speed", "20x", "pty"},
        {"--speed", "", "pty"},
        {"--speed", " 20", "pty"},
        {"--speed", "inf", "pty"},
        {"--speed", "nan", "pty"},
        {"--speed", "0x10", "pty"},
        {"--speed", "1001", "pty"},
        {"pty", "--speed"},
        {"--speed", "20", "run", "A.SCR"},
        {"--noise=1", "pty"},
        {"--what", "pty"},
    };
    for (const auto& Args : Cases) {
        SCOPED_TRACE(testing::PrintToString(Args));
        const Pcpsim::Parsed P = Pcpsim::Parse(Args);
        // A refusal has two halves that go together: no options at all, and a message that is not
        // empty. The message may not hold a newline even at its end, so whoever prints it adds the
        // line's end.
        EXPECT_FALSE(P.Given.has_value());
        EXPECT_FALSE(P.Error.empty());
        EXPECT_EQ(P.Error.find('\n'), std::string::npos);
    }
}

// Reduces the dials to their results, so that a whole sequence compares with one == and prints in
// full on a mismatch. How each one is delivered is left out and has to be checked separately.
std::vector<LocalResult> LocalResults(const FarSideConfig& C) {
    std::vector<LocalResult> R;
    for (const LocalDial& D : C.Local.Dials) R.push_back(D.Result);
    return R;
}
std::vector<NodeResult> NodeResults(const FarSideConfig& C) {
    std::vector<NodeResult> R;
    for (const NodeConnect& N : C.Node.Connects) R.push_back(N.Result);
    return R;
}
// The first session's dials, and how many sessions there are.
std::vector<OutdialResult> OutdialResults(const FarSideConfig& C) {
    std::vector<OutdialResult> R;
    // Indexing an empty vector would be undefined, so no sessions gives an empty list. A session
    // without dials would give the same, which is why the test below compares the number of
    // sessions too.
    if (!C.Outdial.Sessions.empty())
        for (const OutdialDial& D : C.Outdial.Sessions[0].Dials) R.push_back(D.Result);
    return R;
}

// An option for failures puts that many failed entries first and one success after them:
// "--local-busy 2" gives Busy, Busy, Connect. A part that no option touches keeps an empty list.
// The fields with defaults in Case are what a plain command line yields, so a row names them just
// where its option changes them.
TEST(PcpsimOptions, EachOptionSetsItsPartOfTheFarSide) {
    using L = LocalResult;
    using N = NodeResult;
    using D = OutdialResult;
    struct Case {
        std::vector<std::string> Args;
        std::vector<L> Local;
        std::vector<N> Node;
        std::vector<D> Outdial;
        // 0 when nothing concerns the outdial modem, 1 when just the delivery changes, and 2 when
        // its dials fail, the second session being the one without failures.
        size_t Sessions;
        Delivery How = Delivery::Whole;  // of every entry
        Time DropCarrierAfter = -1;
        bool HangsUpOnDtr = true;
    };
    // The delivery is a property of an entry, so --byte-at-a-time and --split need an entry in
    // each of the three lists to carry it, even where nothing fails. That is why "--split
    // --node-busy 1" also expects a lone Connect and a lone AnswerTone.
    const Case Cases[] = {
        {{}, {}, {}, {}, 0},
        {{"--local-busy", "2"}, {L::Busy, L::Busy, L::Connect}, {}, {}, 0},
        {{"--local-silent", "1"}, {L::Silence, L::Connect}, {}, {}, 0},
        {{"--local-busy", "1", "--local-silent", "1"}, {L::Busy, L::Silence, L::Connect}, {}, {}, 0},
        {{"--node-busy", "1"}, {}, {N::Busy, N::Connected}, {}, 0},
        {{"--node-down", "2"}, {}, {N::NotOperating, N::NotOperating, N::Connected}, {}, 0},
        {{"--node-busy", "1", "--node-down", "1"}, {}, {N::Busy, N::NotOperating, N::Connected}, {}, 0},
        {{"--outdial-busy", "1"}, {}, {}, {D::Busy, D::AnswerTone}, 2},
        {{"--outdial-fail", "1"}, {}, {}, {D::FailedCall, D::AnswerTone}, 2},
        {{"--outdial-busy", "1", "--outdial-fail", "1"}, {}, {}, {D::Busy, D::FailedCall, D::AnswerTone}, 2},
        {{"--noise"},
         {L::Garbage, L::Connect},
         {N::Garbage, N::Connected},
         {D::Garbage, D::AnswerTone},
         2},
        {{"--byte-at-a-time"}, {L::Connect}, {N::Connected}, {D::AnswerTone}, 1, Delivery::ByteAtATime},
        {{"--split", "--node-busy", "1"},
         {L::Connect},
         {N::Busy, N::Connected},
         {D::AnswerTone},
         1,
         Delivery::SplitAcrossLines},
        {{"--drop-carrier", "2.5"}, {}, {}, {}, 0, Delivery::Whole, 2500 * Millisecond},
        {{"--modem-ignores-dtr"}, {}, {}, {}, 0, Delivery::Whole, -1, false},
        {{"--random", "0"}, {}, {}, {}, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        std::vector<std::string> Args = C.Args;
        // Parse refuses a command line without a mode. pty is used because it takes all the
        // options in the table, whereas modem refuses those for the local modem, such as
        // --local-busy.
        Args.push_back("pty");
        const auto O = ParseWords(Args);
        ASSERT_TRUE(O.has_value());
        const FarSideConfig F = Pcpsim::ConfigFor(*O);
        EXPECT_EQ(LocalResults(F), C.Local);
        EXPECT_EQ(NodeResults(F), C.Node);
        EXPECT_EQ(OutdialResults(F), C.Outdial);
        // Without this count the check on the second session below could be skipped unseen, since
        // it runs just when there is one.
        EXPECT_EQ(F.Outdial.Sessions.size(), C.Sessions);
        // A later connection to the outdial modem is spared the trouble.
        if (F.Outdial.Sessions.size() > 1) {
            for (const OutdialDial& E : F.Outdial.Sessions[1].Dials) EXPECT_EQ(E.Result, D::AnswerTone);
        }
        // These loops pass on empty lists, which is sound because the comparisons above have
        // already fixed how many entries there are.
        for (const LocalDial& E : F.Local.Dials) EXPECT_EQ(E.How, C.How);
        for (const NodeConnect& E : F.Node.Connects) EXPECT_EQ(E.How, C.How);
        for (const OutdialSession& S : F.Outdial.Sessions)
            for (const OutdialDial& E : S.Dials) EXPECT_EQ(E.How, C.How);
        EXPECT_EQ(F.Board.DropCarrierAfter, C.DropCarrierAfter);
        EXPECT_EQ(F.Local.HangsUpOnDtr, C.HangsUpOnDtr);
    }
}

// Follows --talk from its words to the moments in the configuration: seconds become a delay in
// Time units, 4.5 giving 4500 * Millisecond, and the byte count becomes the text to send.
TEST(PcpsimOptions, TalkBecomesAMomentThatSendsBurstLines) {
    const auto O = ParseWords({"--talk", "board.answered#2:4.5:300", "--talk", "outdial.dial:0:64", "modem"});
    ASSERT_TRUE(O.has_value());
    const FarSideConfig F = Pcpsim::ConfigFor(*O);
    ASSERT_EQ(F.Moments.size(), 2u);
    EXPECT_EQ(F.Moments[0].After, "board.answered");
    EXPECT_EQ(F.Moments[0].Occurrence, 2);
    EXPECT_EQ(F.Moments[0].Delay, 4500 * Millisecond);
    // Compared with BoardBurst itself and not with a literal, so the wording of the burst can
    // change without touching this test.
    EXPECT_EQ(F.Moments[0].Send, BoardBurst(300));
    EXPECT_FALSE(F.Moments[0].DropsCarrier);
    EXPECT_EQ(F.Moments[1].After, "outdial.dial");
    EXPECT_EQ(F.Moments[1].Delay, 0);
    EXPECT_EQ(F.Moments[1].Send, BoardBurst(64));
    EXPECT_TRUE(Pcpsim::ConfigFor(*ParseWords({"modem"})).Moments.empty());
}

// With a phonebook a number it does not map is busy by default, so a typo
// in the script ends the run by the dial loop's own limit (FAILED CALL would
// have the dialer cycle between city and outdial without end); --unlisted
// chooses otherwise.
// Without a phonebook every number reaches the built-in board, as ever.
TEST(PcpsimOptions, WhatAnUnlistedNumberReaches) {
    struct Case {
        std::vector<std::string> Args;
        UnlistedNumber Reaches;
    };
    // A network file alone is enough to make Busy the default. An explicit --unlisted wins over
    // that default, and it may come before the --phonebook it depends on, so the check for a
    // phonebook has to wait until all the words are read.
    const Case Cases[] = {
        {{"pty"}, UnlistedNumber::Builtin},
        {{"--phonebook", "book.txt", "pty"}, UnlistedNumber::Busy},
        {{"--network", "net.txt", "rfc2217"}, UnlistedNumber::Busy},
        {{"--phonebook", "book.txt", "--unlisted", "busy", "pty"}, UnlistedNumber::Busy},
        {{"--phonebook", "book.txt", "--unlisted=failed", "modem"}, UnlistedNumber::Failed},
        {{"--unlisted", "builtin", "--phonebook", "book.txt", "nullmodem"}, UnlistedNumber::Builtin},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Args));
        const auto O = ParseWords(C.Args);
        ASSERT_TRUE(O.has_value()) << Pcpsim::Parse(C.Args).Error;
        EXPECT_EQ(Pcpsim::ConfigFor(*O).Outdial.Unlisted, C.Reaches);
    }
    // Refused are --unlisted with neither a phonebook nor a network, an unknown choice, and a
    // missing value. The first element names its type because the loop deduces the list's type
    // from it; the bare braces after it could not supply one.
    for (const std::vector<std::string>& Bad :
         {std::vector<std::string>{"--unlisted", "busy", "pty"}, {"--phonebook", "b", "--unlisted", "none", "pty"},
          {"--phonebook", "b", "pty", "--unlisted"}}) {
        SCOPED_TRACE(testing::PrintToString(Bad));
        EXPECT_FALSE(ParseWords(Bad).has_value());
    }
}

TEST(PcpsimOptions, OnlyModemModeFindsTheLocalModemsCallUpAtTheStart) {
    const std::vector<std::pair<std::string, bool>> Cases = {
        {"modem", true}, {"nullmodem", false}, {"pty", false}, {"rfc2217", false}};
    for (const auto& [Word, Up] : Cases) {
        SCOPED_TRACE(Word);
        const auto O = ParseWords({Word});
        ASSERT_TRUE(O.has_value());
        EXPECT_EQ(Pcpsim::ConfigFor(*O).Local.UpAtStart, Up);
    }
}

// Randomness here is repeatable: seed and call number together decide the failures, so the
// comparisons below give the same answer on every run.
TEST(PcpsimOptions, RandomFailuresFollowTheSeedAndEndInSuccess) {
    auto Config = [](const char* Seed, uint64_t Call) {
        return Pcpsim::ConfigFor(*ParseWords({"--random", "50", "--seed", Seed, "pty"}), Call);
    };
    const FarSideConfig A = Config("1", 0);
    EXPECT_EQ(LocalResults(A), LocalResults(Config("1", 0)));
    // Changing either the seed or the call number has to change the sequence, or every call of a
    // session would meet the same failures. A change to the generator could make two short
    // sequences coincide and fail these lines.
    EXPECT_NE(LocalResults(A), LocalResults(Config("2", 0)));
    EXPECT_NE(LocalResults(A), LocalResults(Config("1", 1)));
    // back() on an empty vector is undefined, so the list is checked first.
    ASSERT_FALSE(A.Local.Dials.empty());
    EXPECT_EQ(A.Local.Dials.back().Result, LocalResult::Connect);
    EXPECT_EQ(A.Node.Connects.back().Result, NodeResult::Connected);
    const std::vector<LocalResult> R = LocalResults(A);
    const auto Fails = std::count_if(R.begin(), R.end(), [](LocalResult L) { return L != LocalResult::Connect; });
    // Loose bounds, 5 to 27 failures, around what a 50 percent chance should give. They catch a
    // percentage that is ignored or taken as always, without fixing the exact draw.
    EXPECT_GT(Fails, 4);
    EXPECT_LT(Fails, 28);
    // Always failing still gets through once the random attempts are used up.
    const FarSideConfig All = Pcpsim::ConfigFor(*ParseWords({"--random", "100", "pty"}));
    const std::vector<NodeResult> Node = NodeResults(All);
    // At 100 percent no random attempt succeeds, so the single Connected is the one added after
    // them. A count of 0 would mean a dialer that can never get through.
    EXPECT_EQ(std::count(Node.begin(), Node.end(), NodeResult::Connected), 1);
}

}  // namespace
