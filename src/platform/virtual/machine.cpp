#include "platform/virtual/machine.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>

#include "platform/pcmodel/bios_clock.h"
#include "platform/virtual/wire_format.h"

namespace VirtualPc {
namespace {

Machine* CurrentMachine = nullptr;

// The BIOS keeps 15 keystrokes; one more is lost with a beep.
constexpr size_t KeyBufferSize = 15;
constexpr uint16_t BiosBreakFlagOffset = 0x71;
constexpr uint8_t CtrlBreakVector = 0x1B;
constexpr uint8_t CtrlCVector = 0x23;
// Where a divisor was never programmed, the wire runs as at 9600 bps.
constexpr uint16_t UnprogrammedDivisor = 12;

// The end of a process played by RunHere, on its way back there. Nothing but
// RunHere catches it.
struct ProcessEnded {};

}  // namespace

// One UART with its wire: both directions of the line are paced at the speed
// the program set, ten bit times a byte.
struct Machine::UartSlot : PcModel::LineSide {
    UartSlot(Machine* M, int I, uint16_t B, uint8_t Q, PcModel::Uart8250::Kind K)
        : Owner(M), Index(I), Base(B), Irq(Q), Uart(K), Wire(M, I) {}

    void Transmit(uint8_t Byte) override {
        Machine& M = *Owner;
        if (Index == 0) M.Result_.LineOut.Add(M.Now_, static_cast<char>(Byte));
        TxFreeAt = std::max(TxFreeAt, M.Now_) + M.ByteTime(Index);
        M.Schedule({TxFreeAt, 0, Event::Kind::PeerByte, Index, Byte, {}});
    }
    void ModemControlChanged(bool Dtr, bool Rts) override {
        Machine& M = *Owner;
        if (Index == 0) M.Result_.ModemLines.push_back({M.Now_, Dtr, Rts});
        if (Index == 0 && M.Peer_) M.Peer_->OnModemControl(Wire, Dtr, Rts);
    }
    void LineSettingsChanged(uint16_t NewDivisor, uint8_t LineControl) override {
        Divisor = NewDivisor;
        if (Index == 0 && Owner->Peer_) Owner->Peer_->OnLineSettings(Wire, NewDivisor, LineControl);
    }

    Machine* Owner;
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

// ---- Line -------------------------------------------------------------------

Time Line::Now() const { return Owner_->Now_; }
Time Line::ByteTime() const { return Owner_->ByteTime(Index_); }
bool Line::Dtr() const { return Owner_->Uarts_.at(Index_)->Uart.Dtr(); }
bool Line::Rts() const { return Owner_->Uarts_.at(Index_)->Uart.Rts(); }

void Line::Send(const std::string& Bytes) { SendAt(Owner_->Now_, Bytes); }

void Line::SendAt(Time At, const std::string& Bytes) {
    Machine::UartSlot& Slot = *Owner_->Uarts_.at(Index_);
    for (char C : Bytes) Slot.Outbound.push_back({At, static_cast<uint8_t>(C)});
    if (!Slot.WireBusy && !Slot.Outbound.empty()) {
        Slot.WireBusy = true;
        Owner_->Schedule({std::max(Slot.Outbound.front().first, Owner_->Now_), 0, Machine::Event::Kind::WireStart,
                          Index_, 0, {}});
    }
}

void Line::SetModemInputs(const PcModel::ModemInputs& Inputs) { SetModemInputsAt(Owner_->Now_, Inputs); }

void Line::SetModemInputsAt(Time At, const PcModel::ModemInputs& Inputs) {
    Owner_->Schedule({At, 0, Machine::Event::Kind::ModemInputs, Index_, 0, Inputs});
}

void Line::WakeAt(Time At) { Owner_->Schedule({At, 0, Machine::Event::Kind::PeerWake, Index_, 0, {}}); }

// ---- Set-up -----------------------------------------------------------------

Machine::Machine() { AddUart(0x3F8, 4); }

Machine::~Machine() = default;

void Machine::SetTimeOfDay(int H, int M, int S, int Hundredths) {
    StartOfDay_ = ((int64_t{H} * 60 + M) * 60 + S) * Second + int64_t{Hundredths} * 10 * Millisecond;
    StartOfDay_ %= Day;
}

void Machine::SetTickCount(uint32_t Ticks) {
    // The first microsecond at which the BIOS count reads Ticks.
    StartOfDay_ = PcModel::MicrosOfTick(Ticks);
}

void Machine::SetArgs(std::vector<std::string> Args) { Args_ = std::move(Args); }
void Machine::AddEnv(std::string Name, std::string Value) { Env_.emplace_back(std::move(Name), std::move(Value)); }
void Machine::AddFile(std::string Name, std::string Contents, int64_t FailAt) {
    Files_[std::move(Name)] = {std::move(Contents), FailAt};
}
void Machine::PressKeyAt(Time At, uint16_t Key) { Keys_.emplace_back(At, Key); }
void Machine::PressBreakAt(Time At) { Breaks_.push_back(At); }
void Machine::PressKeyLater(Time At, uint16_t Key) {
    Schedule({std::max(At, Now_), 0, Event::Kind::Key, 0, Key, {}});
}
void Machine::PressBreakLater(Time At) { Schedule({std::max(At, Now_), 0, Event::Kind::Break, 0, 0, {}}); }
void Machine::SetCommandResult(uint16_t Result, Time Duration) {
    CommandResult_ = Result;
    CommandDuration_ = Duration;
}
void Machine::SetBiosComPorts(uint16_t Com1, uint16_t Com2, uint16_t Com3, uint16_t Com4) {
    BiosComPorts_[0] = Com1;
    BiosComPorts_[1] = Com2;
    BiosComPorts_[2] = Com3;
    BiosComPorts_[3] = Com4;
}
void Machine::AddUart(uint16_t Base, uint8_t Irq, PcModel::Uart8250::Kind Kind) {
    Uarts_.push_back(std::make_unique<UartSlot>(this, static_cast<int>(Uarts_.size()), Base, Irq, Kind));
}
void Machine::RemoveUarts() { Uarts_.clear(); }
void Machine::ConnectPeer(Peer* P) { Peer_ = P; }
void Machine::SetModemInputs(const PcModel::ModemInputs& Inputs) { InitialInputs_ = Inputs; }
void Machine::SetPicMask(uint8_t Mask) { PicMask_ = Mask; }

// ---- Time -------------------------------------------------------------------

Platform::TimeOfDay Machine::TimeOfDayNow() const {
    const int64_t Of = (StartOfDay_ + Now_) % Day;
    return {static_cast<uint8_t>(Of / Hour), static_cast<uint8_t>(Of / Minute % 60),
            static_cast<uint8_t>(Of / Second % 60), static_cast<uint8_t>(Of % Second / (10 * Millisecond))};
}

uint32_t Machine::TicksNow() const { return PcModel::TicksAt(StartOfDay_ + Now_); }

Time Machine::NextTickAt() const { return Now_ + PcModel::MicrosToNextTick(StartOfDay_ + Now_); }

Time Machine::ByteTime(int LineIndex) const {
    const uint16_t D = Uarts_.at(LineIndex)->Divisor;
    // Ten bits at 115200 / D bits a second.
    return int64_t{D ? D : UnprogrammedDivisor} * 10 * Second / 115200;
}

// ---- Events -----------------------------------------------------------------

void Machine::Schedule(Event E) {
    E.Sequence = Sequence_++;
    if (E.What == Event::Kind::Key || E.What == Event::Kind::Break) ++KeysToCome_;
    Events_.push(E);
}

void Machine::Apply(const Event& E) {
    switch (E.What) {
    case Event::Kind::Key:
        --KeysToCome_;
        if (KeyBuffer_.size() < KeyBufferSize) KeyBuffer_.push_back(E.Value);
        break;
    case Event::Kind::Break:
        --KeysToCome_;
        BreakPending_ = true;
        break;
    case Event::Kind::PeerWake:
        if (Peer_) Peer_->OnWake(Uarts_.at(E.LineIndex)->Wire);
        break;
    case Event::Kind::PeerByte:
        if (Peer_ && E.LineIndex == 0) Peer_->OnByte(Uarts_.at(E.LineIndex)->Wire, static_cast<uint8_t>(E.Value));
        break;
    case Event::Kind::WireStart:
        // A byte takes ten bit times at the speed set when it starts.
        Schedule({Now_ + ByteTime(E.LineIndex), 0, Event::Kind::WireByte, E.LineIndex, 0, {}});
        break;
    case Event::Kind::WireByte: {
        UartSlot& Slot = *Uarts_.at(E.LineIndex);
        const uint8_t Byte = Slot.Outbound.front().second;
        Slot.Outbound.pop_front();
        Slot.Uart.Receive(Byte);
        if (E.LineIndex == 0) Result_.LineIn.Add(Now_, static_cast<char>(Byte));
        Pc_.UpdateRequestLines();
        if (Slot.Outbound.empty())
            Slot.WireBusy = false;
        else
            Schedule({std::max(Slot.Outbound.front().first, Now_), 0, Event::Kind::WireStart, E.LineIndex, 0, {}});
        break;
    }
    case Event::Kind::ModemInputs:
        Uarts_.at(E.LineIndex)->Uart.SetModemInputs(E.Inputs);
        Pc_.UpdateRequestLines();
        break;
    }
}

void Machine::ProcessDue() {
    if (!Processing_) {
        // Events are applied one after the other, never from inside one another.
        Processing_ = true;
        while (!Events_.empty() && Events_.top().At <= Now_) {
            const Event E = Events_.top();
            Events_.pop();
            Apply(E);
        }
        Processing_ = false;
    }
    Settle();
}

void Machine::Settle() {
    if (BreakPending_ && Pc_.InterruptFlag()) DeliverBreak();
    Pc_.ServiceInterrupts();
}

// What the BIOS keyboard handler does with Ctrl-Break: it empties the key
// buffer, notes the break in the BIOS data area, calls vector 1Bh, and leaves
// a key of 0 behind.
void Machine::DeliverBreak() {
    BreakPending_ = false;
    KeyBuffer_.clear();
    Pc_.SetBiosWord(BiosBreakFlagOffset, static_cast<uint16_t>(Pc_.BiosWord(BiosBreakFlagOffset) | 0x80));
    // The system's own handler turns it into a Ctrl-C for DOS's next check.
    if (!Pc_.Interrupt(CtrlBreakVector)) SystemBreakPending_ = true;
    KeyBuffer_.push_back(0x0000);
}

void Machine::Step() {
    Now_ += Microsecond;
    if (Now_ > TimeLimit_) Fail("the virtual time limit was reached");
    ProcessDue();
}

void Machine::IdleUntilSomethingHappens() {
    Time Next = NextTickAt();
    if (!Events_.empty()) Next = std::min(Next, Events_.top().At);
    Now_ = std::max(Next, Now_ + Microsecond);
    if (Now_ > TimeLimit_) Fail("the virtual time limit was reached");
    ProcessDue();
}

// DOS looks for Ctrl-C at its calls: at console input and output always, at
// every other call once break checking is on. A child program deals with
// its own.
void Machine::DosCall(bool ConsoleIo) {
    Step();
    if (InCommand_ || !(ConsoleIo || BreakChecking_)) return;
    const bool CtrlCTyped = !KeyBuffer_.empty() && (KeyBuffer_.front() & 0xFF) == 0x03;
    if (!CtrlCTyped && !SystemBreakPending_) return;
    if (CtrlCTyped) KeyBuffer_.erase(KeyBuffer_.begin());
    SystemBreakPending_ = false;
    // A handler of the program's that returns lets the call go on.
    if (!Pc_.Interrupt(CtrlCVector)) Exit(255);
}

// ---- Services ---------------------------------------------------------------

bool Machine::KeyWaiting() {
    Step();
    return !KeyBuffer_.empty();
}

uint16_t Machine::ReadKey() {
    Step();
    while (KeyBuffer_.empty()) {
        if (KeysToCome_ == 0 && !BreakPending_) return 0;
        IdleUntilSomethingHappens();
    }
    const uint16_t Key = KeyBuffer_.front();
    KeyBuffer_.erase(KeyBuffer_.begin());
    return Key;
}

uint16_t Machine::GetEnv(const std::string& UpperName, char* Value, uint16_t Capacity) const {
    for (const auto& [Name, Text] : Env_) {
        if (Name != UpperName) continue;
        const uint16_t Length = static_cast<uint16_t>(std::min<size_t>(Text.size(), Capacity));
        std::copy_n(Text.data(), Length, Value);
        return Length;
    }
    return 0;
}

uint16_t Machine::RunCommand(const std::string& Program, const std::string& Tail) {
    DosCall(false);
    Result_.Commands.push_back({Now_, Program, Tail});
    // EXEC finds no file by an empty name.
    constexpr uint16_t FileNotFound = 2;
    if (Program.empty()) return FileNotFound;
    if (CommandResult_ != 0) return CommandResult_;
    Pc_.SwapProcessVectors();
    InCommand_ = true;
    const Time End = Now_ + CommandDuration_;
    while (Now_ < End) {
        Time Next = std::min(NextTickAt(), End);
        if (!Events_.empty()) Next = std::min(Next, Events_.top().At);
        Now_ = std::max(Next, Now_ + Microsecond);
        ProcessDue();
    }
    // Whatever Ctrl-C the child had coming ended with it.
    SystemBreakPending_ = false;
    InCommand_ = false;
    Pc_.SwapProcessVectors();
    return 0;
}

uint16_t Machine::OpenFile(const std::string& Name) {
    DosCall(false);
    const auto Found = Files_.find(Name);
    if (Found == Files_.end()) return 2;  // DOS: file not found
    OpenFile_ = &Found->second;
    FilePosition_ = 0;
    return 0;
}

int32_t Machine::ReadFile(char* Buffer, uint16_t Capacity) {
    DosCall(false);
    if (!OpenFile_) return -1;
    size_t End = OpenFile_->Contents.size();
    if (OpenFile_->FailAt >= 0) {
        if (FilePosition_ >= static_cast<size_t>(OpenFile_->FailAt)) return -1;
        End = std::min(End, static_cast<size_t>(OpenFile_->FailAt));
    }
    const size_t Count = std::min<size_t>(Capacity, End - FilePosition_);
    std::copy_n(OpenFile_->Contents.data() + FilePosition_, Count, Buffer);
    FilePosition_ += Count;
    return static_cast<int32_t>(Count);
}

void Machine::CloseFile() {
    DosCall(false);
    OpenFile_ = nullptr;
}

void Machine::WriteOutput(const char* Data, uint16_t Length) {
    DosCall(true);
    for (uint16_t i = 0; i < Length; ++i) Result_.Output.Add(Now_, Data[i]);
}

// ---- Running ----------------------------------------------------------------

Machine* Machine::Current() { return CurrentMachine; }

PcModel::Uart8250& Machine::Uart(int Index) { return Uarts_.at(Index)->Uart; }

void Machine::Exit(uint8_t Code) {
    Pc_.RestoreProcessVectors();
    Finish(RunResult::Ending::Exited, Code, "");
}

void Machine::Fail(const std::string& Why) { Finish(RunResult::Ending::Failed, -1, Why); }

void Machine::Finish(RunResult::Ending How, int Code, const std::string& Why) {
    if (ExitHook_) {
        auto Hook = std::move(ExitHook_);
        ExitHook_ = nullptr;
        Hook();
    }
    Result_.How = How;
    Result_.ExitCode = Code;
    Result_.Failure = Why;
    Result_.EndTime = Now_;
    Result_.Vectors.clear();
    for (int n = 0; n < 256; ++n) Result_.Vectors.push_back(Pc_.Peek(static_cast<uint8_t>(n)));
    Result_.PicMask = Pc_.Pic().Mask();
    Result_.PicInService = Pc_.Pic().InService();
    for (int i = 0; i < 4; ++i) Result_.BiosComPorts[i] = Pc_.BiosWord(static_cast<uint16_t>(2 * i));
    Result_.Uarts.clear();
    for (const auto& S : Uarts_) Result_.Uarts.push_back({S->Base, S->Uart.Peek()});
    Result_.InterruptFlag = Pc_.InterruptFlag();
    Result_.BreakChecking = BreakChecking_;
    Result_.KeysLeft = static_cast<uint16_t>(KeyBuffer_.size());
    if (InProcess_) throw ProcessEnded{};

    const std::string Bytes = WireFormat::Encode(Result_);
    size_t Written = 0;
    while (Written < Bytes.size()) {
        const ssize_t N = write(ResultFd_, Bytes.data() + Written, Bytes.size() - Written);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) break;
        Written += static_cast<size_t>(N);
    }
    _exit(0);
}

void Machine::RunChild(const std::function<void()>& Body, int WriteFd) {
    CurrentMachine = this;
    ResultFd_ = WriteFd;
    for (int i = 0; i < 4; ++i) Pc_.SetBiosWord(static_cast<uint16_t>(2 * i), BiosComPorts_[i]);
    Pc_.Pic().Write(1, PicMask_);
    for (const auto& S : Uarts_) {
        S->Uart.Connect(S.get());
        Pc_.AttachUart(S->Base, S->Irq, &S->Uart);
    }
    if (!Uarts_.empty()) Uarts_[0]->Uart.SetModemInputs(InitialInputs_);
    Pc_.SaveProcessVectors();
    for (const auto& [At, Key] : Keys_) Schedule({At, 0, Event::Kind::Key, 0, Key, {}});
    for (Time At : Breaks_) Schedule({At, 0, Event::Kind::Break, 0, 0, {}});
    if (Peer_ && !Uarts_.empty()) Peer_->Start(Uarts_[0]->Wire);
    Body();
    Finish(RunResult::Ending::Returned, -1, "");
}

RunResult Machine::RunHere(const std::function<void()>& Body) {
    Machine* const Before = CurrentMachine;
    InProcess_ = true;
    try {
        RunChild(Body, -1);
    } catch (const ProcessEnded&) {
    }
    InProcess_ = false;
    CurrentMachine = Before;
    return std::move(Result_);
}

RunResult Machine::Run(const std::function<void()>& Body) {
    RunResult Failed;
    int Fds[2];
    if (pipe(Fds) != 0) {
        Failed.Failure = "no pipe for the child";
        return Failed;
    }
    const pid_t Child = fork();
    if (Child < 0) {
        close(Fds[0]);
        close(Fds[1]);
        Failed.Failure = "no child process";
        return Failed;
    }
    if (Child == 0) {
        close(Fds[0]);
        RunChild(Body, Fds[1]);
    }
    close(Fds[1]);

    std::string Bytes;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WallLimit_);
    bool TimedOut = false;
    for (;;) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) {
            TimedOut = true;
            break;
        }
        pollfd P{Fds[0], POLLIN, 0};
        const int Ready = poll(&P, 1, static_cast<int>(Left.count()));
        if (Ready < 0 && errno == EINTR) continue;
        if (Ready <= 0) continue;
        char Chunk[65536];
        const ssize_t N = read(Fds[0], Chunk, sizeof Chunk);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) break;
        Bytes.append(Chunk, static_cast<size_t>(N));
    }
    close(Fds[0]);
    if (TimedOut) kill(Child, SIGKILL);
    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }

    if (TimedOut) {
        Failed.Failure = "the run was still going after " + std::to_string(WallLimit_) + " s of real time";
        return Failed;
    }
    RunResult Result;
    if (!WireFormat::Decode(Bytes, Result)) {
        Failed.Failure = WIFSIGNALED(Status) ? "the run crashed with signal " + std::to_string(WTERMSIG(Status))
                                             : "the run ended without its results";
        return Failed;
    }
    return Result;
}

}  // namespace VirtualPc
