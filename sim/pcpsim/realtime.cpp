#include "sim/pcpsim/realtime.h"

#include "sim/pcpsim/exchange/board_link.h"
#include "sim/pcpsim/event_loop.h"
#include "sim/pcpsim/service/outlet.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

namespace Pcpsim {

namespace {

Sim::Time Monotonic() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return static_cast<Sim::Time>(T.tv_sec) * Sim::Second + T.tv_nsec / 1000;
}

const Sim::Time Started = Monotonic();

std::atomic<int> Live{0};
std::atomic<Outlet*> LogOutlet{nullptr};  // where the log goes once the service runs
thread_local uint64_t Current = 0;  // the call whose work runs now (0: none)
// The calls in progress, for SIGUSR1's listing; the loop's alone.
std::set<const Call*> Calls;

}  // namespace

Sim::Time Now() { return Monotonic() - Started; }

void Log(const std::string& What) {
    const Sim::Time T = Now();
    const std::string Who = Current ? "call " + std::to_string(Current) + ": " : "";
    char Stamp[48];
    std::snprintf(Stamp, sizeof Stamp, "pcpsim: %lld.%03lld ", static_cast<long long>(T / Sim::Second),
                  static_cast<long long>(T % Sim::Second / Sim::Millisecond));
    std::string Line = Stamp + Who + What + "\n";
    if (Outlet* Out = LogOutlet.load()) {
        Out->Put(std::move(Line));
        return;
    }
    std::fputs(Line.c_str(), stderr);
    std::fflush(stderr);
}

void LogThrough(Outlet* Out) { LogOutlet = Out; }

CallScope::CallScope(uint64_t Number) : Outer_(Current) { Current = Number; }
CallScope::~CallScope() { Current = Outer_; }

bool Stopping() { return Loop().Stopping(); }
int LiveCalls() { return Live; }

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
      Speed_(O.Speed > 0 ? O.Speed : 1),
      Number_(Index + 1),
      Since_(Pcpsim::Now()),
      Stage_(O.What == Mode::Modem ? "node" : "modem") {
    Far_.SetObserver([this](Sim::Wire&, const Sim::Event& E) { Heard(E); });
    if (Share_) {
        // A verdict that comes back from the pool says its words as the call's too.
        Share_->Say = [this](const std::string& What) {
            const CallScope Mine(Number_);
            Log(What);
        };
        Share_->Decided = [this](Sim::Verdict V) { Decided(V); };
    }
    ++Live;
    Calls.insert(this);
}

Call::~Call() { Finish(); }

void Call::Finish() {
    if (Finished_) return;
    Finished_ = true;
    const CallScope Mine(Number_);
    // A real board's connection goes with the call.
    if (Link_) Link_->HangUp();
    if (Share_) {
        if (Stopping()) Ending("stopped", "network");
        // What ended the call, though the connection went before the carrier did.
        if (!Cause_.empty()) Ending(Cause_, CauseBy_);
        Ending("closed", "caller");
        // Whatever the call held of the network is free from here on, and
        // its record is written: whoever reads the close in the log finds
        // its outdial, its board line and its account's call there for the
        // taking.
        Share_->Close();
    }
    Log(EndLine());
    Calls.erase(this);
    --Live;
}

std::string Call::EndLine() const {
    const auto Seconds = [](double S) {
        char Text[32];
        std::snprintf(Text, sizeof Text, "%.1f s", S < 0 ? 0 : S);
        return std::string(Text);
    };
    const double Lasted = static_cast<double>(Pcpsim::Now() - Since_) / Sim::Second;
    if (!Share_) return "call.end " + (Cause_.empty() ? std::string("closed by caller") : Cause_ + " by " + CauseBy_) +
                        "; held nothing; " + Seconds(Lasted);
    const CallRecord& R = Share_->Record();
    std::string Held;
    for (const CallRecord::Held& H : R.Outdials) Held += ", outdial " + H.What + " " + Seconds(H.To - H.From);
    for (const CallRecord::Held& H : R.Lines) Held += ", board " + H.What + " " + Seconds(H.To - H.From);
    Held = Held.empty() ? "nothing" : Held.substr(2);
    return "call.end " + R.Ended + " by " + R.By + (R.Account.empty() ? "" : "; account " + R.Account) +
           "; held " + Held + "; " + Seconds(Lasted);
}

std::string Call::Listing() const {
    char Since[32];
    std::snprintf(Since, sizeof Since, "%.3f", static_cast<double>(Since_) / Sim::Second);
    std::string Out = "call " + std::to_string(Number_) + " " + Line_.Caller + " " + Line_.Kind + " account " +
                      (Share_ && !Share_->Account().empty() ? Share_->Account() : "-") + " stage " + Stage_;
    Out += " city " + (Share_ && !Share_->City().empty() ? Share_->City() : std::string("-"));
    Out += " board " + (Share_ && !Share_->Board().empty() ? Share_->Board() : std::string("-"));
    return Out + " since " + Since;
}

void ListCalls() {
    // In the order they came.
    std::vector<const Call*> InOrder(Calls.begin(), Calls.end());
    std::sort(InOrder.begin(), InOrder.end(), [](const Call* A, const Call* B) { return A->Number() < B->Number(); });
    for (const Call* C : InOrder) Log("state " + C->Listing());
}

void Call::Ending(const std::string& How, const std::string& By) {
    if (Share_) Share_->Ended(How, By);
}

// The log, and for the record what ended the call: the last thing that
// could have, once the carrier goes.
void Call::Heard(const Sim::Event& E) {
    Log(E.What);
    Staged(E.What);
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

// Where the call is, for the live listing: the local modem, the node, the
// outdial modem or the board behind it.
void Call::Staged(std::string_view What) {
    if (What == Sim::Events::CarrierUp || What == Sim::Events::NodeEscape || What == Sim::Events::NodeDisconnect ||
        What == Sim::Events::BoardClosed)
        Stage_ = "node";
    else if (What == Sim::Events::CarrierDown)
        Stage_ = "modem";
    else if (What == Sim::Events::NodeConnected)
        Stage_ = "outdial";
    else if (What == Sim::Events::OutdialAnswer)
        Stage_ = "board";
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
    if (Share_ && (Share_->Deciding() || !Held_.empty())) return 0;
    const size_t ForBoard = Link_ ? Link_->Held() : 0;
    return std::min(RoomForProgram(), ForBoard < CallHold ? CallHold - ForBoard : 0);
}

void Call::Begin() { Far_.Start(*this); }

void Call::Byte(uint8_t B) {
    if (Share_) Share_->Bytes(1, 0);
    // The node waits for a login's verdict before it reads on: what the
    // program sent meanwhile comes to it after the verdict, as it would
    // from a network that takes its time to answer.
    if (Share_ && Share_->Deciding()) {
        Held_.push_back(static_cast<char>(B));
        return;
    }
    Far_.OnByte(*this, B);
}

void Call::Decided(Sim::Verdict V) {
    const CallScope Mine(Number_);
    Far_.Decided(*this, V);
    while (!Held_.empty() && !Share_->Deciding()) {
        const auto B = static_cast<uint8_t>(Held_.front());
        Held_.erase(0, 1);
        Far_.OnByte(*this, B);
    }
    if (AfterDecided) AfterDecided();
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

void Call::WatchLogin() {
    if (!Share_ || Share_->LoggedIn()) return;
    LoginSeconds_ = Share_->LoginSeconds();
    LoginBy_ = Since_ + LoginSeconds_ * Sim::Second;
}

// The deadline counts from the connection in real time, whatever the far
// side's speed, and no byte puts it off: a caller that trickles a byte at a
// time holds a call no longer than one that says nothing.
bool Call::LoginOverdue() {
    if (TimedOut_) return true;
    if (LoginBy_ < 0 || Share_->LoggedIn() || Pcpsim::Now() < LoginBy_) return false;
    TimedOut_ = true;
    Log("login.timeout: no login in " + std::to_string(LoginSeconds_) + " s (login-time)");
    Ending("login time", "network");
    Send(std::string(LoginTimedOut));
    return true;
}

int Call::ToLoginDeadline() const {
    if (LoginBy_ < 0 || TimedOut_ || Share_->LoggedIn()) return -1;
    const Sim::Time Left = LoginBy_ - Pcpsim::Now();
    if (Left <= 0) return 0;
    return static_cast<int>(std::min<Sim::Time>((Left + Sim::Millisecond - 1) / Sim::Millisecond, INT_MAX));
}

void Call::RunDue() {
    if (LoginOverdue()) return;
    // A paced board's next step, and what it set going.
    if (Link_ && Link_->Paced(*this, RoomForProgram())) Far_.OnWake(*this);
    const Sim::Time T = Now();
    bool Due = false;
    while (!Wakes_.empty() && *Wakes_.begin() <= T) {
        Wakes_.erase(Wakes_.begin());
        Due = true;
    }
    if (Due) Far_.OnWake(*this);
    // What the program's bytes of this pass sent the board, in one write.
    if (Link_) Link_->Flush();
}

int Call::MillisecondsToWake() const {
    const int Pace = Link_ ? Link_->MillisecondsToPace(RoomForProgram()) : -1;
    return SoonerOf(SoonerOf(Pace, FarSideWake()), ToLoginDeadline());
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
