#include "sim/pcpsim/realtime.h"

#include "sim/pcpsim/exchange/board_link.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

namespace Pcpsim {

namespace {

Sim::Time Monotonic() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return static_cast<Sim::Time>(T.tv_sec) * Sim::Second + T.tv_nsec / 1000;
}

const Sim::Time Started = Monotonic();

int Pipe[2] = {-1, -1};
// Lock-free atomics: safe in a signal handler, and read by every call's thread.
std::atomic<int> Stop{0}, WantState{0}, WantReload{0};
std::function<void()> StateAction, ReloadAction;
std::mutex Acting;  // one thread acts on SIGUSR1 and SIGHUP at a time
std::atomic<int> Live{0};
// The calling thread's flag that its call has given back what it held.
thread_local std::atomic<bool>* ReleasedFlag = nullptr;

void Wake() {
    const char Byte = 1;
    [[maybe_unused]] const ssize_t N = write(Pipe[1], &Byte, 1);
}

void OnSignal(int Number) {
    const int Saved = errno;
    if (Number == SIGUSR1) WantState = 1;
    else if (Number == SIGHUP) WantReload = 1;
    else Stop = 1;
    Wake();
    errno = Saved;
}

}  // namespace

Sim::Time Now() { return Monotonic() - Started; }

void Log(const std::string& What) {
    const Sim::Time T = Now();
    std::fprintf(stderr, "pcpsim: %lld.%03lld %s\n", static_cast<long long>(T / Sim::Second),
                 static_cast<long long>(T % Sim::Second / Sim::Millisecond), What.c_str());
    std::fflush(stderr);
}

void InstallSignals() {
    if (pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("pcpsim: pipe");
        _exit(1);
    }
    struct sigaction A {};
    A.sa_handler = OnSignal;
    sigemptyset(&A.sa_mask);
    sigaction(SIGINT, &A, nullptr);
    sigaction(SIGTERM, &A, nullptr);
    // Only a network has a state to tell and a file to read again; without
    // one, SIGUSR1 and SIGHUP end pcpsim as they always did (a closed
    // terminal takes it along).
    if (StateAction) sigaction(SIGUSR1, &A, nullptr);
    if (ReloadAction) sigaction(SIGHUP, &A, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int SignalFd() { return Pipe[0]; }

bool Stopping() {
    if (Stop == 0 && (WantState != 0 || WantReload != 0)) {
        std::unique_lock<std::mutex> Mine(Acting, std::try_to_lock);
        if (!Mine.owns_lock()) return Stop != 0;
        // The wake-up bytes are spent; a stop's own byte comes after its flag.
        char Drain[64];
        while (read(Pipe[0], Drain, sizeof Drain) > 0) {
        }
        if (WantState.exchange(0) != 0) {
            if (StateAction) StateAction();
            else Log("state calls " + std::to_string(Live.load()));
        }
        if (WantReload.exchange(0) != 0) {
            if (ReloadAction) ReloadAction();
            else Log("sighup: no network file to read again");
        }
        if (Stop != 0) Wake();
    }
    return Stop != 0;
}

void OnStateSignal(std::function<void()> Do) { StateAction = std::move(Do); }
void OnReloadSignal(std::function<void()> Do) { ReloadAction = std::move(Do); }
int LiveCalls() { return Live; }
void MarkReleasedHere(std::atomic<bool>* Flag) { ReleasedFlag = Flag; }

void Outbox::Put(int Fd, const std::string& Bytes) {
    Pending_ += Bytes;
    Flush(Fd);
}

bool Outbox::Flush(int Fd) {
    while (!Pending_.empty()) {
        const ssize_t N = write(Fd, Pending_.data(), Pending_.size());
        if (N > 0) {
            Pending_.erase(0, static_cast<size_t>(N));
            continue;
        }
        if (N < 0 && errno == EINTR) continue;
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        Pending_.clear();
        return false;
    }
    return true;
}

namespace {

Sim::FarSideConfig Configured(const Options& O, uint64_t Index, BoardLink* Link, bool CarriesCarrier,
                              SharedNetwork::Share* Share) {
    Sim::FarSideConfig C = ConfigFor(O, Index);
    C.Outdial.Boards = Link;
    C.Outdial.BoardCloseEndsCall = CarriesCarrier;
    if (Share) {
        C.Node.Shared = Share;
        C.Outdial.Shared = Share;
        C.Node.IdleLimit = Share->IdleSeconds() * Sim::Second;
    }
    return C;
}

// The boards a call can reach: the phonebook's, or the network file's as
// the call began.
const Phonebook* BoardsOf(const Options& O, const std::shared_ptr<const NetworkFile>& File) {
    if (File) return &File->Book;
    return O.Book.get();
}

}  // namespace

Call::Call(const Options& O, uint64_t Index, Line L)
    : Share_(O.Network ? O.Network->Open(L.Caller) : nullptr),
      File_(O.Network ? O.Network->Snapshot() : nullptr),
      Link_(BoardsOf(O, File_) ? std::make_unique<BoardLink>(*BoardsOf(O, File_), O.LogBytes) : nullptr),
      Far_(Configured(O, Index, Link_.get(), L.CarriesCarrier, Share_.get())),
      Line_(std::move(L)),
      Speed_(O.Speed > 0 ? O.Speed : 1) {
    Far_.SetObserver([this](Sim::Wire&, const Sim::Event& E) { Heard(E); });
    ++Live;
}

Call::~Call() { Finish(); }

void Call::Finish() {
    if (Finished_) return;
    Finished_ = true;
    --Live;
    if (ReleasedFlag) ReleasedFlag->store(true);
    if (!Share_) return;
    if (Stopping()) Ending("stopped", "network");
    // What ended the call, though the connection went before the carrier did.
    if (!Cause_.empty()) Ending(Cause_, CauseBy_);
    Ending("closed", "caller");
    // Whatever the call held of the network is free from here on: whoever
    // reads the close in the log finds its outdial, its board line and its
    // account's call there for the taking.
    Share_->LeaveNetwork();
}

void Call::Ending(const std::string& How, const std::string& By) {
    if (Share_) Share_->Ended(How, By);
}

// The log, and for the record what ended the call: the last thing that
// could have, once the carrier goes.
void Call::Heard(const Sim::Event& E) {
    Log(E.What);
    if (!Share_) return;
    const std::string_view What = E.What;
    if (What == Sim::Events::NodeHang) Cause_ = "hang", CauseBy_ = "caller";
    else if (What == Sim::Events::NodeIdle) Cause_ = "idle", CauseBy_ = "network";
    else if (What == Sim::Events::NodeRefused && ++Refusals_ >= 3) Cause_ = "refused", CauseBy_ = "network";
    else if (What == Sim::Events::BoardGoodbye) Cause_ = "goodbye", CauseBy_ = "board";
    else if (What == Sim::Events::BoardDrop || What == Sim::Events::BoardClosed) Cause_ = "board", CauseBy_ = "board";
    else if (What == Sim::Events::CarrierDown) {
        if (Cause_.empty()) Cause_ = Dtr_ ? "carrier" : "dtr", CauseBy_ = Dtr_ ? "network" : "caller";
        Ending(Cause_, CauseBy_);
    }
}

pollfd Call::BoardPoll() const { return Link_ ? Link_->Poll(RoomForProgram()) : pollfd{-1, 0, 0}; }

void Call::BoardReady(short Events) {
    if (!Link_ || Events == 0) return;
    Link_->Ready(*this, Events, RoomForProgram());
    // What the board's news set going is told, and anything due now runs.
    Far_.OnWake(*this);
}

bool Call::BoardClosed() const { return Link_ && Link_->ClosedByBoard(); }

void Call::SetLineSpeed(long BitsPerSecond) {
    if (Link_) Link_->SetLineSpeed(BitsPerSecond);
}

size_t Call::RoomForProgram() const {
    const size_t Held = Line_.Held ? Line_.Held() : 0;
    return Held < CallHold ? CallHold - Held : 0;
}

size_t Call::ProgramRoom() const {
    const size_t ForBoard = Link_ ? Link_->Held() : 0;
    return std::min(RoomForProgram(), ForBoard < CallHold ? CallHold - ForBoard : 0);
}

void Call::Begin() { Far_.Start(*this); }

void Call::Byte(uint8_t B) {
    if (Share_) Share_->Bytes(1, 0);
    Far_.OnByte(*this, B);
}

void Call::ModemControl(bool Dtr, bool Rts) {
    if (Dtr == Dtr_ && Rts == Rts_) return;
    if (Dtr != Dtr_) Log(Dtr ? "dtr.up" : "dtr.down");
    if (!Dtr && Dtr_ && Cause_.empty()) Cause_ = "dtr", CauseBy_ = "caller";
    if (Rts != Rts_) Log(Rts ? "rts.up" : "rts.down");
    Dtr_ = Dtr;
    Rts_ = Rts;
    Far_.OnModemControl(*this, Dtr, Rts);
}

void Call::RunDue() {
    const Sim::Time T = Now();
    bool Due = false;
    while (!Wakes_.empty() && *Wakes_.begin() <= T) {
        Wakes_.erase(Wakes_.begin());
        Due = true;
    }
    if (Due) Far_.OnWake(*this);
}

int Call::MillisecondsToWake() const {
    const int Pace = Link_ ? Link_->MillisecondsToPace() : -1;
    return SoonerOf(Pace, FarSideWake());
}

int Call::FarSideWake() const {
    if (Wakes_.empty()) return -1;
    const Sim::Time Left = *Wakes_.begin() - Now();
    if (Left <= 0) return 0;
    // Back to real time. Rounded up, a poll that sleeps this long wakes with
    // the wake due; a wake not yet due never asks for a poll of 0, which
    // would spin until it is.
    const double Real = std::ceil(static_cast<double>(Left) / Speed_ / Sim::Millisecond);
    if (Real >= INT_MAX) return INT_MAX;
    return std::max(1, static_cast<int>(Real));
}

Sim::Time Call::Now() const {
    if (Speed_ == 1) return Pcpsim::Now();
    return static_cast<Sim::Time>(static_cast<double>(Pcpsim::Now()) * Speed_);
}

void Call::Send(const std::string& Bytes) {
    if (Share_) Share_->Bytes(0, Bytes.size());
    Line_.Send(Bytes);
}

void Call::SetModemInputs(const Sim::ModemInputs& Inputs) { Line_.SetInputs(Inputs); }

void Call::WakeAt(Sim::Time At) { Wakes_.insert(At); }

int SoonerOf(int A, int B) {
    if (A < 0) return B;
    if (B < 0) return A;
    return A < B ? A : B;
}

}  // namespace Pcpsim
