// Whole runs of the program against the far side's models, in virtual time:
// a script file, a configuration of the far side, what the user does and
// when, and everything the run did, for a scenario table to compare.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/virtual/machine.h"
#include "sim/far_side.h"

namespace Scenario {

using VirtualPc::Time;

// A key or a Ctrl-Break, pressed Delay after the Occurrence-th time the far
// side reports the event After (from the start of the run when After is
// empty).
struct Action {
    enum class Kind { Key, Break };
    std::string After;
    int Occurrence = 1;
    Time Delay = 0;
    Kind What = Kind::Key;
    uint16_t Key = VirtualPc::KeyEsc;
};

Action PressEsc(std::string After, int Occurrence = 1, Time Delay = 0);
Action PressBreak(std::string After, int Occurrence = 1, Time Delay = 0);

struct Setup {
    std::string Script;  // the whole file, header first
    int64_t FailAt = -1;  // reading the file fails after this many bytes (-1: never)
    Sim::FarSideConfig Peer;
    std::vector<Action> Actions;
    std::vector<std::pair<std::string, std::string>> Env;
    uint16_t CommandResult = 0;
    Time CommandDuration = 0;
    int StartHour = 12, StartMinute = 0;
    Time Limit = 0;  // virtual time after which a run counts as hung (0: the machine's own)
};

struct Outcome {
    VirtualPc::RunResult Run;
    // The far side's, in order; HistoryKept is false when it never came back
    // from the run's process.
    std::vector<Sim::Event> History;
    bool HistoryKept = false;
    // DTR and RTS after each change, as "up"/"down" pairs.
    std::vector<std::pair<bool, bool>> ModemLines;
    // The receive ring's record as the process ended; empty when it never
    // came back.
    std::optional<VirtualPc::RingRecord> Ring;
};

Outcome Play(const Setup& S);

// How long the program took to send Sent after the Occurrence-th far-side
// event After: for the pauses and waits whose only effect is time.
struct Gap {
    std::string After;
    int Occurrence;
    std::string Sent;
    Time AtLeast, AtMost;
};

struct Dialogue;

// One row of a scenario table: what is given and everything that must come
// of it. Every table of whole runs is made of these, and one checker plays
// them.
struct Case {
    Case() = default;
    Case(std::string CaseName, Setup CaseGiven, std::string CaseLine, std::string CaseOutput,
         std::vector<std::pair<bool, bool>> CaseModemLines, int CaseExitCode)
        : Name(std::move(CaseName)),
          Given(std::move(CaseGiven)),
          Line(std::move(CaseLine)),
          Output(std::move(CaseOutput)),
          ModemLines(std::move(CaseModemLines)),
          ExitCode(CaseExitCode) {}

    std::string Name;
    Setup Given;
    std::string Line;    // the bytes the program put on the line, in order
    std::string Output;  // standard output after the banner and its empty line
    std::vector<std::pair<bool, bool>> ModemLines;  // DTR and RTS after each change
    int ExitCode = 0;
    // Bounds on the run's virtual length where it matters (0: not checked).
    Time AtLeast = 0, AtMost = 0;
    // Bounds on the time from the outdial modem's answer to the end of the
    // run: the script's own time (0: not checked).
    Time ScriptAtLeast = 0, ScriptAtMost = 0;
    std::vector<Gap> Gaps;
    // The commands run, as program and tail.
    std::vector<std::pair<std::string, std::string>> Commands;
    bool CheckCommands = true;  // false: whatever commands ran are not asserted

    // The dialogue up to where the run stopped listening, built when the row
    // is played: what it sends goes before Line, what it hears before Output.
    std::function<void(Dialogue&)> Talk;
    // The last bytes on standard output (empty: not checked on their own).
    std::string EndsWith;
    // AtMost grows by this for every byte the row expects on the line: the
    // line time of what the program sends. With AtMost set, a run still going
    // 10 s past the bound counts as hung.
    Time PerByteSent = 0;
    // The receive ring's record as the process ended (unset: not checked;
    // RxMaxCount -1: not checked).
    std::optional<bool> RxOverflow;
    int RxMaxCount = -1;
};

// The rows, one function a part of the program.
std::vector<Case> DialScenarios();
std::vector<Case> ScriptScenarios();

// DTR and RTS, both raised or both dropped.
inline constexpr std::pair<bool, bool> Up{true, true};
inline constexpr std::pair<bool, bool> Down{false, false};

// The header used unless a scenario needs another: COM1 at 2400.
inline const std::string ModemInit = "ATZ";
inline const std::string LocalDial = "ATDT5551234";
inline const std::string PcpConnect = "C D/NYNYC/2400,USER,SECRET";
inline const std::string RemotePhone = "5551212";
std::string Header(const std::string& Port = "1", const std::string& Baud = "2400");

// Counts the far side's events of one name.
int Count(const Outcome& O, const std::string& What);
// The time of the Occurrence-th event of a name; -1 when it never came.
Time TimeOf(const Outcome& O, const std::string& What, int Occurrence = 1);

}  // namespace Scenario
