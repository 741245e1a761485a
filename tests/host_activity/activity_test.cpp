// The Linux machine's side of what the logic tells of its doing: what goes
// to the transcript, and what to standard error.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/transcript.h"
#include "platform/platform.h"

namespace {

std::string StandardError;

Base::Text View(const std::string& S) { return {S.data(), static_cast<uint16_t>(S.size())}; }

// The transcript's finding lines, without their time stamps.
std::vector<std::string> Findings(const std::string& Path) {
    std::ifstream In(Path);
    std::vector<std::string> Out;
    for (std::string Line; std::getline(In, Line);) {
        const size_t Mark = Line.find(" ! ");
        if (Mark != std::string::npos) Out.push_back(Line.substr(Mark + 3));
    }
    return Out;
}

}  // namespace

// The one seam operation the machine's side uses besides its own, and the
// machine's Idle, told of the start-time wait's minute.
void Platform::WriteStandardError(const char* Data, uint16_t Length) { StandardError.append(Data, Length); }
namespace Host {
void StartTimeWaitBegins(int) {}
}  // namespace Host

namespace {

using Platform::Activity;

TEST(HostActivity, FindingsGoToTheTranscriptAndAStartTimeThatNeverComesToStandardError) {
    const std::string Path = testing::TempDir() + "host-activity-transcript.log";
    std::remove(Path.c_str());
    ASSERT_EQ(setenv("RINGMATE_TRANSCRIPT", Path.c_str(), 1), 0);
    Host::Transcript::Open(0, nullptr);
    ASSERT_TRUE(Host::Transcript::On());

    struct Case {
        std::string Name;
        Activity What;
        uint16_t Line;
        int16_t Value;
        std::string Text;
        std::vector<std::string> Transcript;  // the finding lines it adds
        std::string Error;
    };
    const std::string Never =
        "the start time \"2500\" never comes: hour*60+minute is 1500, and the clock shows 0 to 1439 (00:00 to "
        "23:59), so the wait lasts until Ctrl-Break (Ctrl-C on Linux)";
    const Case Cases[] = {
        {"a start time that never comes", Activity::StartTimeWait, 0, 1500, "2500", {Never}, "ringmate: " + Never + "\n"},
        {"one that comes says nothing", Activity::StartTimeWait, 0, 1439, "2359", {}, ""},
        {"nor does 0090, which is 01:30", Activity::StartTimeWait, 0, 90, "0090", {}, ""},
        {"a wait that timed out", Activity::WaitTimedOut, 9, 5, "W:5:Welcome",
         {"line 9: W: waited 5 s for \"Welcome\", which did not come; the script went on"}, ""},
        {"a wait line that cannot be read", Activity::Comment, 10, 0, "W:abc:x",
         {"line 10: W: seconds \"abc\" are not a number from 1 to 32767, so the line is a comment"}, ""},
        {"an unknown command, as it was typed", Activity::Comment, 11, 0, "x:y",
         {"line 11: \"x:\" is no command (S: W: H: D: Q:), so the line is a comment"}, ""},
        {"a plain comment is no finding", Activity::Comment, 12, 0, "; log in", {}, ""},
        {"an empty line neither", Activity::Comment, 13, 0, "", {}, ""},
        {"the connect command is no finding", Activity::ConnectCommand, 0, 0, "C D/NYNYC/2400,USER,PW9", {}, ""},
    };
    std::vector<std::string> Expected;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        StandardError.clear();
        Platform::NoteActivity(C.What, C.Line, C.Value, View(C.Text));
        Host::Transcript::Flush();
        Expected.insert(Expected.end(), C.Transcript.begin(), C.Transcript.end());
        EXPECT_EQ(Findings(Path), Expected);
        EXPECT_EQ(StandardError, C.Error);
    }
    // Told the connect command above, the transcript shows its password
    // nowhere, whichever way the bytes go.
    Host::Transcript::Sent("C D/NYNYC/2400,USER,PW9\r");
    Host::Transcript::Received("PW9\r\n");
    Host::Transcript::Flush();
    std::ifstream In(Path);
    std::stringstream All;
    All << In.rdbuf();
    EXPECT_NE(All.str().find(" > C D/NYNYC/2400,USER,<hidden><CR>\n"), std::string::npos) << All.str();
    EXPECT_NE(All.str().find(" < <hidden><CR><LF>\n"), std::string::npos) << All.str();
    EXPECT_EQ(All.str().find("PW9"), std::string::npos) << All.str();
    std::remove(Path.c_str());
}

}  // namespace
