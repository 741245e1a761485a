#include "sim/pcpsim/event_loop.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>

#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

namespace {

// Events in hand at once; more wait for the next pass.
constexpr int MostEvents = 256;

}  // namespace

EventLoop& Loop() {
    // Never freed: a pool thread may still post to it as the program exits.
    static EventLoop* The = new EventLoop;
    return *The;
}

EventLoop::EventLoop() : Owner_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() {
    {
        std::lock_guard<std::mutex> G(PostLock_);
        Closed_ = true;
        Posts_.clear();
    }
    for (const int Fd : {Epoll_, Signals_, Wake_})
        if (Fd >= 0) close(Fd);
}

std::string EventLoop::Open(const std::vector<int>& Signals) {
    Owner_ = std::this_thread::get_id();
    Epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (Epoll_ < 0) return std::string("epoll: ") + std::strerror(errno);
    sigset_t Mask;
    sigemptyset(&Mask);
    for (const int S : Signals) sigaddset(&Mask, S);
    // Blocked before any other thread starts, so the signals reach no
    // thread but come in here, between the loop's passes.
    if (pthread_sigmask(SIG_BLOCK, &Mask, nullptr) != 0) return "cannot block the signals";
    Signals_ = signalfd(-1, &Mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (Signals_ < 0) return std::string("signalfd: ") + std::strerror(errno);
    Wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (Wake_ < 0) return std::string("eventfd: ") + std::strerror(errno);
    // A peer that went away shows as a failed write.
    signal(SIGPIPE, SIG_IGN);
    SignalWatch_.Ready = [this](uint32_t) { Signalled(); };
    WakeWatch_.Ready = [this](uint32_t) { Posted(); };
    Set(SignalWatch_, Signals_, EPOLLIN);
    Set(WakeWatch_, Wake_, EPOLLIN);
    return "";
}

void EventLoop::OnSignal(int Number, std::function<void()> Do) { OnSignal_[Number] = std::move(Do); }

void EventLoop::Set(Watch& W, int Fd, uint32_t Events) {
    assert(OnLoop());
    if (Fd < 0) Events = 0;
    if (W.Fd_ == Fd && W.Events_ == Events) return;
    if (W.Fd_ >= 0 && W.Fd_ != Fd) {
        // A descriptor closed already left epoll on its own: EBADF, ENOENT.
        epoll_ctl(Epoll_, EPOLL_CTL_DEL, W.Fd_, nullptr);
        Gone_.push_back(&W);
        W.Fd_ = -1;
        W.Events_ = 0;
    }
    if (Fd < 0 || Events == 0) {
        if (W.Fd_ >= 0) {
            epoll_ctl(Epoll_, EPOLL_CTL_DEL, W.Fd_, nullptr);
            Gone_.push_back(&W);
        }
        W.Fd_ = -1;
        W.Events_ = 0;
        return;
    }
    epoll_event E{};
    E.events = Events;
    E.data.ptr = &W;
    if (W.Fd_ == Fd) {
        if (epoll_ctl(Epoll_, EPOLL_CTL_MOD, Fd, &E) != 0 && errno == ENOENT) epoll_ctl(Epoll_, EPOLL_CTL_ADD, Fd, &E);
    } else if (epoll_ctl(Epoll_, EPOLL_CTL_ADD, Fd, &E) != 0 && errno == EEXIST) {
        epoll_ctl(Epoll_, EPOLL_CTL_MOD, Fd, &E);
    }
    W.Fd_ = Fd;
    W.Events_ = Events;
}

void EventLoop::Arm(Timer& T, Sim::Time At) {
    assert(OnLoop());
    T.Due_ = false;
    if (T.Armed_) {
        if (T.At_->first == At) return;
        Timers_.erase(T.At_);
    }
    T.At_ = Timers_.emplace(At, &T);
    T.Armed_ = true;
}

void EventLoop::Disarm(Timer& T) {
    assert(OnLoop());
    T.Due_ = false;
    if (!T.Armed_) return;
    Timers_.erase(T.At_);
    T.Armed_ = false;
}

void EventLoop::Defer(std::function<void()> Do) {
    assert(OnLoop());
    Deferred_.push_back(std::move(Do));
}

bool EventLoop::Post(std::function<void()> Do) {
    {
        std::lock_guard<std::mutex> G(PostLock_);
        if (Closed_) return false;
        Posts_.push_back(std::move(Do));
    }
    const uint64_t One = 1;
    [[maybe_unused]] const ssize_t N = write(Wake_, &One, sizeof One);
    return true;
}

void EventLoop::Posted() {
    uint64_t Count = 0;
    [[maybe_unused]] const ssize_t N = read(Wake_, &Count, sizeof Count);
    std::deque<std::function<void()>> Jobs;
    {
        std::lock_guard<std::mutex> G(PostLock_);
        Jobs.swap(Posts_);
    }
    for (std::function<void()>& Do : Jobs) Do();
}

void EventLoop::Signalled() {
    signalfd_siginfo Info{};
    while (read(Signals_, &Info, sizeof Info) == static_cast<ssize_t>(sizeof Info)) {
        const auto It = OnSignal_.find(static_cast<int>(Info.ssi_signo));
        if (It != OnSignal_.end() && It->second) It->second();
    }
}

int EventLoop::Timeout() const {
    if (!Deferred_.empty()) return 0;
    if (Timers_.empty()) return -1;
    const Sim::Time Left = Timers_.begin()->first - Now();
    if (Left <= 0) return 0;
    // Rounded up: a wait this long finds the timer due.
    const Sim::Time Ms = (Left + Sim::Millisecond - 1) / Sim::Millisecond;
    return static_cast<int>(std::min<Sim::Time>(Ms, INT_MAX));
}

void EventLoop::RunTimers() {
    const Sim::Time T = Now();
    // Only those due now: a timer armed again for now runs on the next pass,
    // after the descriptors have had their turn.
    std::vector<Timer*> Due;
    for (auto It = Timers_.begin(); It != Timers_.end() && It->first <= T; It = Timers_.erase(It)) {
        It->second->Armed_ = false;
        It->second->Due_ = true;
        Due.push_back(It->second);
    }
    // One that an earlier one of these disarmed or armed again waits.
    for (Timer* Each : Due)
        if (Each->Due_) {
            Each->Due_ = false;
            if (Each->Fire) Each->Fire();
        }
}

void EventLoop::Run() {
    assert(OnLoop());
    epoll_event Events[MostEvents];
    while (!Stopping_) {
        const int N = epoll_wait(Epoll_, Events, MostEvents, Timeout());
        if (N < 0 && errno != EINTR) break;
        Gone_.clear();
        for (int I = 0; I < N && !Stopping_; ++I) {
            auto* W = static_cast<Watch*>(Events[I].data.ptr);
            // Stopped watching (or moved to another descriptor) since the
            // pass began: what epoll said is about the old one.
            if (std::find(Gone_.begin(), Gone_.end(), W) != Gone_.end()) continue;
            if (W->Ready) W->Ready(Events[I].events);
        }
        if (!Stopping_) RunTimers();
        std::vector<std::function<void()>> Later;
        Later.swap(Deferred_);
        for (std::function<void()>& Do : Later) Do();
    }
    std::lock_guard<std::mutex> G(PostLock_);
    Closed_ = true;
}

}  // namespace Pcpsim
