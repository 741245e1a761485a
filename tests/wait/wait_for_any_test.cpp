// Waiting for the first of several texts: how the list becomes entries,
// which entry wins, how the clock and Esc overrule a match, the keys, and
// agreement with a plain search of the whole line in every pass.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "comport/comport.h"
#include "fuzz/reference.h"
#include "harness/virtual_run.h"
#include "wait/wait.h"
#include "harness/wait_support.h"

namespace {

using namespace WaitSupport;
using VirtualPc::KeyEsc;
using VirtualPc::KeyF1;
using VirtualPc::Millisecond;
using VirtualPc::Second;

// Runs the list through MakeEntries and copies the shared Wait::Entries into strings, so the
// result outlasts the next call. The length is passed in 16 bits, so a list must stay below 65536
// bytes.
std::vector<std::string> EntriesOf(const std::string& List) {
    Wait::MakeEntries({List.data(), static_cast<uint16_t>(List.size())});
    std::vector<std::string> Out;
    for (uint8_t i = 0; i < Wait::EntryCount; ++i) Out.emplace_back(Wait::Entries[i].Data, Wait::Entries[i].Length);
    return Out;
}

// The entries as the rules for the list describe them: the fuzzers' reading.
using Reference::SplitList;

TEST(WaitForAny, MakesItsEntriesFromTheList) {
    const std::string Long = std::string(250, 'a') + ";bbbbbbbbbb";
    struct Row {
        std::string List;
        std::vector<std::string> Entries;
    };
    // A semicolon ends an entry, so a trailing one adds nothing; the empty list still gives one
    // empty entry. Whatever follows the tenth entry is dropped. In Long, 250 letters and the
    // semicolon use 251 bytes, which leaves room for four of the ten b's.
    const std::vector<Row> Rows = {
        {"A;B;", {"A", "B"}},
        {"A;;B", {"A", "", "B"}},
        {";A", {"", "A"}},
        {"", {""}},
        {";", {""}},
        {";;", {"", ""}},
        {"NO CARRIER", {"NO CARRIER"}},
        {" A ; B", {" A ", " B"}},
        {"a;b;c;d;e;f;g;h;i;j;k;l", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
        {"a;b;c;d;e;f;g;h;i;j;", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
        {";;;;;;;;;;;;", {"", "", "", "", "", "", "", "", "", ""}},
        {"TONE;BUSY;NO CARRIER;CONNECT;RING;VOICE", {"TONE", "BUSY", "NO CARRIER", "CONNECT", "RING", "VOICE"}},
        {Long, {std::string(250, 'a'), "bbbb"}},  // only the first 255 bytes of a list count
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE("list \"" + R.List + "\"");
        EXPECT_EQ(EntriesOf(R.List), R.Entries);
    }
    // The reading the comparison with a whole-line search relies on.
    for (const Row& R : Rows) EXPECT_EQ(SplitList(R.List), R.Entries) << "the test's own reading of " << R.List;
    // Entries left over from a longer list are not carried into a shorter one.
    EntriesOf("a;b;c");
    // Three entries were just made, so a stale "b" would show in Entries[1]; its length must be 0
    // again although EntryCount already excludes it.
    EntriesOf("x");
    EXPECT_EQ(Wait::EntryCount, 1);
    EXPECT_EQ(Wait::Entries[1].Length, 0);
}

// The wait returns an entry's place counted from 1, so order matters: in Local BUSY is 2, CONNECT
// 4 and RING 5. Moving a text changes the results expected below.
const std::string Local = "TONE;BUSY;NO CARRIER;CONNECT;RING;VOICE";
const std::string City = "BUSY;OPERAT;CONNECT";
const std::string Remote = "DIAL TONE;BUSY;ANSWER TONE;FAILED;INVALID COMMAND";
const std::string Twelve = "a;b;c;d;e;f;g;h;i;j;k;l";

WaitCase Any(const char* Name, std::string List) {
    return {.Name = Name, .What = Call::WaitForAny, .Text = std::move(List)};
}

TEST(WaitForAny, TellsWhichTextCame) {
    std::vector<WaitCase> Cases;
    auto Add = [&](WaitCase C) { Cases.push_back(std::move(C)); };
    // Each call of Any replaces C as a whole, so a limit, echo setting or end time set for one
    // case does not carry into the next.
    WaitCase C;

    C = Any("a modem's CONNECT; the speed and line end stay", Local);
    C.During = "\r\nCONNECT 2400\r\n", C.Result = 4, C.Echoed = "\r\nCONNECT", C.Left = " 2400\r\n";
    Add(C);
    // TONE completes on the last E of NO DIALTONE, so this line gives entry 1, just as a real dial
    // tone would.
    C = Any("NO DIALTONE holds TONE", Local);
    C.During = "\r\nNO DIALTONE\r\n", C.Result = 1, C.Echoed = "\r\nNO DIALTONE", C.Left = "\r\n";
    Add(C);
    C = Any("the network cannot reach the city", City);
    C.During = "\r\nNOT OPERATING\r\n", C.Result = 2, C.Echoed = "\r\nNOT OPERAT", C.Left = "ING\r\n";
    Add(C);
    // Both texts end on the same E. All entries are tested in that pass and the highest place is
    // kept.
    C = Any("TONE then DIAL TONE: DIAL TONE completes both, the later wins", "TONE;DIAL TONE");
    C.Before = "DIAL TONE\r\n", C.Result = 2, C.Echoed = "DIAL TONE", C.Left = "\r\n";
    Add(C);
    C = Any("DIAL TONE then TONE: the later wins whatever its length", "DIAL TONE;TONE");
    C.Before = "DIAL TONE\r\n", C.Result = 2, C.Echoed = "DIAL TONE", C.Left = "\r\n";
    Add(C);
    C = Any("the remote modem answers", Remote);
    C.During = "DIALING...\r\nRINGING...\r\nANSWER TONE\r\n", C.Result = 3,
    C.Echoed = "DIALING...\r\nRINGING...\r\nANSWER TONE", C.Left = "\r\n";
    Add(C);
    C = Any("an empty list matches the first byte that is not a line end", "");
    C.Before = "\r\n\nQR", C.Result = 1, C.Echoed = "\r\n\nQ", C.Left = "R";
    Add(C);
    C = Any("an empty list and only line ends: the time runs out", "");
    C.Seconds = 1, C.During = "\r\n\r\n", C.Result = 0, C.Echoed = "\r\n\r\n", C.Ends = AtStep(2);
    Add(C);
    // The empty entry matches any byte that is not a line end, so an entry placed before it can
    // never be the result. Only one behind it, here B, can still win.
    C = Any("A, empty, B: an A gives 1 and 2, the later wins", "A;;B");
    C.Before = "A", C.Result = 2, C.Echoed = "A";
    Add(C);
    C = Any("A, empty, B: any other byte gives 2", "A;;B");
    C.Before = "xB", C.Result = 2, C.Echoed = "x", C.Left = "B";
    Add(C);
    C = Any("A, empty, B: a B gives 3", "A;;B");
    C.Before = "B", C.Result = 3, C.Echoed = "B";
    Add(C);
    C = Any("the eleventh and twelfth texts are never matched", Twelve);
    C.Seconds = 1, C.During = "k\rl\r", C.Result = 0, C.Echoed = "k\rl\r", C.Ends = AtStep(2);
    Add(C);
    C = Any("the tenth text is", Twelve);
    C.During = "klj", C.Result = 10, C.Echoed = "klj";
    Add(C);
    C = Any("a text split across two lines is not matched", Local);
    C.Seconds = 2, C.During = "CONN\r\nECT\r\n", C.Result = 0, C.Echoed = "CONN\r\nECT\r\n", C.Ends = AtStep(3);
    Add(C);
    C = Any("an entry holding CR is never matched", "BU\rSY");
    C.Seconds = 1, C.Before = "BU\rSY", C.Result = 0, C.Echoed = "BU\rSY", C.Ends = AtStep(2);
    Add(C);
    // The dots fill the line's 255 bytes; BUSY is still taken and echoed but no longer compared.
    // With 251 dots, as in the next case, the Y is byte 255 and counts.
    C = Any("a text after the 255th byte of a line is not matched", Local);
    C.Seconds = 1, C.During = std::string(255, '.') + "BUSY", C.Result = 0, C.Echoed = C.During,
    C.Ends = AtStep(2);
    Add(C);
    C = Any("a text ending at the 255th byte is", Local);
    C.During = std::string(251, '.') + "BUSY!", C.Result = 2, C.Echoed = std::string(251, '.') + "BUSY",
    C.Left = "!";
    Add(C);
    C = Any("echo off takes the same bytes and writes nothing", Local);
    C.Echo = false, C.Before = "RING\r\n", C.Result = 5, C.Echoed = "", C.Left = "\r\n";
    Add(C);
    // The wait ends when the steps counted exceed the limit, so a limit of 30 ends at step 31 and
    // a limit of 0 at step 1.
    C = Any("nothing comes: 0 after the limit", Local);
    C.Seconds = 30, C.Result = 0, C.Ends = AtStep(31);
    Add(C);
    C = Any("a limit of 0 ends at the clock's next step", Local);
    C.Seconds = 0, C.Result = 0, C.Ends = AtStep(1);
    Add(C);

    for (const WaitCase& W : Cases) {
        SCOPED_TRACE(W.Name);
        CheckWait(W);
    }
}

// Within one pass the match is tested first, then the clock, then the key:
// a later test overrules an earlier one.
TEST(WaitForAny, TheClockOverrulesAMatchAndEscOverrulesBoth) {
    std::vector<WaitCase> Cases;
    WaitCase C;

    // BUSY is matched in this pass, but the clock read after it shows 3 steps, more than the limit
    // of 2, and the result goes back to 0. At step 2 the limit is not yet exceeded.
    C = Any("a match landing as the limit passes gives 0", Local);
    C.Seconds = 2, C.During = "BUSY", C.LandsAtStep = 3, C.Result = 0, C.Echoed = "BUSY", C.Ends = AtStep(3);
    Cases.push_back(C);
    C = Any("a step earlier it counts", Local);
    C.Seconds = 2, C.During = "BUSY", C.LandsAtStep = 2, C.Result = 2, C.Echoed = "BUSY";
    Cases.push_back(C);
    C = Any("a limit of 0 still takes what is in the ring before the clock steps", Local);
    C.Seconds = 0, C.Before = "RING", C.Result = 5, C.Echoed = "RING";
    Cases.push_back(C);
    // The key is timed for the moment the fourth byte, the Y, has come in: one second, then four
    // byte times. One pass then finds both the match and the Esc.
    C = Any("Esc typed as a match arrives gives 255", Local);
    C.During = "BUSY", C.DuringAfter = 1 * Second, C.Result = 255, C.Echoed = "BUSY",
    C.Keys = {{1 * Second + 4 * ByteTime9600, KeyEsc}};
    Cases.push_back(C);
    C = Any("Esc typed in the pass of a match landing at the limit gives 255", Local);
    C.Seconds = 2, C.During = "BUSY", C.LandsAtStep = 3, C.Result = 255, C.Echoed = "BUSY", C.Ends = AtStep(3);
    Cases.push_back(C);
    for (WaitCase& W : Cases) {
        SCOPED_TRACE(W.Name);
        // Only the last case sets both a result of 255 and a landing step. Its key time depends on
        // the tick at which the wait starts: the tick of the step is turned into a time of the
        // run, and WaitAt is taken off because key times count from the start of the wait.
        if (W.Result == 255 && W.LandsAtStep) {
            // The key lands with the last byte, at the step itself.
            W.Keys = {{TimeOfTick(W.RunTick, TickOfStep(TickAt(W.RunTick, W.WaitAt), W.LandsAtStep)) - W.WaitAt,
                       KeyEsc}};
        }
        CheckWait(W);
    }
}

TEST(WaitForAny, TakesOneKeyPerPassAndEndsOnlyForEsc) {
    const std::vector<Key> TypedEarly = {{0, VirtualPc::Key('a')}, {0, KeyF1}, {0, VirtualPc::Key('b')},
                                         {0, KeyEsc}};
    std::vector<WaitCase> Cases;
    WaitCase C;

    // Each pass takes a byte and then a key: A with a, B with F1, C with b, D with Esc. The G that
    // would match is never reached.
    C = Any("keys typed before the call: one per pass, Esc in the fourth", "G");
    C.Before = "ABCDEFG", C.Keys = TypedEarly, C.Result = 255, C.Echoed = "ABCD", C.Left = "EFG";
    Cases.push_back(C);
    C = Any("keys typed before the call with no bytes: Esc still ends it at once", "G");
    C.Keys = TypedEarly, C.Result = 255;
    Cases.push_back(C);
    C = Any("other keys are taken and have no effect", "G");
    C.Before = "ABCDEFG", C.Keys = {{0, VirtualPc::Key('a')}, {0, KeyF1}, {300 * Millisecond, VirtualPc::Key('c')}},
    C.Result = 1, C.Echoed = "ABCDEFG";
    Cases.push_back(C);
    C = Any("an Esc typed during the wait ends it at once", Local);
    C.Keys = {{700 * Millisecond, KeyEsc}}, C.During = "RIN", C.Result = 255, C.Echoed = "RIN", C.Ends = AtLastKey;
    Cases.push_back(C);
    C = Any("without abort an Esc is ignored and left in the buffer", "C");
    C.AllowAbort = false, C.Before = "ABC", C.Keys = {{0, KeyEsc}}, C.Result = 1, C.Echoed = "ABC", C.KeysLeft = 1;
    Cases.push_back(C);
    C = Any("without abort the keyboard is not touched while the time runs out", "C");
    C.AllowAbort = false, C.Seconds = 1, C.Keys = {{0, VirtualPc::Key('x')}, {200 * Millisecond, KeyEsc}},
    C.Result = 0, C.Ends = AtStep(2), C.KeysLeft = 2;
    Cases.push_back(C);
    for (const WaitCase& W : Cases) {
        SCOPED_TRACE(W.Name);
        const WaitRun R = CheckWait(W);
        // Comparing the key lists picks out the two cases whose keys were all typed before the
        // wait. There a key is ready in every pass up to the Esc, so no pass may yield.
        if (W.Keys == TypedEarly) {
            EXPECT_EQ(R.Idles, 0u) << "keys typed earlier wait for nothing";
        }
    }
}

TEST(WaitForAny, WaitsAcrossMidnightEndOnTime) {
    constexpr uint32_t LastValue = 1573036;
    std::vector<WaitCase> Cases;
    WaitCase C;

    C = Any("a limit that runs past the end of the day", Remote);
    C.Seconds = 50, C.Result = 0, C.Ends = AtStep(51), C.RunTick = 1573040 - 300;
    Cases.push_back(C);
    // Tick 1573036 is four ticks before midnight. The fall from 86431 to 0 is the first step, so a
    // limit of 0 ends there.
    C = Any("started at the day's last value, limit 0: ends at midnight", Remote);
    C.Seconds = 0, C.Result = 0, C.Ends = AtStep(1), C.RunTick = LastValue, C.WaitAt = 1 * Millisecond;
    Cases.push_back(C);
    C = Any("a text after midnight within the limit", Remote);
    C.Seconds = 50, C.During = "ANSWER TONE\r\n", C.DuringAfter = 30 * Second, C.Result = 3,
    C.Echoed = "ANSWER TONE", C.Left = "\r\n", C.RunTick = 1573040 - 300;
    Cases.push_back(C);
    for (const WaitCase& W : Cases) {
        SCOPED_TRACE(W.Name);
        const WaitRun R = CheckWait(W);
        // Makes sure the case tested what it is for: a wait that ended on the old day could meet
        // its other expectations without crossing midnight.
        EXPECT_GT(R.End, TimeOfTick(W.RunTick, 0)) << "the wait did not reach midnight";
    }
}

// The plain reading of the rules, for comparison: every pass that adds a byte
// searches the whole line for every entry. The result and how many bytes the
// wait takes, for a stream that is all in the ring when the wait starts and a
// limit that ends it once the ring is empty.
struct Expected {
    int Result = 0;
    size_t Taken = 0;
};

Expected SearchEveryPass(const std::vector<std::string>& Entries, const std::string& Stream) {
    std::string Line;
    for (size_t i = 0; i < Stream.size(); ++i) {
        const char B = Stream[i];
        // A line end is taken but not searched, which is why an empty entry does not match on it.
        if (B == '\r' || B == '\n') {
            Line.clear();
            continue;
        }
        // From the 256th byte on the line stays as it is, but the byte still counts as taken.
        if (Line.size() < 255) Line.push_back(B);
        int Result = 0;
        for (size_t e = 0; e < Entries.size(); ++e) {
            const bool Present = Entries[e].empty() ? !Line.empty() : Line.find(Entries[e]) != std::string::npos;
            // There is no break here, so a later entry overwrites an earlier one. For TONE and
            // DIAL TONE with the stream DIAL TONE, both are present at index 8, and the result is
            // 2 with 9 bytes taken.
            if (Present) Result = static_cast<int>(e + 1);
        }
        if (Result) return {Result, i + 1};
    }
    return {0, Stream.size()};
}

TEST(WaitForAny, AgreesWithASearchOfTheWholeLineInEveryPass) {
    // Few letters, so entries overlap, repeat and share heads and tails; long
    // lines, so the 255-byte rule is met often.
    std::mt19937 Random(4);
    // The standard fixes the generator's sequence for a given seed and no library distribution is
    // involved, so a trial number means the same trial on every platform. N must be above 0.
    auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<unsigned>(N)); };
    const std::string Letters = "ABAB\r\nC";
    struct Trial {
        std::string List;
        std::vector<std::string> Entries;
        std::string Stream;
        Expected Want;
    };
    std::vector<Trial> Trials;
    for (int t = 0; t < 150; ++t) {
        Trial T;
        const int Count = 1 + Pick(4);
        for (int e = 0; e < Count; ++e) {
            std::string Entry;
            const int Length = Pick(10) == 0 ? 0 : 1 + Pick(t % 3 == 0 ? 12 : 5);
            // One letter in eight is drawn from four characters, CR included, so about one in 32
            // is a CR, and an entry holding one can never match.
            for (int k = 0; k < Length; ++k) Entry.push_back("ABC\r"[Pick(Pick(8) == 0 ? 4 : 3)]);
            T.List += (e ? ";" : "") + Entry;
        }
        // The entries are read back from the list, not collected while drawing: when the last one
        // drawn is empty, "A;" holds one entry and not two.
        T.Entries = SplitList(T.List);
        if (t % 3 == 0) {
            // A line of a byte no entry holds, ending near the 255th byte, so
            // that entries complete just before it, across it, or after a
            // line end behind it.
            for (int Part = 0; Part < 2; ++Part) {
                T.Stream += std::string(static_cast<size_t>(230 + Pick(40)), 'D');
                for (int k = 0, n = 10 + Pick(40); k < n; ++k) T.Stream.push_back(Letters[Pick(7)]);
            }
        } else {
            // One stream in three has 300 to 599 bytes, the rest 0 to 39. An empty stream is
            // allowed and expects 0 with nothing taken.
            const int Length = Pick(3) == 0 ? 300 + Pick(300) : Pick(40);
            for (int k = 0; k < Length; ++k) {
                // Long stretches of one letter keep lines going past 255 bytes.
                T.Stream.push_back(Pick(6) == 0 ? Letters[Pick(7)] : (t % 2 ? 'A' : "AB"[Pick(2)]));
            }
        }
        T.Want = SearchEveryPass(T.Entries, T.Stream);
        Trials.push_back(T);
    }
    // The trials must reach what they are for: waits that run out, later
    // entries winning, and matches decided after a line has filled.
    int RanOut = 0, LaterWon = 0, PastFull = 0;
    for (const Trial& T : Trials) {
        RanOut += T.Want.Result == 0;
        LaterWon += T.Want.Result > 1;
        PastFull += T.Want.Result != 0 && T.Want.Taken > 255;
    }
    EXPECT_GE(RanOut, 10);
    EXPECT_GE(LaterWon, 10);
    EXPECT_GE(PastFull, 5);

    VirtualPc::Machine M;
    class Wire : public SerialLine::FarEnd {
    public:
        // Far is null until Start has run, so nothing may be sent before the peer has been
        // started.
        void Start(SerialLine::Wire& L) override { Far = &VirtualPc::LineOf(L); }
        VirtualPc::Line* Far = nullptr;
    } P;
    M.ConnectPeer(&P);
    TestSupport::RunChecked(M, [&] {
        // The port is opened once and shared by all trials. A failed assertion returns from the
        // lambda, so no trial runs without an open port.
        ASSERT_TRUE(ComPort::OpenPort(1, 57600, 'N', 8, 1));
        for (size_t t = 0; t < Trials.size(); ++t) {
            const Trial& T = Trials[t];
            SCOPED_TRACE("trial " + std::to_string(t) + ": list \"" + TestSupport::Visible(T.List) + "\"");
            // The wait starts only when the whole stream is in the ring, so the pace of the line
            // cannot affect the result or the number of bytes taken.
            P.Far->Send(T.Stream);
            while (ComPort::RxCount < static_cast<int16_t>(T.Stream.size())) Platform::Idle();
            const int Result = Wait::WaitForAny({T.List.data(), static_cast<uint16_t>(T.List.size())}, 1, false, false);
            EXPECT_EQ(Result, T.Want.Result);
            EXPECT_EQ(ComPort::RxCount, static_cast<int16_t>(T.Stream.size() - T.Want.Taken)) << "bytes taken";
            uint8_t B = 0;
            // Drops what the wait left. Leftover bytes would satisfy the count loop below too soon
            // and be searched as part of the next stream.
            while (ComPort::ReadChar(B)) {
            }
            // WaitFor follows the same rules for its one text.
            P.Far->Send(T.Stream);
            while (ComPort::RxCount < static_cast<int16_t>(T.Stream.size())) Platform::Idle();
            const std::string& First = T.Entries[0];
            // WaitFor is measured against the first entry alone, so its result and bytes taken may
            // differ from those of the list. Even an empty list has a first entry.
            const Expected One = SearchEveryPass({First}, T.Stream);
            const bool Found = Wait::WaitFor({First.data(), static_cast<uint16_t>(First.size())}, 1, false);
            EXPECT_EQ(ComPort::RxCount, static_cast<int16_t>(T.Stream.size() - One.Taken)) << "WaitFor's bytes taken";
            EXPECT_EQ(Found, One.Result != 0);
            while (ComPort::ReadChar(B)) {
            }
        }
    });
}

}  // namespace
