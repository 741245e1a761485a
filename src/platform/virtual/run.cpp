// Playing one process: in a fresh child whose results come back over a pipe
// (Run), or right here (RunHere); and its end, with the machine's state as
// the process left it captured into the results.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/virtual/machine.h"
#include "platform/virtual/process.h"
#include "platform/virtual/wire_format.h"

namespace VirtualPc {
namespace {

// Play sets this, the destructor clears it, and RunHere saves and restores it so that runs can
// nest. The seam dereferences it unchecked, so its operations are valid only while a process is
// being played.
Process* CurrentProcess = nullptr;

// The end of a process played by RunHere, on its way back there. Nothing but
// RunHere catches it.
struct ProcessEnded {};

}  // namespace

Process::Process(Machine& Owner) : Owner_(Owner) {
    // Slot i mirrors the owner's set-up i, and slot 0 is the one that gets the initial modem
    // inputs, the transcript tap and the peer.
    for (size_t i = 0; i < Owner.Uarts_.size(); ++i)
        Uarts_.push_back(std::make_unique<UartSlot>(this, static_cast<int>(i), Owner.Uarts_[i]));
}

Process::~Process() {
    if (CurrentProcess == this) CurrentProcess = nullptr;
    if (Owner_.Running_ == this) Owner_.Running_ = nullptr;
}

Process* Process::Current() { return CurrentProcess; }

PcModel::Uart8250& Process::Uart(int Index) { return Uarts_.at(Index)->Uart; }

void Process::Play(const std::function<void()>& Body, int ResultFd) {
    // Must come before Body, whose calls through the seam find this process by Current().
    CurrentProcess = this;
    Owner_.Running_ = this;
    ResultFd_ = ResultFd;
    const Machine& M = Owner_;
    for (int i = 0; i < 4; ++i) Pc_.SetBiosWord(static_cast<uint16_t>(2 * i), M.BiosComPorts_[i]);
    Pc_.Pic().Write(1, M.PicMask_);
    for (const auto& S : Uarts_) {
        S->Uart.Connect(S.get());
        Pc_.AttachUart(S->Base, S->Irq, &S->Uart);
    }
    if (!Uarts_.empty()) Uarts_[0]->Uart.SetModemInputs(M.InitialInputs_);
    if (M.Transcript_ && !Uarts_.empty()) {
        // Named as the BIOS table names its base, COM1 where it names none.
        int Number = 1;
        // The last matching entry wins: a base found in entries 0 and 2 gives Number 3.
        for (int i = 0; i < 4; ++i)
            if (M.BiosComPorts_[i] == Uarts_[0]->Base) Number = i + 1;
        Tap_ = std::make_unique<Transcript::LineTap>(*M.Transcript_, Number);
        // A fresh UART's MCR holds DTR and RTS off.
        Tap_->Starts(false, false, M.InitialInputs_);
        Tap_->Pass(Uarts_[0].get());
        // Replaces the slot connected in the loop above; the tap was given the slot first, so the
        // line's traffic still has somewhere to go.
        Uarts_[0]->Uart.Connect(Tap_.get());
    }
    // Taken before Body can change a vector, because Exit puts these back.
    Pc_.SaveProcessVectors();
    for (const auto& [At, Key] : M.Keys_) Schedule({At, 0, Event::Kind::Key, 0, Key, {}});
    for (Time At : M.Breaks_) Schedule({At, 0, Event::Kind::Break, 0, 0, {}});
    if (M.Peer_ && !Uarts_.empty()) M.Peer_->Start(Uarts_[0]->Wire);
    Body();
    // Reached only when Body returns without calling Exit. The vectors are not restored on this
    // path, so the results show them as Body left them.
    Finish(RunResult::Ending::Returned, -1, "");
}

void Process::Exit(uint8_t Code) {
    // Comes before Finish so that the captured vector table is the restored one.
    Pc_.RestoreProcessVectors();
    if (Owner_.Transcript_) Owner_.Transcript_->Note(Transcript::Event, Transcript::ExitCode(Code));
    Finish(RunResult::Ending::Exited, Code, "");
}

void Process::Fail(const std::string& Why) { Finish(RunResult::Ending::Failed, -1, Why); }

void Process::Capture(RunResult::Ending How, int Code, const std::string& Why) {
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
}

void Process::Finish(RunResult::Ending How, int Code, const std::string& Why) {
    if (Owner_.Transcript_) Owner_.Transcript_->Flush();
    // The hook runs before Capture, so whatever it records still reaches the results. It is moved
    // out and cleared first, so a hook that itself ends the process does not run a second time.
    if (ExitHook_) {
        auto Hook = std::move(ExitHook_);
        ExitHook_ = nullptr;
        Hook();
    }
    Capture(How, Code, Why);
    // Unwinds through Body to RunHere, so code in between must not swallow it.
    if (ResultFd_ < 0) throw ProcessEnded{};

    const std::string Bytes = WireFormat::Encode(Result_);
    size_t Written = 0;
    // A pipe may accept only part of the data, so the rest is offered again. If writing fails, the
    // result stays cut short and Decode refuses it in the parent.
    while (Written < Bytes.size()) {
        const ssize_t N = write(ResultFd_, Bytes.data() + Written, Bytes.size() - Written);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) break;
        Written += static_cast<size_t>(N);
    }
    // Skips exit handlers and stdio flushing, which would otherwise repeat in the child what it
    // inherited from the parent at the fork.
    _exit(0);
}

RunResult Machine::RunHere(const std::function<void()>& Body) {
    Process* const Before = CurrentProcess;
    Process* const Outer = Running_;
    RunResult Result;
    {
        // The inner scope destroys P before the saved pointers go back, since its destructor may
        // null both.
        Process P(*this);
        try {
            P.Play(Body, -1);
        } catch (const ProcessEnded&) {
        }
        Result = P.TakeResult();
    }
    CurrentProcess = Before;
    Running_ = Outer;
    return Result;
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
        Process P(*this);
        // Play never returns, so the child cannot fall into the parent's code below.
        P.Play(Body, Fds[1]);
    }
    // While the parent held a write end, read would never report the end of the data.
    close(Fds[1]);

    std::string Bytes;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(WallLimit_);
    bool TimedOut = false;
    // The pipe is drained before waitpid: a child with more results than the pipe holds would
    // block in write and never exit.
    for (;;) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) {
            TimedOut = true;
            break;
        }
        pollfd P{Fds[0], POLLIN, 0};
        const int Ready = poll(&P, 1, static_cast<int>(Left.count()));
        if (Ready < 0 && errno == EINTR) continue;
        // On a timeout the next pass finds no time left and sets TimedOut.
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
    // Reaps the child, so no zombie stays behind, and gets the status that tells a crash from a
    // quiet end.
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }

    if (TimedOut) {
        Failed.Failure = "the run was still going after " + std::to_string(WallLimit_) + " s of real time";
        return Failed;
    }
    RunResult Result;
    // Whole results count whatever the exit status; the status only words the failure, such as
    // "signal 11" for a segmentation fault on Linux.
    if (!WireFormat::Decode(Bytes, Result)) {
        Failed.Failure = WIFSIGNALED(Status) ? "the run crashed with signal " + std::to_string(WTERMSIG(Status))
                                             : "the run ended without its results";
        return Failed;
    }
    return Result;
}

}  // namespace VirtualPc
