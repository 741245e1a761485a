// The whole-run scenario tables: each row a script, a far side and the
// user's actions, and everything the run must do with them. Each row is a
// test of its own, named after it.

#include <gtest/gtest.h>

#include "harness/scenario.h"
#include "harness/scenario_check.h"

namespace Scenario {
namespace {

INSTANTIATE_TEST_SUITE_P(DialStages, ScenarioRow, ::testing::ValuesIn(DialScenarios()), RowName);
INSTANTIATE_TEST_SUITE_P(ScriptLines, ScenarioRow, ::testing::ValuesIn(ScriptScenarios()), RowName);

// The quit line's message is out before the modem lines drop, so a user
// watching sees why the call ended as it ends.
TEST(Scenarios, QuitWritesItsMessageBeforeTheHangUp) {
    for (const Case& C : ScriptScenarios()) {
        if (C.Name.rfind("quit:", 0) != 0) continue;
        const Outcome O = Check(C);
        ASSERT_EQ(O.Run.ModemLines.size(), 2u);
        ASSERT_FALSE(O.Run.Output.Times.empty());
        EXPECT_LT(O.Run.Output.Times.back(), O.Run.ModemLines.back().At);
        return;
    }
    FAIL() << "no quit row";
}

}  // namespace
}  // namespace Scenario
