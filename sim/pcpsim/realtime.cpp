#include "sim/pcpsim/realtime.h"

#include "sim/pcpsim/board_link.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
volatile sig_atomic_t Stop = 0;

void OnSignal(int) {
    const int Saved = errno;
    Stop = 1;
    const char Byte = 1;
    [[maybe_unused]] const ssize_t N = write(Pipe[1], &Byte, 1);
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
    signal(SIGPIPE, SIG_IGN);
}

int SignalFd() { return Pipe[0]; }

bool Stopping() { return Stop != 0; }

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

Sim::FarSideConfig Configured(const Options& O, uint64_t Index, BoardLink* Link, bool CarriesCarrier) {
    Sim::FarSideConfig C = ConfigFor(O, Index);
    C.Outdial.Boards = Link;
    C.Outdial.BoardCloseEndsCall = CarriesCarrier;
    return C;
}

}  // namespace

Call::Call(const Options& O, uint64_t Index, Line L)
    : Link_(O.Book ? std::make_unique<BoardLink>(*O.Book, O.LogBytes) : nullptr),
      Far_(Configured(O, Index, Link_.get(), L.CarriesCarrier)),
      Line_(std::move(L)),
      Speed_(O.Speed > 0 ? O.Speed : 1) {
    Far_.SetObserver([](Sim::Wire&, const Sim::Event& E) { Log(E.What); });
}

Call::~Call() = default;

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

void Call::Byte(uint8_t B) { Far_.OnByte(*this, B); }

void Call::ModemControl(bool Dtr, bool Rts) {
    if (Dtr == Dtr_ && Rts == Rts_) return;
    if (Dtr != Dtr_) Log(Dtr ? "dtr.up" : "dtr.down");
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

void Call::Send(const std::string& Bytes) { Line_.Send(Bytes); }

void Call::SetModemInputs(const Sim::ModemInputs& Inputs) { Line_.SetInputs(Inputs); }

void Call::WakeAt(Sim::Time At) { Wakes_.insert(At); }

int SoonerOf(int A, int B) {
    if (A < 0) return B;
    if (B < 0) return A;
    return A < B ? A : B;
}

}  // namespace Pcpsim
