// The virtual PC: the software PC of pcmodel with a virtual clock, scheduled
// keys and Ctrl-Break presses, captured standard output, an environment,
// script files, a stand-in for the command interpreter, and peers on the
// serial lines.
//
// Idle() jumps virtual time to the next thing that can happen (a scheduled
// key, a byte on the wire, a peer's timer, the next BIOS tick), and every
// other platform call costs a microsecond, so a run that takes an hour of
// retries ends in milliseconds and the same way every time.
//
// Run() plays one whole process in a child of the calling process: each run
// starts from the state of a fresh process, a crash or a hang in the logic
// ends that run only, and the results come back over a pipe. RunHere() plays
// it in the calling process instead, for a fuzzer, which must see the
// logic's coverage and cannot afford a fork a run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line/serial_line.h"
#include "platform/pcmodel/bios_clock.h"
#include "platform/pcmodel/pc.h"
#include "platform/pcmodel/uart8250.h"
#include "platform/platform.h"

namespace Transcript {
class Record;
}

namespace VirtualPc {

// Microseconds of virtual time since the run started.
using Time = SerialLine::Time;
using SerialLine::Microsecond;
using SerialLine::Millisecond;
using SerialLine::Second;
constexpr Time Minute = 60 * Second;
constexpr Time Hour = 60 * Minute;
constexpr Time Day = 24 * Hour;

constexpr uint32_t TicksPerDay = PcModel::TicksPerDay;

// Keys as the BIOS hands them over: scan code high, character code low.
constexpr uint16_t KeyEsc = 0x011B;
constexpr uint16_t KeyF1 = 0x3B00;
constexpr uint16_t KeyCtrlC = 0x2E03;
constexpr uint16_t KeyEnter = 0x1C0D;
// A key with character code C and a scan code that no test looks at.
constexpr uint16_t Key(char C) { return static_cast<uint8_t>(C); }

class Process;

// A peer's end of one serial line: a far end's Wire, with what a test may
// also want of it.
class Line : public SerialLine::Wire {
public:
    Time Now() const override;
    // Queues bytes behind whatever is still on the wire; each takes ten bit
    // times at the speed the program set, and reaches the UART whether or not
    // the previous one was read (an unread byte is overrun, as on a PC).
    void Send(const std::string& Bytes) override;
    void SendAt(Time At, const std::string& Bytes);
    // CTS, DSR, RI and DCD as the peer drives them, from now on.
    void SetModemInputs(const SerialLine::ModemInputs& Inputs) override;
    void SetModemInputsAt(Time At, const SerialLine::ModemInputs& Inputs);
    // The peer's OnWake runs at At.
    void WakeAt(Time At) override;
    bool Dtr() const;
    bool Rts() const;
    // Ten bit times at the line's present speed.
    Time ByteTime() const;

private:
    friend class Process;
    Line(Process* Owner, int Index) : Owner_(Owner), Index_(Index) {}
    Process* Owner_;
    int Index_;
};

// Whatever is on the far end of a line (a modem, a network, a test's script)
// is a SerialLine::FarEnd, and the Wire it is handed is the machine's Line,
// at virtual time. A far end of the machine's own that wants more of the line
// than a Wire (a send at a later moment, the line's DTR) takes it back here.
inline Line& LineOf(SerialLine::Wire& W) { return static_cast<Line&>(W); }

struct TimedBytes {
    std::string Bytes;
    std::vector<Time> Times;  // one per byte
    void Add(Time At, char Byte) {
        Bytes.push_back(Byte);
        Times.push_back(At);
    }
};

struct ModemLineChange {
    Time At;
    bool Dtr;
    bool Rts;
    bool operator==(const ModemLineChange&) const = default;
};

struct CommandRun {
    Time At;
    std::string Program;
    std::string Tail;
};

// One call of the seam's NoteActivity, with the virtual time it came at.
struct ActivityNote {
    Time At;
    Platform::Activity What;
    uint16_t Line;
    int16_t Value;
    std::string Text;
    bool operator==(const ActivityNote&) const = default;
};

struct UartState {
    uint16_t Base;
    PcModel::UartRegisters Registers;
};

// What a test's exit hook reports of the child's own state in types of its
// own, so a record that stops arriving shows as missing, not as defaults.
struct PeerEvent {
    Time At;
    std::string What;
};
struct RingRecord {
    bool Overflow = false;
    int32_t MaxCount = 0;
};

struct RunResult {
    // How the run ended: the code given to ExitProcess; or the body returned
    // without ending the process; or it did not end as a process should.
    enum class Ending { Exited, Returned, Failed };
    Ending How = Ending::Failed;
    int ExitCode = -1;
    std::string Failure;  // why, when How is Failed

    Time EndTime = 0;
    TimedBytes Output;    // standard output
    TimedBytes LineOut;   // bytes the program wrote to THR, per line: only line 0 here
    TimedBytes LineIn;    // bytes that reached the UART's receiver
    std::vector<ModemLineChange> ModemLines;  // DTR and RTS of line 0, each change
    std::vector<CommandRun> Commands;
    std::vector<std::string> Notes;           // what the child's exit hook reported
    std::optional<std::vector<PeerEvent>> PeerHistory;  // the far side's events, when the hook gave them
    std::optional<RingRecord> Ring;                     // the receive ring's record, when the hook gave it
    std::vector<ActivityNote> Activities;     // what the logic told the machine it was doing

    // The machine as the process left it.
    std::vector<Platform::FarAddress> Vectors;  // all 256
    uint8_t PicMask = 0;
    uint8_t PicInService = 0;
    uint16_t BiosComPorts[4] = {};
    std::vector<UartState> Uarts;
    bool InterruptFlag = true;
    bool BreakChecking = false;
    uint16_t KeysLeft = 0;
};

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- Set-up, before Run ----------------------------------------------

    // The time of day at which the run starts; the BIOS tick count follows it.
    void SetTimeOfDay(int Hours, int Minutes, int Seconds = 0, int Hundredths = 0);
    // Starts the run exactly at this BIOS tick count instead.
    void SetTickCount(uint32_t Ticks);
    void SetArgs(std::vector<std::string> Args);
    // Entries in order; GetEnvVar finds the first of a name.
    void AddEnv(std::string Name, std::string Value);
    // A file; reading it fails once FailAt bytes have been read (-1: never).
    void AddFile(std::string Name, std::string Contents, int64_t FailAt = -1);
    // Keys, Ctrl-Break and Ctrl-C as the keyboard would deliver them.
    void PressKeyAt(Time At, uint16_t Key);
    void PressBreakAt(Time At);
    void PressCtrlCAt(Time At) { PressKeyAt(At, KeyCtrlC); }
    // What the command interpreter stand-in gives, and how long it runs.
    void SetCommandResult(uint16_t Result, Time Duration = 0);
    // The BIOS table of COM port addresses (0 for none).
    void SetBiosComPorts(uint16_t Com1, uint16_t Com2, uint16_t Com3, uint16_t Com4);
    // A UART at Base on IRQ Irq. The machine starts with COM1's (0x3F8, IRQ 4);
    // RemoveUarts takes it away for a test that wants other ones. The first
    // UART is line 0, the one a peer connects to.
    void RemoveUarts();
    void AddUart(uint16_t Base, uint8_t Irq, PcModel::Uart8250::Kind Kind = PcModel::Uart8250::Kind::Ins8250);
    // Connects a far end (owned by the caller) to the first UART's line.
    void ConnectPeer(SerialLine::FarEnd* P);
    // The modem inputs of the first UART at the start of the run.
    void SetModemInputs(const PcModel::ModemInputs& Inputs);
    void SetPicMask(uint8_t Mask);
    // A transcript of the run, written as it goes by the same tap as the
    // Linux program's (hosted/transcript/line_tap.h): the first UART's bytes, modem
    // lines and frame, the commands run, what the logic tells of its doing,
    // the exit code. It is written in the process that plays the run (for
    // Run, the child: what it writes must leave by a file). Owned by the
    // caller; null keeps none.
    void KeepTranscript(Transcript::Record* Into) { Transcript_ = Into; }
    // A run still going at this virtual time fails; so does one still going
    // after WallSeconds of real time.
    void SetTimeLimit(Time Limit) { TimeLimit_ = Limit; }
    void SetWallLimit(int Seconds) { WallLimit_ = Seconds; }

    // ---- Running ------------------------------------------------------------

    // Plays Body as one process in a fresh child and gives what it did. The
    // machine itself is left as set up, so Run can be called again.
    RunResult Run(const std::function<void()>& Body = [] { ProgramEntry(); });

    // Plays Body as one process right here. The end of the process comes
    // back to this call as an exception thrown through the logic's frames,
    // which hold nothing to clean up: code built without exceptions, so the
    // build gives it unwind tables on purpose (-fasynchronous-unwind-tables
    // on the logic, in CMakeLists.txt and cmake/Fuzz.cmake). Two things a
    // child would give for free are the caller's: the logic's module state
    // as a fresh process finds it, and a limit on real time, since there is
    // no child to kill (the virtual time limit holds).
    RunResult RunHere(const std::function<void()>& Body = [] { ProgramEntry(); });

    // ---- Inside a run (in the child), for tests and peers ------------------
    // The seam's own side of a run is the Process of process.h.

    // The machine playing the run, or null outside one.
    static Machine* Current();
    PcModel::Pc& Pc();
    PcModel::Uart8250& Uart(int Index);
    Time Now() const;
    uint32_t TicksNow() const;
    // Keys and Ctrl-Break pressed from inside the run, as a peer reacts to a
    // moment of the dialogue; At is not before Now.
    void PressKeyLater(Time At, uint16_t Key);
    void PressBreakLater(Time At);
    // A note carried back in RunResult::Notes.
    void Note(std::string Text);
    // The child's own state, in types of its own (see RunResult).
    void RecordPeerHistory(std::vector<PeerEvent> History);
    void RecordRing(RingRecord Ring);
    // Called in the child as the process ends, before the results go back.
    void SetExitHook(std::function<void()> Hook);
    // Calls of the seam's Idle so far.
    uint64_t IdleCalls() const;
    // The seam's KeyWaiting and ReadTextFile, as the program would call them.
    bool KeyWaiting();
    int32_t ReadFile(char* Buffer, uint16_t Capacity);

private:
    friend class Process;
    struct File {
        std::string Contents;
        int64_t FailAt;
    };
    struct UartSetup {
        uint16_t Base;
        uint8_t Irq;
        PcModel::Uart8250::Kind Kind;
    };
    // Set-up.
    int64_t StartOfDay_ = 0;  // microseconds since midnight at the start
    std::vector<std::string> Args_;
    std::vector<std::pair<std::string, std::string>> Env_;
    std::map<std::string, File> Files_;
    std::vector<std::pair<Time, uint16_t>> Keys_;
    std::vector<Time> Breaks_;
    uint16_t CommandResult_ = 0;
    Time CommandDuration_ = 0;
    uint16_t BiosComPorts_[4] = {0x3F8, 0, 0, 0};
    std::vector<UartSetup> Uarts_;
    SerialLine::FarEnd* Peer_ = nullptr;
    Transcript::Record* Transcript_ = nullptr;
    PcModel::ModemInputs InitialInputs_;
    uint8_t PicMask_ = 0xB8;
    Time TimeLimit_ = 7 * Day;
    int WallLimit_ = 60;

    // The process being played, while it is.
    Process* Running_ = nullptr;
};

}  // namespace VirtualPc
