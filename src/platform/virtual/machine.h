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
#include <queue>
#include <string>
#include <vector>

#include "platform/pcmodel/bios_clock.h"
#include "platform/pcmodel/pc.h"
#include "platform/pcmodel/uart8250.h"
#include "platform/platform.h"

namespace VirtualPc {

// Microseconds of virtual time since the run started.
using Time = int64_t;
constexpr Time Microsecond = 1;
constexpr Time Millisecond = 1000;
constexpr Time Second = 1000000;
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

class Machine;

// A peer's end of one serial line.
class Line {
public:
    Time Now() const;
    // Queues bytes behind whatever is still on the wire; each takes ten bit
    // times at the speed the program set, and reaches the UART whether or not
    // the previous one was read (an unread byte is overrun, as on a PC).
    void Send(const std::string& Bytes);
    void SendAt(Time At, const std::string& Bytes);
    // CTS, DSR, RI and DCD as the peer drives them, from now on.
    void SetModemInputs(const PcModel::ModemInputs& Inputs);
    void SetModemInputsAt(Time At, const PcModel::ModemInputs& Inputs);
    // The peer's OnWake runs at At.
    void WakeAt(Time At);
    bool Dtr() const;
    bool Rts() const;
    // Ten bit times at the line's present speed.
    Time ByteTime() const;

private:
    friend class Machine;
    Line(Machine* Owner, int Index) : Owner_(Owner), Index_(Index) {}
    Machine* Owner_;
    int Index_;
};

// Whatever is on the far end of a line: a modem, a network, a test's script.
// Every call comes at a virtual time, which Line::Now gives.
class Peer {
public:
    virtual ~Peer() = default;
    virtual void Start(Line&) {}
    // A byte the program sent, arriving at the peer's end of the wire.
    virtual void OnByte(Line&, uint8_t) {}
    virtual void OnModemControl(Line&, bool /*Dtr*/, bool /*Rts*/) {}
    virtual void OnLineSettings(Line&, uint16_t /*Divisor*/, uint8_t /*LineControl*/) {}
    virtual void OnWake(Line&) {}
};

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
    void SetTimeOfDay(int Hour, int Minute, int Second = 0, int Hundredths = 0);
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
    // Connects Peer (owned by the caller) to the first UART's line.
    void ConnectPeer(Peer* P);
    // The modem inputs of the first UART at the start of the run.
    void SetModemInputs(const PcModel::ModemInputs& Inputs);
    void SetPicMask(uint8_t Mask);
    // A run still going at this virtual time fails; so does one still going
    // after WallSeconds of real time.
    void SetTimeLimit(Time Limit) { TimeLimit_ = Limit; }
    void SetWallLimit(int Seconds) { WallLimit_ = Seconds; }

    // ---- Running ------------------------------------------------------------

    // Plays Body as one process in a fresh child and gives what it did. The
    // machine itself is left as set up, so Run can be called again.
    RunResult Run(const std::function<void()>& Body = [] { ProgramEntry(); });

    // Plays Body as one process right here, once per machine: the set-up is
    // used up by the run. The end of the process comes back to this call as
    // an exception thrown through the logic's frames, which hold nothing to
    // clean up. Two things a child would give for free are the caller's: the
    // logic's module state as a fresh process finds it, and a limit on real
    // time, since there is no child to kill (the virtual time limit holds).
    RunResult RunHere(const std::function<void()>& Body = [] { ProgramEntry(); });

    // ---- Inside a run (in the child): for tests and the seam ----------------

    static Machine* Current();
    PcModel::Pc& Pc() { return Pc_; }
    PcModel::Uart8250& Uart(int Index);
    Time Now() const { return Now_; }
    // Keys and Ctrl-Break pressed from inside the run, as a peer reacts to a
    // moment of the dialogue; At is not before Now.
    void PressKeyLater(Time At, uint16_t Key);
    void PressBreakLater(Time At);
    // A note carried back in RunResult::Notes.
    void Note(std::string Text) { Result_.Notes.push_back(std::move(Text)); }
    void RecordPeerHistory(std::vector<PeerEvent> History) { Result_.PeerHistory = std::move(History); }
    void RecordRing(RingRecord Ring) { Result_.Ring = Ring; }
    // Called in the child as the process ends, before the results go back.
    void SetExitHook(std::function<void()> Hook) { ExitHook_ = std::move(Hook); }

    // The seam's operations (platform.cpp forwards to these).
    // One instruction's worth of time, then whatever fell due.
    void Step();
    // After an operation that may let an interrupt through.
    void AfterOperation() { Settle(); }
    void IdleUntilSomethingHappens();
    // Calls of the seam's Idle so far: a polling loop that spins instead of
    // yielding shows as too few of them.
    void CountIdle() { ++IdleCalls_; }
    uint64_t IdleCalls() const { return IdleCalls_; }
    Platform::TimeOfDay TimeOfDayNow() const;
    uint32_t TicksNow() const;
    bool KeyWaiting();
    uint16_t ReadKey();
    void DosCall(bool ConsoleIo);
    void SetBreakChecking(bool On) { BreakChecking_ = On; }
    const std::vector<std::string>& Args() const { return Args_; }
    uint16_t GetEnv(const std::string& UpperName, char* Value, uint16_t Capacity) const;
    uint16_t RunCommand(const std::string& Program, const std::string& Tail);
    uint16_t OpenFile(const std::string& Name);
    int32_t ReadFile(char* Buffer, uint16_t Capacity);
    void CloseFile();
    void WriteOutput(const char* Data, uint16_t Length);
    [[noreturn]] void Exit(uint8_t Code);
    [[noreturn]] void Fail(const std::string& Why);

private:
    friend class Line;
    struct UartSlot;
    struct Event {
        enum class Kind { Key, Break, PeerWake, WireStart, WireByte, ModemInputs, PeerByte };
        Time At;
        uint64_t Sequence;
        Kind What;
        int LineIndex;
        uint16_t Value;
        PcModel::ModemInputs Inputs;
        bool operator>(const Event& Other) const {
            return At != Other.At ? At > Other.At : Sequence > Other.Sequence;
        }
    };
    struct File {
        std::string Contents;
        int64_t FailAt;
    };

    void Schedule(Event E);
    void ProcessDue();
    void Settle();
    void Apply(const Event& E);
    void DeliverBreak();
    Time NextTickAt() const;
    Time ByteTime(int LineIndex) const;
    [[noreturn]] void Finish(RunResult::Ending How, int Code, const std::string& Why);
    void RunChild(const std::function<void()>& Body, int WriteFd);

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
    std::vector<std::unique_ptr<UartSlot>> Uarts_;
    Peer* Peer_ = nullptr;
    PcModel::ModemInputs InitialInputs_;
    uint8_t PicMask_ = 0xB8;
    Time TimeLimit_ = 7 * Day;
    int WallLimit_ = 60;

    // The running process (in the child).
    PcModel::Pc Pc_;
    Time Now_ = 0;
    uint64_t Sequence_ = 0;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> Events_;
    bool Processing_ = false;
    uint64_t IdleCalls_ = 0;
    int KeysToCome_ = 0;  // keys and breaks scheduled but not yet pressed
    int ResultFd_ = -1;
    bool InProcess_ = false;
    bool BreakPending_ = false;
    bool SystemBreakPending_ = false;
    bool BreakChecking_ = false;
    bool InCommand_ = false;
    std::vector<uint16_t> KeyBuffer_;
    const File* OpenFile_ = nullptr;
    size_t FilePosition_ = 0;
    RunResult Result_;
    std::function<void()> ExitHook_;
};

}  // namespace VirtualPc
