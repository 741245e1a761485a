// Where pcpsim's log lines and call records leave: a bounded queue that a
// writer thread of its own drains into a file, a pipe or a terminal. A call
// that logs never waits for the sink: a sink that does not keep up (a full
// pipe, a FIFO nobody reads, a disk that is full) costs lines, counted and
// said once, never a stalled call.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Pcpsim {

class Outlet {
public:
    // Takes Fd over (it is closed with the outlet; give it a dup of stderr).
    // MostBytes bounds the lines waiting and the batch being written.
    Outlet(int Fd, size_t MostBytes);
    // Writes what it can within ShutdownMilliseconds, then stops.
    ~Outlet();
    Outlet(const Outlet&) = delete;
    Outlet& operator=(const Outlet&) = delete;

    // Queues Line (a line end is added when it has none) and returns at
    // once: false when there is no room and the line is dropped.
    bool Put(std::string Line);
    // Lines dropped so far: for want of room, or lost to a failed write
    // (a note of drops that is lost counts too).
    uint64_t Dropped() const;
    // Lines Put from now on go to Fd (taken over); those queued before
    // still go to the old one, which is closed after them. For logrotate.
    void Reopen(int Fd);
    // Waits up to Milliseconds for every queued line to be written; true
    // when they were.
    bool Drain(int Milliseconds);

    // Where a run of drops is said once room comes again: a line made by
    // Say(count), Put into Into (this outlet by default). A records file
    // says its drops in the log, not among its records.
    void SayDrops(Outlet* Into, std::function<std::string(uint64_t)> Say);
    // Or Tell(count) is called (on the thread of the Put that finds room, or
    // at shutdown) to say it some other way.
    void TellDrops(std::function<void(uint64_t)> Tell);

    // 0, or why the writer could not start (an errno: the process is at its
    // thread limit). Without it nothing is written, and the owner says so.
    int NoWriter() const { return NoWriter_; }

    static constexpr int ShutdownMilliseconds = 500;

private:
    void Run();
    void WriteBatch(const std::string& Batch);
    bool WaitWritable(int Fd);
    void Lost(size_t Lines);
    void SayUnsaid();

    mutable std::mutex M_;
    std::condition_variable Wake_;
    std::condition_variable Idle_;
    // A line, or (NewFd >= 0) the point where the lines after it go to a
    // new file.
    struct Item {
        std::string Line;
        int NewFd = -1;
    };
    std::deque<Item> Queue_;
    size_t Bytes_ = 0;  // queued plus the batch being written
    size_t MostBytes_;
    uint64_t Dropped_ = 0;
    uint64_t Unsaid_ = 0;  // dropped since the last note
    bool Writing_ = false;
    bool Stop_ = false;
    int Fd_;
    int NoWriter_ = 0;
    std::function<std::string(uint64_t)> Say_;  // in this outlet, unless Tell_
    std::function<void(uint64_t)> Tell_;
    std::thread Writer_;
};

}  // namespace Pcpsim
