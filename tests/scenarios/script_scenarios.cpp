// The script's lines as whole runs: each row dials through a friendly far
// side and then plays its lines against the bulletin board.

#include "harness/scenario.h"
#include "harness/scenario_dialogue.h"

namespace Scenario {

namespace {

using namespace Sim;
namespace T = Sim::Texts;
namespace E = Sim::Events;

using VirtualPc::Millisecond;
using VirtualPc::Second;

const std::string OnLine = "\r\nON LINE\r\n";
const std::string Comspec = "C:\\COMMAND.COM";

// Rows fill these fields by position, so a new field belongs at the end with a default; put
// anywhere else, it would shift the values of every row that reaches past it.
struct Row {
    std::string Name;
    std::string Script;
    // What the lines send, after the dial's own bytes.
    std::string Sent;
    // What the run shows after the outdial modem's answer.
    std::string Shown;
    // The states the modem lines must pass through, in order. {Up} means the run ends with the
    // call still up; a hang-up adds Down, and a send after that adds Up again.
    std::vector<std::pair<bool, bool>> ModemLines = {Up};
    int ExitCode = 0;
    FarSideConfig Peer = {};
    std::vector<Action> Actions = {};
};

// Turns a row into a full case by putting the dial in front of it. Through(D) plays the friendly
// dial into D, which then supplies the bytes sent and heard before the row's own, so a row states
// only what its lines add.
Case Make(const Row& R) {
    Dialogue D;
    Through(D);
    Case C;
    C.Name = R.Name;
    C.Given.Script = Header() + R.Script;
    C.Given.Peer = R.Peer;
    C.Given.Actions = R.Actions;
    C.Line = D.Line + R.Sent;
    // The dial's part stops right after "ANSWER TONE", so the line end and "ON LINE" that follow
    // belong to the row. This is why most rows begin with OnLine, why a script whose only wait is
    // skipped shows nothing, and why an empty wait text shows just "\r\nO": it passes over CR and
    // LF and ends at the O.
    C.Output = D.HeardUpTo("ANSWER TONE") + R.Shown;
    C.ModemLines = R.ModemLines;
    C.ExitCode = R.ExitCode;
    return C;
}

// Choose a time that falls inside the pause or wait under test: 3 seconds lands within W:5, while
// 500 ms lands within the pause after a send.
FarSideConfig CarrierFor(Time After) {
    FarSideConfig C;
    C.Board.DropCarrierAfter = After;
    return C;
}

const std::string Welcome(T::BoardWelcome);
const std::string Password(T::BoardPassword);
const std::string Menu(T::BoardMenu);

// What the board has said by the time a wait for its menu ends.
std::string UpTo(const std::string& Heard, const std::string& Word) {
    // Keeps everything through the first occurrence of Word: with "ab Name? cd" and "Name?", find
    // gives 3, plus 5 is 8, and "ab Name?" is left. Word must occur in Heard, since npos plus a
    // length wraps round to a small count and the expected text would be a meaningless few bytes.
    return Heard.substr(0, Heard.find(Word) + Word.size());
}

}  // namespace

// The rows are built from strings at namespace scope, which are set up at program start in an
// order C++ does not fix between files. Call this once start-up is over, not from another file's
// global initializer.
std::vector<Case> ScriptScenarios() {
    std::vector<Case> Rows;
    const std::string ToName = OnLine + UpTo(Welcome, "Name?");

    // ---- Sends and comments ----------------------------------------------
    for (const Row& R : std::initializer_list<Row>{
             {"a send line in lower case", "s:GUEST\r\nW:10:Password?\r\n", "GUEST\r\n",
              OnLine + Welcome + UpTo(Password, "Password?")},
             {"comments: a leading blank, no colon second, one byte, an empty line, text",
              " S:NOT\r\nSX:NOT\r\nS\r\n\r\nWait:5:x\r\n; a comment\r\nS:GUEST\r\nW:10:Password?\r\n", "GUEST\r\n",
              OnLine + Welcome + UpTo(Password, "Password?")},
             {"a lone S: sends CR and LF", "S:\r\nW:10:Password?\r\n", "\r\n", OnLine + Welcome + UpTo(Password, "Password?")},
             {"a 300-byte send line keeps 253 bytes of text", "S:" + std::string(298, 'A') + "\r\nW:10:Password?\r\n",
              std::string(253, 'A') + "\r\n", OnLine + Welcome + UpTo(Password, "Password?")},
             {"a last line without a line end still runs", "S:GUEST\r\nW:10:Password?", "GUEST\r\n",
              OnLine + Welcome + UpTo(Password, "Password?")},
             {"a Ctrl-Z ends the script there", "S:GUEST\r\n\x1AS:NEVER\r\nQ:\r\n", "GUEST\r\n", OnLine},
         })
        Rows.push_back(Make(R));

    // ---- Waits ---------------------------------------------------------------
    // An accepted wait for a text that never comes lets the welcome in; a
    // skipped one ends the script at once, with nothing echoed.
    for (const Row& R : std::initializer_list<Row>{
             {"a wait for a text with a colon in it", "S:GUEST\r\nS:PW\r\nW:10:menu: [M]essages\r\n", "GUEST\r\nPW\r\n",
              OnLine + Welcome + Password + UpTo(Menu, "menu: [M]essages")},
             {"an empty wait text ends at the first byte that is no line end", "W:10:\r\n", "", "\r\nO"},
             {"a wait time with a leading blank", "W: 5:NEVER\r\n", "", OnLine + Welcome},
             {"a wait time with a plus sign", "W:+5:NEVER\r\n", "", OnLine + Welcome},
             {"a wait time in hexadecimal", "W:$A:NEVER\r\n", "", OnLine + Welcome},
             {"the longest wait time", "W:32767:Name?\r\n", "", ToName},
             {"a wait time with a trailing blank is skipped", "W:5 :NEVER\r\n", "", ""},
             {"a wait time of 0 is skipped", "W:0:NEVER\r\n", "", ""},
             {"a negative wait time is skipped", "W:-1:NEVER\r\n", "", ""},
             {"a wait time above 32767 is skipped", "W:32768:NEVER\r\n", "", ""},
             {"a wait time that is no number is skipped", "W:five:NEVER\r\n", "", ""},
             {"a wait line without a second colon is skipped", "W:5\r\n", "", ""},
             {"a wait line without a time is skipped", "W::NEVER\r\n", "", ""},
         })
        Rows.push_back(Make(R));

    // ---- Carrier -------------------------------------------------------------
    for (const Row& R : std::initializer_list<Row>{
             {"a carrier lost in a send line's pause is found by the next send", "S:GUEST\r\nS:PW\r\n", "GUEST\r\n",
              OnLine + std::string(T::LocalNoCarrier) + CarrierLostMessage, {Up, Down}, 1,
              CarrierFor(500 * Millisecond)},
             {"a carrier lost during the last line's wait is found after it", "W:5:NEVER\r\n", "",
              OnLine + Welcome + std::string(T::LocalNoCarrier) + CarrierLostMessage, {Up, Down}, 1,
              CarrierFor(3 * Second)},
         })
        Rows.push_back(Make(R));

    // ---- Hang-up, quit and the end ------------------------------------------
    {
        // No wait comes before the hang-up, so its message is shown ahead of OnLine, which appears
        // only once a later line lets the input in. The lower-case h and the text after the colon
        // must make no difference.
        Case C = Make({"a hang-up whose carrier goes at once; the next send raises DTR again", "h: now\r\nS:AFTER\r\n",
                       "AFTER\r\n", HangingUp + OnLine, {Up, Down, Up}});
        // The carrier goes 50 ms after DTR; then only the send's own pause.
        C.ScriptAtMost = 2200 * Millisecond;
        // Row has no field for time limits, so a case that needs one is made first, completed by
        // hand and added on its own.
        Rows.push_back(C);
    }
    // In the first row the wait ends at "Goodbye!", so the line end after it is shown only after
    // the hang-up message. In both Ctrl-Break rows the output still runs to "Name?", because the
    // key does not cut the wait short; only a following line brings the break message and drops
    // the modem lines.
    for (const Row& R : std::initializer_list<Row>{
             {"once hung up, neither a wait nor a send tests the carrier",
              "S:GUEST\r\nS:PW\r\nS:G\r\nW:10:Goodbye!\r\nH:\r\nW:3:NEVER\r\nS:AFTER\r\n", "GUEST\r\nPW\r\nG\r\nAFTER\r\n",
              OnLine + Welcome + Password + Menu + UpTo(std::string(T::BoardGoodbye), "Goodbye!") + HangingUp + "\r\n",
              {Up, Down, Up}},
             {"quit: the message, then the modem lines drop; nothing after it runs", "q:and the rest\r\nS:NEVER\r\n", "",
              Quitting, {Up, Down}},
             {"the end of the script leaves the modem on line", "S:GUEST\r\nW:10:Password?\r\n", "GUEST\r\n",
              OnLine + Welcome + UpTo(Password, "Password?"), {Up}},
             {"Ctrl-Break during a wait is taken before the next line", "W:10:Name?\r\nS:NEVER\r\n", "",
              ToName + BreakMessage, {Up, Down}, 0, {}, {PressBreak(E::BoardAnswered, 1, 1 * Second)}},
             {"Ctrl-Break during the last line's wait: the end of the script comes first", "W:10:Name?\r\n", "", ToName,
              {Up}, 0, {}, {PressBreak(E::BoardAnswered, 1, 1 * Second)}},
         })
        Rows.push_back(Make(R));

    {
        // A modem that keeps its call when DTR drops: the hang-up gives up
        // after more than 15 steps of the clock, at most 16.
        FarSideConfig Stays;
        Stays.Local.HangsUpOnDtr = false;
        Case C = Make({"a hang-up whose carrier stays ends after 16 seconds; the end leaves DTR down", "H:\r\n", "",
                       HangingUp, {Up, Down}, 0, Stays});
        // The hang-up can begin anywhere within a clock second, so its first step may come almost
        // at once: 16 steps take between 15 and 16 seconds. The upper limit leaves 100 ms over.
        C.ScriptAtLeast = 15 * Second;
        C.ScriptAtMost = 16100 * Millisecond;
        // push_back copies the case, so the changes below make a second row and leave this one as
        // it is.
        Rows.push_back(C);
        // The same hang-up begun seconds before midnight waits as long.
        C.Name = "a hang-up across midnight waits as long";
        // The wait moves the hang-up from the end of the dial to just before midnight. It depends
        // on the start time and on how long the dial takes; change either and the row could pass
        // without crossing midnight.
        C.Given.Script = Header() + "W:55:NEVER\r\nH:\r\n";
        C.Given.StartHour = 23;
        C.Given.StartMinute = 58;
        // Only the output is taken from this nameless case. It differs from the row above because
        // the long wait lets the welcome in before the hang-up.
        C.Output = Make({"", "", "", OnLine + Welcome + HangingUp}).Output;
        C.ScriptAtLeast = (55 + 15) * Second;
        // The wait ends after 55 to 56 seconds and the hang-up after 15 to 16 more, so the whole
        // lies between 70 and 72 seconds, with 200 ms over.
        C.ScriptAtMost = (56 + 16) * Second + 200 * Millisecond;
        Rows.push_back(C);
    }

    // ---- DOS commands --------------------------------------------------------
    {
        Case C = Make({"a DOS command through COMSPEC; the ring fills meanwhile", "D:DIR /W\r\nW:10:Name?\r\n", "", ToName});
        C.Given.Env = {{"COMSPEC", Comspec}};
        C.Given.CommandDuration = 5 * Second;
        // The program and its arguments: the text after "D:" is passed on unchanged behind "/C ".
        C.Commands = {{Comspec, "/C DIR /W"}};
        Rows.push_back(C);
    }
    {
        // The system's own handler has Ctrl-Break while the command runs.
        Case C = Make({"Ctrl-Break during a DOS command is the command's, not the script's", "D:DIR\r\nW:10:Name?\r\n",
                       "", ToName, {Up}, 0, {}, {PressBreak(E::BoardAnswered, 1, 3 * Second)}});
        C.Given.Env = {{"COMSPEC", Comspec}};
        // The command must outlast the key press at 3 seconds; a shorter one could leave the press
        // to the wait, which is another row's subject.
        C.Given.CommandDuration = 5 * Second;
        C.Commands = {{Comspec, "/C DIR"}};
        Rows.push_back(C);
    }
    {
        Case C = Make({"a DOS command without COMSPEC: the error, then the next line", "D:DIR\r\nS:GUEST\r\n", "GUEST\r\n",
                       OnLine + DosExecError + Welcome});
        // The start is still attempted, with an empty program name, and the error comes from that
        // attempt.
        C.Commands = {{"", "/C DIR"}};
        Rows.push_back(C);
    }
    {
        Case C = Make({"a DOS command the system cannot start", "D:DIR\r\n", "", OnLine + DosExecError});
        C.Given.Env = {{"COMSPEC", Comspec}};
        C.Given.CommandResult = 8;
        // A failed start is recorded like any other, and the run still exits with 0.
        C.Commands = {{Comspec, "/C DIR"}};
        Rows.push_back(C);
    }
    {
        // Cut to what fits, it would name some other program.
        Case C = Make({"a COMSPEC too long to hold is not run", "D:DIR\r\n", "", OnLine + DosExecError});
        // 3 + 125 + 12 = 140 bytes. No Commands are set here, as a start must not even be
        // attempted.
        C.Given.Env = {{"COMSPEC", "C:\\" + std::string(125, 'D') + "\\COMMAND.COM"}};
        Rows.push_back(C);
        C.Name = "a COMSPEC of 128 bytes is run";
        // 3 + 113 + 12 = 128 bytes, which must still be run whole. Together the two rows settle
        // 128 and 140, not the lengths between.
        C.Given.Env = {{"COMSPEC", "C:\\" + std::string(113, 'D') + "\\COMMAND.COM"}};
        C.Output = Make({"", "", "", OnLine}).Output;
        C.Commands = {{C.Given.Env[0].second, "/C DIR"}};
        Rows.push_back(C);
    }
    {
        const std::string Long(200, 'x');
        Case C = Make({"a long DOS command keeps 123 bytes of it", "D:" + Long + "\r\n", "", OnLine});
        C.Given.Env = {{"COMSPEC", Comspec}};
        // The line is 202 bytes, below the 255 that the 300-byte send row shows are kept, so the
        // cut here is the command's own: "/C " and 123 bytes make 126.
        C.Commands = {{Comspec, "/C " + Long.substr(0, 123)}};
        Rows.push_back(C);
    }

    // ---- The file failing ------------------------------------------------------
    {
        Case C = Make({"a script file that fails to read ends the run as its end does", "S:GUEST\r\nS:PW\r\nQ:\r\n",
                       "GUEST\r\n", OnLine});
        // "S:GUEST\r\n" takes 9 bytes, so reading fails 3 bytes into the next line, after "S:P".
        // The broken line must not be sent, the quit is never reached, and the modem stays on line
        // with exit code 0.
        C.Given.FailAt = static_cast<int64_t>(Header().size() + 12);
        Rows.push_back(C);
    }
    return Rows;
}

}  // namespace Scenario
