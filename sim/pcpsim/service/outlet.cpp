#include "sim/pcpsim/service/outlet.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace Pcpsim {

namespace {

// One write takes at most this much: a batch of whole lines.
constexpr size_t BatchBytes = 64 * 1024;

enum class Sink { Regular, Socket, Other };

Sink KindOf(int Fd) {
    struct stat S {};
    if (fstat(Fd, &S) != 0) return Sink::Other;
    if (S_ISREG(S.st_mode)) return Sink::Regular;
    if (S_ISSOCK(S.st_mode)) return Sink::Socket;
    return Sink::Other;
}

// A pipe, a FIFO or a terminal is written without blocking, so a reader
// that stops costs lines and never the writer's shutdown. O_NONBLOCK on the
// descriptor itself would be shared with whoever else holds it (the shell
// that started pcpsim, for stderr), so the outlet opens one of its own.
int OwnDescriptor(int Fd) {
    if (KindOf(Fd) != Sink::Other) return Fd;
    const std::string Path = "/proc/self/fd/" + std::to_string(Fd);
    const int Own = open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (Own < 0) return Fd;
    close(Fd);
    return Own;
}

std::string DefaultSay(uint64_t Count) {
    return "pcpsim: " + std::to_string(Count) + (Count == 1 ? " line" : " lines") + " dropped: the log did not keep up";
}

size_t LinesIn(const std::string& Text, size_t From, size_t To) {
    return static_cast<size_t>(std::count(Text.begin() + static_cast<std::ptrdiff_t>(From),
                                          Text.begin() + static_cast<std::ptrdiff_t>(To), '\n'));
}

}  // namespace

Outlet::Outlet(int Fd, size_t MostBytes) : MostBytes_(MostBytes), Fd_(OwnDescriptor(Fd)), Say_(DefaultSay) {
    // The writer takes no signal: they are the event loop's, and SIGPIPE
    // from a reader that went away is only a failed write here.
    sigset_t All, Old;
    sigfillset(&All);
    pthread_sigmask(SIG_SETMASK, &All, &Old);
    try {
        Writer_ = std::thread([this] { Run(); });
    } catch (const std::system_error& E) {
        NoWriter_ = E.code().value() ? E.code().value() : EAGAIN;
    }
    pthread_sigmask(SIG_SETMASK, &Old, nullptr);
}

Outlet::~Outlet() {
    // Drops not said yet (no line came after them) are said last.
    SayUnsaid();
    if (!NoWriter_) Drain(ShutdownMilliseconds);
    {
        std::lock_guard<std::mutex> L(M_);
        Stop_ = true;
    }
    Wake_.notify_all();
    if (Writer_.joinable()) Writer_.join();
    for (const Item& I : Queue_)
        if (I.NewFd >= 0) close(I.NewFd);
    if (Fd_ >= 0) close(Fd_);
}

bool Outlet::Put(std::string Line) {
    if (Line.empty() || Line.back() != '\n') Line += '\n';
    std::function<void(uint64_t)> Tell;
    uint64_t Told = 0;
    {
        std::lock_guard<std::mutex> L(M_);
        if (Bytes_ + Line.size() > MostBytes_ || Stop_) {
            ++Dropped_;
            ++Unsaid_;
            return false;
        }
        if (Unsaid_ > 0) {
            if (Tell_) {
                Tell = Tell_;
                Told = Unsaid_;
                Unsaid_ = 0;
            } else {
                std::string Note = Say_(Unsaid_);
                if (Note.empty() || Note.back() != '\n') Note += '\n';
                if (Bytes_ + Note.size() + Line.size() <= MostBytes_) {
                    Bytes_ += Note.size();
                    Queue_.push_back({std::move(Note)});
                    Unsaid_ = 0;
                }
            }
        }
        Bytes_ += Line.size();
        Queue_.push_back({std::move(Line)});
    }
    Wake_.notify_one();
    if (Tell) Tell(Told);
    return true;
}

uint64_t Outlet::Dropped() const {
    std::lock_guard<std::mutex> L(M_);
    return Dropped_;
}

void Outlet::Reopen(int Fd) {
    const int Own = OwnDescriptor(Fd);
    {
        std::lock_guard<std::mutex> L(M_);
        if (Stop_) {
            close(Own);
            return;
        }
        Queue_.push_back({std::string(), Own});
    }
    Wake_.notify_all();
}

bool Outlet::Drain(int Milliseconds) {
    std::unique_lock<std::mutex> L(M_);
    return Idle_.wait_for(L, std::chrono::milliseconds(Milliseconds),
                          [this] { return Queue_.empty() && !Writing_; });
}

void Outlet::SayDrops(Outlet* Into, std::function<std::string(uint64_t)> Say) {
    if (!Say) Say = DefaultSay;
    std::lock_guard<std::mutex> L(M_);
    if (Into && Into != this) {
        Tell_ = [Into, Say](uint64_t Count) { Into->Put(Say(Count)); };
    } else {
        Tell_ = nullptr;
        Say_ = std::move(Say);
    }
}

void Outlet::TellDrops(std::function<void(uint64_t)> Tell) {
    std::lock_guard<std::mutex> L(M_);
    Tell_ = std::move(Tell);
}

void Outlet::SayUnsaid() {
    std::function<void(uint64_t)> Tell;
    uint64_t Told = 0;
    {
        std::lock_guard<std::mutex> L(M_);
        if (Unsaid_ == 0) return;
        if (Tell_) {
            Tell = Tell_;
            Told = Unsaid_;
        } else {
            std::string Note = Say_(Unsaid_);
            if (Note.empty() || Note.back() != '\n') Note += '\n';
            if (Bytes_ + Note.size() > MostBytes_) return;
            Bytes_ += Note.size();
            Queue_.push_back({std::move(Note)});
        }
        Unsaid_ = 0;
    }
    Wake_.notify_one();
    if (Tell) Tell(Told);
}

void Outlet::Lost(size_t Lines) {
    if (Lines == 0) return;
    std::lock_guard<std::mutex> L(M_);
    Dropped_ += Lines;
    Unsaid_ += Lines;
}

void Outlet::Run() {
    std::unique_lock<std::mutex> L(M_);
    for (;;) {
        Wake_.wait(L, [this] { return Stop_ || !Queue_.empty(); });
        if (Queue_.empty()) {
            if (Stop_) return;
            continue;
        }
        // A new file takes over between batches, after every line queued
        // before it: no line is split between the rotated file and the new.
        if (Queue_.front().NewFd >= 0) {
            if (Fd_ >= 0) close(Fd_);
            Fd_ = Queue_.front().NewFd;
            Queue_.pop_front();
            if (Queue_.empty()) Idle_.notify_all();
            continue;
        }
        std::string Batch;
        while (!Queue_.empty() && Queue_.front().NewFd < 0 &&
               (Batch.empty() || Batch.size() + Queue_.front().Line.size() <= BatchBytes)) {
            Batch += Queue_.front().Line;
            Queue_.pop_front();
        }
        Writing_ = true;
        L.unlock();
        WriteBatch(Batch);
        L.lock();
        Writing_ = false;
        Bytes_ -= std::min(Bytes_, Batch.size());
        if (Queue_.empty()) Idle_.notify_all();
    }
}

// Waits for room in a pipe or socket; false once the outlet is stopping
// (by then Drain has had its time).
bool Outlet::WaitWritable(int Fd) {
    for (;;) {
        {
            std::lock_guard<std::mutex> L(M_);
            if (Stop_) return false;
        }
        pollfd P{Fd, POLLOUT, 0};
        const int R = poll(&P, 1, 50);
        if (R > 0) return (P.revents & (POLLERR | POLLNVAL)) == 0;
        if (R < 0 && errno != EINTR) return false;
    }
}

void Outlet::WriteBatch(const std::string& Batch) {
    const int Fd = Fd_;
    const Sink Kind = KindOf(Fd);
    const bool Append = (fcntl(Fd, F_GETFL) & O_APPEND) != 0;
    off_t Before = -1;
    if (Kind == Sink::Regular) {
        struct stat S {};
        Before = Append ? (fstat(Fd, &S) == 0 ? S.st_size : -1) : lseek(Fd, 0, SEEK_CUR);
    }
    size_t Done = 0;
    while (Done < Batch.size()) {
        const ssize_t N = Kind == Sink::Socket
                              ? send(Fd, Batch.data() + Done, Batch.size() - Done, MSG_DONTWAIT | MSG_NOSIGNAL)
                              : write(Fd, Batch.data() + Done, Batch.size() - Done);
        if (N > 0) {
            Done += static_cast<size_t>(N);
            continue;
        }
        if (N < 0 && errno == EINTR) continue;
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Kind != Sink::Regular && WaitWritable(Fd)) continue;
        break;
    }
    if (Done == Batch.size()) return;
    // The write failed part way. What went out up to the last whole line
    // stays; a part of a line is taken back from a file, so the next record
    // never joins it on one line.
    const size_t LastEnd = Batch.rfind('\n', Done == 0 ? 0 : Done - 1);
    const size_t Whole = (Done == 0 || LastEnd == std::string::npos) ? 0 : LastEnd + 1;
    if (Kind == Sink::Regular && Before >= 0 && Whole < Done) {
        const off_t Keep = Before + static_cast<off_t>(Whole);
        if (ftruncate(Fd, Keep) == 0 && !Append) lseek(Fd, Keep, SEEK_SET);
    } else if (Whole < Done) {
        // A pipe cannot take it back: end the part so the next line stands
        // on its own.
        const char End = '\n';
        (void)!write(Fd, &End, 1);
    }
    Lost(LinesIn(Batch, Whole, Batch.size()));
}

}  // namespace Pcpsim
