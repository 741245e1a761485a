// The example scripts play to their end against the far side's models, so
// an example in the repository is never one that fails.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/scenario.h"
#include "harness/scenario_dialogue.h"
#include "harness/virtual_run.h"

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

// The scripts for a telnet board behind pcpsim's phonebook: without the
// phonebook their number reaches the built-in board, which asks the same.
TEST(Examples, TelnetBoardScriptsPlayToTheirEnd) {
    for (const char* File : {"TELNET.SCR", "telnet.scr"}) {
        SCOPED_TRACE(File);
        Scenario::Setup S;
        S.Script = ReadExample(File);
        ASSERT_FALSE(S.Script.empty());
        const Scenario::Outcome O = Scenario::Play(S);
        EXPECT_EQ(O.Run.ExitCode, 0) << O.Run.Failure;
        EXPECT_EQ(Scenario::Count(O, Sim::Events::BoardAnswered), 1);
        const std::string& Out = O.Run.Output.Bytes;
        EXPECT_NE(Out.find("No new messages."), std::string::npos) << TestSupport::Visible(Out);
        // The blank after the last "Command?" is still in the ring at Q:.
        EXPECT_TRUE(Out.ends_with("Command?" + Scenario::Quitting)) << TestSupport::Visible(Out);
        // CR LF line ends throughout, as the format asks.
        for (size_t At = S.Script.find('\n'); At != std::string::npos; At = S.Script.find('\n', At + 1))
            EXPECT_TRUE(At > 0 && S.Script[At - 1] == '\r') << "a bare LF at " << At;
    }
}

// The other examples, each played to its end: the commands it runs, how the
// call ends and the board's texts it was there for.
TEST(Examples, EveryExamplePlaysToItsEnd) {
    const std::string Comspec = "C:\\COMMAND.COM";
    struct Case {
        const char* File;
        std::string Command;                            // the tail the interpreter is given
        int Goodbyes;                                   // the board's goodbyes
        std::vector<std::string> Seen;                  // in the output, in this order
        std::string Ending;                             // the output's last bytes
        std::vector<std::pair<bool, bool>> ModemLines;  // DTR and RTS after each change
    };
    const Case Cases[] = {
        {"demo.scr",
         "/C echo Ringmate ran a command while the call stayed up",
         0,
         {"Name? ", "Password? ", "No new messages.", "Command? "},
         "Command? " + Scenario::Quitting,
         {Scenario::Up, Scenario::Down}},
        {"files.scr",
         "/C echo Looked at the file area >> RINGMATE.LOG",
         1,
         {"Name? ", "Password? ", "No files yet.", "Goodbye!", "NO CARRIER"},
         "NO CARRIER\r\n",
         {Scenario::Up}},
        {"night.scr",
         "/C echo Night pick-up done >> RINGMATE.LOG",
         1,
         {"Name? ", "Password? ", "No new messages.", "Goodbye!"},
         // The modem hangs up on DTR without a word; the rest of the board's
         // line waited in the ring through the hang-up.
         "Goodbye!" + Scenario::HangingUp + "\r\n",
         {Scenario::Up, Scenario::Down}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.File);
        Scenario::Setup S;
        S.Script = ReadExample(C.File);
        ASSERT_FALSE(S.Script.empty());
        S.Env = {{"COMSPEC", Comspec}};
        const Scenario::Outcome O = Scenario::Play(S);
        EXPECT_EQ(O.Run.How, VirtualPc::RunResult::Ending::Exited) << O.Run.Failure;
        EXPECT_EQ(O.Run.ExitCode, 0);
        ASSERT_EQ(O.Run.Commands.size(), 1u);
        EXPECT_EQ(O.Run.Commands[0].Program, Comspec);
        EXPECT_EQ(O.Run.Commands[0].Tail, C.Command);
        EXPECT_EQ(Scenario::Count(O, Sim::Events::BoardAnswered), 1);
        EXPECT_EQ(Scenario::Count(O, Sim::Events::BoardGoodbye), C.Goodbyes);
        const std::string& Out = O.Run.Output.Bytes;
        size_t From = 0;
        for (const std::string& Text : C.Seen) {
            const size_t At = Out.find(Text, From);
            EXPECT_NE(At, std::string::npos) << TestSupport::Visible(Text) << " in " << TestSupport::Visible(Out);
            if (At != std::string::npos) From = At + Text.size();
        }
        EXPECT_TRUE(Out.ends_with(C.Ending)) << TestSupport::Visible(Out);
        EXPECT_EQ(O.ModemLines, C.ModemLines);
    }
}

}  // namespace
