// What the logic tells the machine it is doing, as the virtual PC records it:
// a wait line whose text did not come, a line taken as a comment, the start
// of the start-time wait. The run itself is the same with or without it.

#include <gtest/gtest.h>

#include "harness/scenario.h"
#include "harness/virtual_run.h"

namespace {

using Platform::Activity;
using VirtualPc::Second;
using VirtualPc::Time;

struct Told {
    Activity What;
    uint16_t Line;
    int16_t Value;
    std::string Text;
    bool operator==(const Told&) const = default;
};

// What the script runner told: the header's connect command, told as the
// header is read, has a test of its own.
std::vector<Told> WhatWasTold(const VirtualPc::RunResult& R) {
    std::vector<Told> Out;
    for (const VirtualPc::ActivityNote& A : R.Activities)
        if (A.What != Activity::ConnectCommand) Out.push_back({A.What, A.Line, A.Value, A.Text});
    return Out;
}

// Each line's number in the file: the header is lines 1 to 6.
TEST(Activity, TheScriptRunnerTellsOfTimedOutWaitsAndComments) {
    struct Case {
        std::string Name;
        std::string Lines;
        std::vector<Told> Expected;
    };
    const Case Cases[] = {
        {"a wait that is met tells nothing; one that times out does, with its seconds",
         "W:30:Name?\r\nW:3:NEVER\r\nQ:\r\n",
         {{Activity::WaitTimedOut, 8, 3, "W:3:NEVER"}}},
        {"a text in the wrong case times out like any other", "w:5:name?\r\nQ:\r\n",
         {{Activity::WaitTimedOut, 7, 5, "w:5:name?"}}},
        {"every comment, and every wait line that cannot be read, in file order",
         "; log in\r\nW:abc:x\r\nW:99999:y\r\nW:5\r\nX:hello\r\n S:indented\r\n\r\nQ:\r\nW:1:after the quit\r\n",
         {{Activity::Comment, 7, 0, "; log in"},
          {Activity::Comment, 8, 0, "W:abc:x"},
          {Activity::Comment, 9, 0, "W:99999:y"},
          {Activity::Comment, 10, 0, "W:5"},
          {Activity::Comment, 11, 0, "X:hello"},
          {Activity::Comment, 12, 0, " S:indented"},
          {Activity::Comment, 13, 0, ""}}},
        {"sends, hang-ups and commands tell nothing", "S:GUEST\r\nH:\r\nD:echo hi\r\n", {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Scenario::Setup S;
        S.Script = Scenario::Header() + C.Lines;
        S.Env = {{"COMSPEC", "/bin/sh"}};
        const Scenario::Outcome O = Scenario::Play(S);
        EXPECT_EQ(O.Run.How, VirtualPc::RunResult::Ending::Exited) << O.Run.Failure;
        EXPECT_EQ(O.Run.ExitCode, 0);
        const std::vector<Told> Got = WhatWasTold(O.Run);
        EXPECT_EQ(Got.size(), C.Expected.size());
        for (size_t I = 0; I < Got.size() && I < C.Expected.size(); ++I) {
            EXPECT_EQ(Got[I].What, C.Expected[I].What) << I;
            EXPECT_EQ(Got[I].Line, C.Expected[I].Line) << I;
            EXPECT_EQ(Got[I].Value, C.Expected[I].Value) << I;
            EXPECT_EQ(Got[I].Text, C.Expected[I].Text) << I;
        }
    }
}

// The connect command, as it will be sent (cut to the 80 bytes the header
// keeps), is told once the header is read and before a byte of it goes out,
// so a record of the line can hide the password in it.
TEST(Activity, TheConnectCommandIsToldBeforeItIsSent) {
    for (const std::string& Connect : {Scenario::PcpConnect, "C D/NYNYC/2400,USER," + std::string(90, 'P')}) {
        SCOPED_TRACE(Connect);
        Scenario::Setup S;
        S.Script = "1\r\n2400\r\n" + Scenario::ModemInit + "\r\n" + Scenario::LocalDial + "\r\n" + Connect + "\r\n" +
                   Scenario::RemotePhone + "\r\nQ:\r\n";
        const Scenario::Outcome O = Scenario::Play(S);
        EXPECT_EQ(O.Run.ExitCode, 0) << O.Run.Failure;
        ASSERT_FALSE(O.Run.Activities.empty());
        const VirtualPc::ActivityNote& A = O.Run.Activities[0];
        EXPECT_EQ(A.What, Activity::ConnectCommand);
        EXPECT_EQ(A.Text, Connect.substr(0, 80));
        EXPECT_EQ(A.Line, 0);
        const size_t Sent = O.Run.LineOut.Bytes.find("C D/");
        ASSERT_NE(Sent, std::string::npos);
        EXPECT_LT(A.At, O.Run.LineOut.Times[Sent]);
        for (size_t I = 1; I < O.Run.Activities.size(); ++I)
            EXPECT_NE(O.Run.Activities[I].What, Activity::ConnectCommand) << "told twice";
    }
}

// The record comes as the wait ends, not at the end of the run: the wait of
// 3 seconds for a text that never comes is told of 3 to 4 seconds after the
// wait for the name ended, before the next line sends.
TEST(Activity, ATimedOutWaitIsToldAsItEnds) {
    Scenario::Setup S;
    S.Script = Scenario::Header() + "W:30:Name?\r\nW:3:NEVER\r\nS:GUEST\r\n";
    const Scenario::Outcome O = Scenario::Play(S);
    ASSERT_EQ(O.Run.Activities.size(), 2u);
    EXPECT_EQ(O.Run.Activities[0].What, Activity::ConnectCommand);
    ASSERT_EQ(O.Run.Activities[1].What, Activity::WaitTimedOut);
    const Time ToldAt = O.Run.Activities[1].At;
    const std::string& Heard = O.Run.LineIn.Bytes;
    const size_t Name = Heard.find("Name?");
    ASSERT_NE(Name, std::string::npos);
    const Time NameAt = O.Run.LineIn.Times[Name + 4];
    EXPECT_GT(ToldAt, NameAt + 3 * Second);
    EXPECT_LE(ToldAt, NameAt + 4 * Second + Second / 10);
    const size_t Guest = O.Run.LineOut.Bytes.rfind("GUEST");
    ASSERT_NE(Guest, std::string::npos);
    EXPECT_LT(ToldAt, O.Run.LineOut.Times[Guest]);
}

// The start-time wait tells the minute of the day it waits for before its
// line is written, the start time as typed with it; the wait is the same.
TEST(Activity, TheStartTimeWaitTellsItsMinuteOfTheDay) {
    struct Case {
        std::string StartTime;
        int16_t Minute;
    };
    for (const Case& C : {Case{"0830", 510}, Case{"2500", 1500}, Case{"2400", 1440}, Case{"830", 4980},
                          Case{"0090", 90}, Case{"-100", -60}, Case{"1230abc", 750}}) {
        SCOPED_TRACE(C.StartTime);
        VirtualPc::Machine M;
        M.SetTimeOfDay(12, 31);
        M.SetArgs({"MISSING.SCR", C.StartTime});
        M.PressBreakAt(10 * Second);
        const VirtualPc::RunResult R = TestSupport::RunChecked(M);
        EXPECT_EQ(R.ExitCode, 0);
        ASSERT_EQ(R.Activities.size(), 1u);
        EXPECT_EQ(R.Activities[0].What, Activity::StartTimeWait);
        EXPECT_EQ(R.Activities[0].Line, 0);
        EXPECT_EQ(R.Activities[0].Value, C.Minute);
        EXPECT_EQ(R.Activities[0].Text, C.StartTime);
        const size_t Waiting = R.Output.Bytes.find("Waiting for");
        ASSERT_NE(Waiting, std::string::npos);
        EXPECT_LE(R.Activities[0].At, R.Output.Times[Waiting]);
    }
    // A start time that fails to parse ends before any wait: nothing to tell.
    VirtualPc::Machine M;
    M.SetArgs({"MISSING.SCR", "08"});
    EXPECT_TRUE(TestSupport::RunChecked(M).Activities.empty());
}

}  // namespace
