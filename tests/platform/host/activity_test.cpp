// The Linux machine's side of what the logic tells of its doing: what goes
// to the transcript, and what to standard error.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/scratch_folder.h"
#include "hosted/findings/script_findings.h"
#include "platform/host/com_ports.h"
#include "platform/host/device_check.h"
#include "platform/host/idle.h"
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

// The seam operations the machine's side uses besides its own, the
// machine's COM2 (argument 1 is the script, as the test sets it).
std::string ScriptArg;
bool Com2 = true;
void Platform::WriteStandardError(const char* Data, uint16_t Length) { StandardError.append(Data, Length); }
Base::Text Platform::ArgText(uint16_t Number) {
    return Number == 1 ? View(ScriptArg) : Base::Text{};
}
bool Host::HasCom2() { return Com2; }

namespace {

std::string Written(const TestFiles::Folder& Dir, const std::string& Name, const std::string& Bytes) {
    return Dir.Write(Name + ".scr", Bytes);
}

const std::string Header = "1\r\n2400\r\nATZ\r\nATDT5551234\r\nC D/NYNYC/2400,USER,PW9\r\n5551212\r\n";

}  // namespace

namespace {

using Platform::Activity;

TEST(HostActivity, FindingsGoToTheTranscriptAndAStartTimeThatNeverComesToStandardError) {
    const TestFiles::Folder Dir("host-activity");
    const std::string Path = Dir.In("transcript.log");
    ASSERT_EQ(setenv("RINGMATE_TRANSCRIPT", Path.c_str(), 1), 0);
    Host::Transcript::Open(0, nullptr);
    ASSERT_TRUE(Host::Transcript::On());
    // A script with nothing to say, read at once with the start time.
    ScriptArg = Written(Dir, "clean", Header + "W:30:Name?\r\nQ:\r\n");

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
}

}  // namespace

namespace {

// With a start time the script is read at once, before the wait: standard
// error says what the run will find when the time comes, and nothing of a
// script that is fine or of a file that is no plain file.
TEST(HostActivity, AStartTimeReadsTheScriptAtOnce) {
    unsetenv("RINGMATE_TRANSCRIPT");
    const std::string Again =
        "ringmate: the script is read again when the start time comes: a file mended meanwhile is the one the run "
        "takes\n";
    const TestFiles::Folder Dir("host-activity");
    const std::string Missing = Dir.In("none.scr");
    const std::string Fifo = Dir.In("fifo.scr");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const std::string BadPort = Written(Dir, "bad-port", "5" + Header.substr(1));
    const std::string LfEnds = Written(Dir, "lf", "1\n2400\nATZ\n");
    const std::string Colonless = Written(Dir, "colonless", Header + "S GUEST\r\n");
    const std::string Two = Written(Dir, "com2", "2" + Header.substr(1));
    struct Case {
        std::string Name, Script;
        bool HasCom2;
        std::string Error;
    };
    const Case Cases[] = {
        {"a missing file", Missing, true,
         "ringmate: the script " + Missing +
             " cannot be opened: No such file or directory; when the start time comes the run stops with "
             "\"ERROR opening Script file !\" (exit 2), unless it is there by then\n"},
        {"a clean script", Written(Dir, "clean2", Header + "S:GUEST\r\n"), true, ""},
        {"a header the run refuses", BadPort, true,
         "ringmate: " + BadPort +
             ":1: the port number \"5\" is not 1, 2, 3 or 4; Ringmate stops with \"ERROR in port number !\"\n" +
             Again},
        // The line ends' advice before the finding that shows the file as
        // one line.
        {"LF line ends", LfEnds, true,
         "ringmate: " + LfEnds + ":1: " + Findings::LineEndAdvice + "\nringmate: " + LfEnds +
             ":1: the port number \"1\\x0a2400\\x0aATZ\\x0a\" is not 1, 2, 3 or 4; Ringmate stops with \"ERROR in "
             "port number !\"\nringmate: " + LfEnds +
             ":2: the line speed \"\" is not a multiple of 1200 from 1200 to 64800; Ringmate stops with \"ERROR in "
             "baud rate !\"\n" + Again},
        {"the findings of pcpsim check", Colonless, true,
         "ringmate: " + Colonless + ":7: looks like S: without its colon; it is a comment\n" + Again},
        {"a port 2 without COM2", Two, false,
         "ringmate: " + Two + ":1: COM2 is not configured (RINGMATE_COM2); as on DOS, the call uses COM1\n" + Again},
        {"a port 2 with COM2", Two, true, ""},
        {"a FIFO is not waited on", Fifo, true, ""},
        {"nor is a device read without end", "/dev/zero", true, ""},
    };
    // The ports' devices can be opened: what the preview says of them is in
    // the test below.
    setenv("RINGMATE_COM1", "/dev/null", 1);
    setenv("RINGMATE_COM2", "/dev/null", 1);
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        StandardError.clear();
        ScriptArg = C.Script;
        Com2 = C.HasCom2;
        Platform::NoteActivity(Activity::StartTimeWait, 0, 150, View(std::string("0230")));
        EXPECT_EQ(StandardError, C.Error);
    }
    // Only the start-time wait reads it.
    StandardError.clear();
    ScriptArg = Missing;
    Platform::NoteActivity(Activity::Comment, 9, 0, View(std::string("; a comment")));
    EXPECT_EQ(StandardError, "");
    Com2 = true;
    unsetenv("RINGMATE_COM1");
    unsetenv("RINGMATE_COM2");
}

// The COM port's device, looked at before the wait without being opened.
TEST(HostActivity, BeforeTheWaitADeviceThatWillNotOpenIsNamed) {
    const std::string Dir = testing::TempDir() + "device-check";
    mkdir(Dir.c_str(), 0700);
    const std::string Plain = Dir + "/plain", Missing = Dir + "/missing", Socket = Dir + "/socket";
    std::ofstream(Plain) << "x";
    const int S = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un A{};
    A.sun_family = AF_UNIX;
    std::snprintf(A.sun_path, sizeof A.sun_path, "%s", Socket.c_str());
    ASSERT_EQ(bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
    struct Case {
        std::string Name;
        std::string Problem;
    };
    const Case Cases[] = {
        {Missing, "No such file or directory"},
        {Plain, "it is not a terminal or a socket"},
        {Dir, "it is not a terminal or a socket"},
        {Plain + ",local", "it is not a terminal or a socket"},
        {"/dev/null", ""},
        {"/dev/null,local", ""},
        {Socket, ""},
        // Known only once it is reached, which the check does not do.
        {"rfc2217://127.0.0.1:1", ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Host::DeviceProblem(C.Name), C.Problem);
    }
    // A device its user may not open (root may open anything).
    struct stat Mem {};
    if (geteuid() != 0 && stat("/dev/mem", &Mem) == 0 && access("/dev/mem", R_OK | W_OK) != 0) {
        EXPECT_EQ(Host::DeviceProblem("/dev/mem"), "Permission denied");
    }
    // Said on standard error with the header's port, as the driver takes it.
    setenv("RINGMATE_COM1", Missing.c_str(), 1);
    StandardError.clear();
    Com2 = false;
    Host::PreviewDevice("2\r\n2400\r\n");
    EXPECT_EQ(StandardError, "ringmate: COM1 (" + Missing +
                                 ") cannot be opened: No such file or directory; when the start time comes the run "
                                 "stops with \"ERROR opening COM port 2\" (exit 1), unless it is mended by then\n");
    StandardError.clear();
    Host::PreviewDevice("5\r\n2400\r\n");
    EXPECT_EQ(StandardError, "");
    Com2 = true;
    unsetenv("RINGMATE_COM1");
    close(S);
    std::remove(Socket.c_str());
    std::remove(Plain.c_str());
    rmdir(Dir.c_str());
}

}  // namespace
