// The one loop of the real-time modes: it owns every line, every call's
// models and the network, so none of them needs a lock. Descriptors are
// watched through epoll, timers run on the one monotonic clock, signals come
// in as a descriptor of their own, and what ran off the loop (a password's
// hash, a file read again) comes back as a job posted to it.
#pragma once

#include <sys/epoll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/wire.h"

namespace Pcpsim {

class EventLoop {
public:
    // A descriptor the loop watches, and what to do when it is ready.
    struct Watch {
        std::function<void(uint32_t Events)> Ready;

    private:
        friend class EventLoop;
        int Fd_ = -1;
        uint32_t Events_ = 0;
    };
    struct Timer {
        std::function<void()> Fire;
        bool Armed() const { return Armed_; }

    private:
        friend class EventLoop;
        bool Armed_ = false;
        bool Due_ = false;  // taken out as due in this pass, not yet run
        std::multimap<Sim::Time, Timer*>::iterator At_;
    };

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Blocks Signals for the whole process (every thread made after this
    // inherits the mask) and takes them through the loop; "" or why not.
    std::string Open(const std::vector<int>& Signals);
    // What a signal taken through the loop does.
    void OnSignal(int Number, std::function<void()> Do);

    // Watches Fd for Events (EPOLLIN, EPOLLOUT, EPOLLRDHUP); Fd -1 or
    // Events 0 stops watching. Called again with the same Fd, it changes
    // what is watched for. Whoever closes a watched descriptor says so here
    // first, or right after, before anything else of the loop runs.
    void Set(Watch& W, int Fd, uint32_t Events);
    void Forget(Watch& W) { Set(W, -1, 0); }
    // Runs T.Fire once the clock (Now()) reaches At.
    void Arm(Timer& T, Sim::Time At);
    void Disarm(Timer& T);
    // Runs Do on the loop once the events in hand are done: the end of a
    // line whose watches may still be in this pass's list.
    void Defer(std::function<void()> Do);
    // From any thread: Do runs on the loop's thread. False once the loop
    // has stopped, and Do is dropped.
    bool Post(std::function<void()> Do);

    // Until Stop.
    void Run();
    void Stop() { Stopping_ = true; }
    bool Stopping() const { return Stopping_; }
    // Whether this is the loop's own thread.
    bool OnLoop() const { return std::this_thread::get_id() == Owner_; }

private:
    void Signalled();
    void Posted();
    int Timeout() const;
    void RunTimers();

    int Epoll_ = -1, Signals_ = -1, Wake_ = -1;
    Watch SignalWatch_, WakeWatch_;
    std::map<int, std::function<void()>> OnSignal_;
    std::multimap<Sim::Time, Timer*> Timers_;
    std::vector<std::function<void()>> Deferred_;
    std::vector<Watch*> Gone_;  // stopped watching in this pass
    std::mutex PostLock_;       // guards Posts_ and Closed_: the one thing other threads touch
    std::deque<std::function<void()>> Posts_;
    bool Closed_ = false;
    bool Stopping_ = false;
    std::thread::id Owner_;
};

// The program's loop, for the parts that need it (the lines, the pool).
EventLoop& Loop();

}  // namespace Pcpsim
