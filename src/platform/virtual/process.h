// The seam's side of the virtual PC: one process being played, from the
// machine's set-up to its end. Only the virtual backend includes this; tests
// and peers see the Machine of machine.h.
//
// Its jobs, each in a file of its own:
//   run.cpp           starting the process, ending it, capturing the results
//                     and handing them back (to a parent over a pipe, or to
//                     RunHere by an exception)
//   events.cpp        the virtual clock, the events it schedules (keys,
//                     breaks, a peer's wake-ups) and the paced wires
//   dos_services.cpp  the keyboard, DOS's Ctrl-C checks, the environment,
//                     files, the command interpreter stand-in, standard output
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "hosted/transcript/line_tap.h"
#include "platform/pcmodel/pc.h"
#include "platform/pcmodel/uart8250.h"
#include "platform/platform.h"
#include "platform/virtual/machine.h"

namespace VirtualPc {

class Process {
public:
    // A process set up as Owner says; Owner outlives it.
    explicit Process(Machine& Owner);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // The one being played, or null.
    static Process* Current();

    // Plays Body to the end of the process. In a child of Machine::Run the
    // results go to ResultFd and the child ends; with ResultFd -1 (RunHere)
    // the end comes back as an exception only Machine::RunHere catches.
    [[noreturn]] void Play(const std::function<void()>& Body, int ResultFd);
    // What the process did, once it has ended.
    RunResult TakeResult() { return std::move(Result_); }

    Machine& Owner() { return Owner_; }
    PcModel::Pc& Pc() { return Pc_; }
    PcModel::Uart8250& Uart(int Index);
    Time Now() const { return Now_; }

    // ---- The clock and its events (events.cpp) ------------------------------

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
    void PressKeyLater(Time At, uint16_t Key);
    void PressBreakLater(Time At);

    // ---- DOS and BIOS services (dos_services.cpp) -----------------------------

    bool KeyWaiting();
    uint16_t ReadKey();
    // A DOS call: one step, and DOS's look for Ctrl-C where it makes one.
    void DosCall(bool ConsoleIo);
    void SetBreakChecking(bool On) { BreakChecking_ = On; }
    const std::vector<std::string>& Args() const;
    uint16_t GetEnv(const std::string& UpperName, char* Value, uint16_t Capacity) const;
    uint16_t RunCommand(const std::string& Program, const std::string& Tail);
    uint16_t OpenFile(const std::string& Name);
    int32_t ReadFile(char* Buffer, uint16_t Capacity);
    void CloseFile();
    void WriteOutput(const char* Data, uint16_t Length);

    // ---- The end (run.cpp) --------------------------------------------------

    void Note(std::string Text) { Result_.Notes.push_back(std::move(Text)); }
    void RecordPeerHistory(std::vector<PeerEvent> History) { Result_.PeerHistory = std::move(History); }
    void RecordRing(RingRecord Ring) { Result_.Ring = Ring; }
    // What the logic tells of its doing, kept as it came; it costs no time.
    void NoteActivity(Platform::Activity What, uint16_t Line, int16_t Value, std::string Text) {
        if (Owner_.Transcript_)
            Transcript::Enter(*Owner_.Transcript_, Transcript::FromActivity(What, Line, Value, Text));
        Result_.Activities.push_back({Now_, What, Line, Value, std::move(Text)});
    }
    void SetExitHook(std::function<void()> Hook) { ExitHook_ = std::move(Hook); }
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

    void Schedule(Event E);
    void ProcessDue();
    void Settle();
    void Apply(const Event& E);
    void PressKey(uint16_t Key);
    void DeliverBreak();
    void IdleUntil(Time End);
    Time NextTickAt() const;
    Time ByteTime(int LineIndex) const;
    void Capture(RunResult::Ending How, int Code, const std::string& Why);
    [[noreturn]] void Finish(RunResult::Ending How, int Code, const std::string& Why);

    Machine& Owner_;
    std::vector<std::unique_ptr<UartSlot>> Uarts_;
    PcModel::Pc Pc_;
    Time Now_ = 0;
    uint64_t Sequence_ = 0;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> Events_;
    bool Processing_ = false;
    uint64_t IdleCalls_ = 0;
    int KeysToCome_ = 0;  // keys and breaks scheduled but not yet pressed
    int ResultFd_ = -1;
    bool BreakPending_ = false;
    bool SystemBreakPending_ = false;
    bool BreakChecking_ = false;
    bool InCommand_ = false;
    std::vector<uint16_t> KeyBuffer_;
    const Machine::File* OpenFile_ = nullptr;
    size_t FilePosition_ = 0;
    RunResult Result_;
    std::function<void()> ExitHook_;
    // Between the first UART and its wire, when a transcript is kept.
    std::unique_ptr<Transcript::LineTap> Tap_;
};

// One UART with its wire: both directions of the line are paced at the speed
// the program set, ten bit times a byte.
struct Process::UartSlot : PcModel::LineSide {
    UartSlot(Process* P, int I, const Machine::UartSetup& Setup)
        : Owner(P), Index(I), Base(Setup.Base), Irq(Setup.Irq), Uart(Setup.Kind), Wire(P, I) {}

    void Transmit(uint8_t Byte) override;
    void ModemControlChanged(bool Dtr, bool Rts) override;
    void LineSettingsChanged(uint16_t NewDivisor, const SerialLine::Format& Frame) override;

    Process* Owner;
    int Index;
    uint16_t Base;
    uint8_t Irq;
    PcModel::Uart8250 Uart;
    Line Wire;
    uint16_t Divisor = 0;
    Time TxFreeAt = 0;
    // Bytes the peer sent that have not yet crossed, each with the time it
    // was sent; the one in front is on the wire while WireBusy.
    std::deque<std::pair<Time, uint8_t>> Outbound;
    bool WireBusy = false;
};

}  // namespace VirtualPc
