/*
 * Plays one row of a whole-run table and compares the run with what the row states. Check joins
 * the row's dialogue and its own texts into the expected line bytes and output, plays the row's
 * setup, then compares ending, bytes, times, commands and the ring's record in turn. Its
 * expectations are non-fatal, so later comparisons still run after one has failed. The
 * parameterized test hands each row to Check, and RowName turns the row's name into one the test
 * framework accepts.
 */
#include "harness/scenario_check.h"

#include <cctype>

#include "harness/scenario_dialogue.h"
#include "harness/virtual_run.h"

namespace Scenario {

::testing::AssertionResult Same(const std::string& Actual, const std::string& Expected) {
    if (Actual == Expected) return ::testing::AssertionSuccess();
    size_t At = 0;
    while (At < Actual.size() && At < Expected.size() && Actual[At] == Expected[At]) ++At;
    // Shows up to 80 agreeing bytes before the difference: with At at 200, both texts are cut from
    // byte 120, 160 bytes long.
    const size_t From = At > 80 ? At - 80 : 0;
    return ::testing::AssertionFailure()
           << "lengths " << Actual.size() << " and " << Expected.size() << ", first difference at byte " << At
           << "\n   got: " << TestSupport::Visible(Actual.substr(std::min(From, Actual.size()), 160))
           << "\nwanted: " << TestSupport::Visible(Expected.substr(std::min(From, Expected.size()), 160));
}

Outcome Check(const Case& C) {
    SCOPED_TRACE(C.Name);
    Dialogue D;
    if (C.Talk) C.Talk(D);
    const std::string Line = D.Line + C.Line;
    const std::string Output = TestSupport::Banner + "\r\n\r\n" + D.Heard + C.Output;
    // Zero means no bound, so the allowance per byte is added only to a bound the row sets. It
    // covers the dialogue's bytes too: 1000 with 10 for each of 5 bytes gives 1050.
    const Time AtMost = C.AtMost ? C.AtMost + static_cast<Time>(Line.size()) * C.PerByteSent : 0;
    Setup Given = C.Given;
    // A run that hangs fails soon after its bound instead of at the week's end.
    if (AtMost && !Given.Limit) Given.Limit = AtMost + 10 * VirtualPc::Second;

    Outcome O = Play(Given);
    const VirtualPc::RunResult& R = O.Run;
    EXPECT_EQ(R.How, VirtualPc::RunResult::Ending::Exited) << R.Failure;
    EXPECT_TRUE(O.HistoryKept) << "the far side's history never came back from the run";
    EXPECT_TRUE(O.Ring.has_value()) << "the receive ring's record never came back from the run";
    EXPECT_EQ(R.ExitCode, C.ExitCode);
    EXPECT_TRUE(Same(R.LineOut.Bytes, Line)) << "on the line";
    EXPECT_TRUE(Same(R.Output.Bytes, Output)) << "on standard output";
    if (!C.EndsWith.empty()) {
        const std::string& Out = R.Output.Bytes;
        const std::string& Last = C.EndsWith;
        // The size test comes first because the subtraction would wrap round when the output is
        // shorter than the ending.
        EXPECT_TRUE(Out.size() >= Last.size() && Out.compare(Out.size() - Last.size(), Last.size(), Last) == 0)
            << "the output ends with " << TestSupport::Visible(Out.substr(Out.size() > 120 ? Out.size() - 120 : 0));
    }
    EXPECT_EQ(O.ModemLines, C.ModemLines);
    if (C.AtLeast) {
        EXPECT_GE(R.EndTime, C.AtLeast);
    }
    if (AtMost) {
        EXPECT_LE(R.EndTime, AtMost);
    }
    // Script times run from the outdial modem's answer to the end of the run, so the time spent
    // dialing is not in them.
    if (C.ScriptAtLeast || C.ScriptAtMost) {
        const Time Answer = TimeOf(O, Sim::Events::OutdialAnswer);
        EXPECT_GE(Answer, 0) << "the outdial modem never answered";
        if (C.ScriptAtLeast) {
            EXPECT_GE(R.EndTime - Answer, C.ScriptAtLeast);
        }
        if (C.ScriptAtMost) {
            EXPECT_LE(R.EndTime - Answer, C.ScriptAtMost);
        }
    }
    for (const Gap& G : C.Gaps) {
        SCOPED_TRACE("from " + G.After + " to " + TestSupport::Visible(G.Sent));
        const Time From = TimeOf(O, G.After, G.Occurrence);
        EXPECT_GE(From, 0) << "the far side never saw it";
        if (From < 0) continue;
        const std::string& Sent = R.LineOut.Bytes;
        // Finds the first copy of the text whose first byte left at or after From; an equal text
        // sent earlier is passed over. The gap is measured to that first byte.
        size_t At = 0;
        while (At < Sent.size() && (R.LineOut.Times[At] < From || Sent.compare(At, G.Sent.size(), G.Sent) != 0)) ++At;
        EXPECT_LT(At, Sent.size()) << "never sent after it";
        if (At == Sent.size()) continue;
        EXPECT_GE(R.LineOut.Times[At] - From, G.AtLeast);
        EXPECT_LE(R.LineOut.Times[At] - From, G.AtMost);
    }
    // A separate flag asks for this comparison, so an empty list can state that no command ran.
    if (C.CheckCommands) {
        std::vector<std::pair<std::string, std::string>> Commands;
        for (const VirtualPc::CommandRun& Run : R.Commands) Commands.push_back({Run.Program, Run.Tail});
        EXPECT_EQ(Commands, C.Commands);
    }
    if (C.RxOverflow && O.Ring) {
        EXPECT_EQ(O.Ring->Overflow, *C.RxOverflow);
    }
    if (C.RxMaxCount >= 0 && O.Ring) {
        EXPECT_EQ(O.Ring->MaxCount, C.RxMaxCount);
    }
    return O;
}

std::string RowName(const ::testing::TestParamInfo<Case>& Info) {
    std::string Name;
    for (const char Ch : Info.param.Name) {
        // The cast is needed because isalnum is undefined for negative char values. A name such as
        // "2400, busy!" becomes "2400_busy": the comma and space share one underscore, and the
        // trailing one is removed.
        if (std::isalnum(static_cast<unsigned char>(Ch)))
            Name += Ch;
        else if (!Name.empty() && Name.back() != '_')
            Name += '_';
    }
    while (!Name.empty() && Name.back() == '_') Name.pop_back();
    return Name.empty() ? "row_" + std::to_string(Info.index) : Name;
}

TEST_P(ScenarioRow, Plays) { Check(GetParam()); }

}  // namespace Scenario
