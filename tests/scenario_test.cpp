// The whole-run scenario tables: each row a script, a far side and the
// user's actions, and everything the run must do with them.

#include <gtest/gtest.h>

#include "scenario.h"
#include "virtual_run.h"

namespace Scenario {

// Plays one row and compares the whole run with it: ending, exit code, bytes on the line, screen,
// modem lines, times and commands run. The checks are EXPECTs, so one mismatch does not hide the
// next, and the outcome is returned for a test that wants to look further. A time bound of zero
// means the row sets none.
Outcome Check(const Case& C) {
    SCOPED_TRACE(C.Name);
    Outcome O = Play(C.Given);
    const VirtualPc::RunResult& R = O.Run;
    EXPECT_EQ(R.How, VirtualPc::RunResult::Ending::Exited) << R.Failure;
    EXPECT_EQ(R.ExitCode, C.ExitCode);
    EXPECT_EQ(TestSupport::Visible(R.LineOut.Bytes), TestSupport::Visible(C.Line));
    EXPECT_EQ(TestSupport::Visible(R.Output.Bytes),
              TestSupport::Visible(TestSupport::Banner + "\r\n\r\n" + C.Output));
    EXPECT_EQ(O.ModemLines, C.ModemLines);
    if (C.AtLeast) {
        EXPECT_GE(R.EndTime, C.AtLeast);
    }
    if (C.AtMost) {
        EXPECT_LE(R.EndTime, C.AtMost);
    }
    // These bounds count from the outdial modem's answer, so the time spent dialling does not blur
    // how long the script took.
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
        const std::string& Line = R.LineOut.Bytes;
        // Finds the first place at or after From where the line carries G.Sent. The same text sent
        // earlier, such as a connect command from a previous round, is passed over by its time.
        size_t At = 0;
        while (At < Line.size() && (R.LineOut.Times[At] < From || Line.compare(At, G.Sent.size(), G.Sent) != 0)) ++At;
        EXPECT_LT(At, Line.size()) << "never sent after it";
        if (At == Line.size()) continue;
        EXPECT_GE(R.LineOut.Times[At] - From, G.AtLeast);
        EXPECT_LE(R.LineOut.Times[At] - From, G.AtMost);
    }
    std::vector<std::pair<std::string, std::string>> Commands;
    for (const VirtualPc::CommandRun& Run : R.Commands) Commands.push_back({Run.Program, Run.Tail});
    EXPECT_EQ(Commands, C.Commands);
    return O;
}


namespace {

TEST(Scenarios, DialStages) {
    for (const Case& C : DialScenarios()) Check(C);
}

TEST(Scenarios, ScriptLines) {
    for (const Case& C : ScriptScenarios()) Check(C);
}

// The quit line's message is out before the modem lines drop, so a user
// watching sees why the call ended as it ends.
TEST(Scenarios, QuitWritesItsMessageBeforeTheHangUp) {
    for (const Case& C : ScriptScenarios()) {
        // The first row with this prefix is enough; running out of rows fails the test, so
        // renaming them cannot quietly empty it.
        if (C.Name.rfind("quit:", 0) != 0) continue;
        const Outcome O = Check(C);
        // Exactly two changes, up then down, make back() the hang-up.
        ASSERT_EQ(O.Run.ModemLines.size(), 2u);
        ASSERT_FALSE(O.Run.Output.Times.empty());
        EXPECT_LT(O.Run.Output.Times.back(), O.Run.ModemLines.back().At);
        return;
    }
    FAIL() << "no quit row";
}

}  // namespace
}  // namespace Scenario
