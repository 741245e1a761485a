// The example scripts play to their end against the far side's models, so
// an example in the repository is never one that fails.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scenario.h"
#include "scenario_dialogue.h"
#include "virtual_run.h"

namespace {

std::string ReadExample(const std::string& Name) {
    std::ifstream In(std::string(RINGMATE_SOURCE_DIR) + "/examples/" + Name, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

TEST(Examples, BoardScriptCallsLogsInAndQuits) {
    Scenario::Setup S;
    S.Script = ReadExample("BOARD.SCR");
    ASSERT_FALSE(S.Script.empty());
    const Scenario::Outcome O = Scenario::Play(S);
    EXPECT_EQ(O.Run.ExitCode, 0);
    EXPECT_EQ(Scenario::Count(O, Sim::Events::BoardGoodbye), 1);
    const std::string& Out = O.Run.Output.Bytes;
    EXPECT_NE(Out.find("No new messages."), std::string::npos) << TestSupport::Visible(Out);
    EXPECT_TRUE(Out.ends_with("Goodbye!" + Scenario::Quitting)) << TestSupport::Visible(Out);
    EXPECT_EQ(O.ModemLines, (std::vector<std::pair<bool, bool>>{Scenario::Up, Scenario::Down}));
}

}  // namespace
