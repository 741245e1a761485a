#include "sim/pcpsim/work_pool.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "sim/pcpsim/event_loop.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim::Pool {

namespace {

// Never freed: a thread stuck in a read that never ends (a file that is no
// regular file) must not find its queue gone as the program exits, and the
// program does not wait for it.
struct Queue {
    std::mutex Lock;
    std::condition_variable Ready;
    std::deque<std::function<Answer()>> Jobs;
};
Queue& TheQueue() {
    static Queue* Q = new Queue;
    return *Q;
}

int Started = -1;  // threads running; -1 before the first job
// Short of threads (the process was at its limit), the pool tries again at
// a job at most this often: the limit may have been a moment's.
constexpr Sim::Time TryAgainAfter = Sim::Second;
Sim::Time TriedAt = 0;
bool Short = false;  // the last try started none
std::atomic<size_t> Taken{0};

void* Worker(void*) {
    Queue& Q = TheQueue();
    for (;;) {
        std::function<Answer()> Job;
        {
            std::unique_lock<std::mutex> G(Q.Lock);
            Q.Ready.wait(G, [&] { return !Q.Jobs.empty(); });
            Job = std::move(Q.Jobs.front());
            Q.Jobs.pop_front();
        }
        Answer Then = Job();
        if (!Loop().Post([Then = std::move(Then)] {
                --Taken;
                if (Then) Then();
            }))
            --Taken;
    }
    return nullptr;
}

// The threads, made at the first job (a mode that never needs one has
// none), and those missing made at a later one.
void Start() {
    if (Started < 0) Started = 0;
    TriedAt = Now();
    const int Before = Started;
    pthread_attr_t Attr;
    pthread_attr_init(&Attr);
    pthread_attr_setdetachstate(&Attr, PTHREAD_CREATE_DETACHED);
    int Error = 0;
    while (Started < Threads) {
        pthread_t T;
        if ((Error = pthread_create(&T, &Attr, Worker, nullptr)) != 0) break;
        ++Started;
    }
    pthread_attr_destroy(&Attr);
    if (Error != 0 && (Started > Before || !Short))
        Log(std::string("pool: cannot start a thread: ") + std::strerror(Error) + "; " + std::to_string(Started) +
            " run");
    else if (Error == 0 && Started > Before && (Short || Before > 0))
        Log("pool: " + std::to_string(Started) + " threads run");
    Short = Started == Before && Error != 0;
}

}  // namespace

bool Offload(std::function<Answer()> Work) {
    if (Started < 0 || (Started < Threads && Now() - TriedAt >= TryAgainAfter)) Start();
    if (Started == 0) {
        ++Taken;
        Loop().Defer([Work = std::move(Work)] {
            --Taken;
            if (Answer Then = Work()) Then();
        });
        return true;
    }
    Queue& Q = TheQueue();
    {
        std::lock_guard<std::mutex> G(Q.Lock);
        if (Q.Jobs.size() >= MostQueued) return false;
        Q.Jobs.push_back(std::move(Work));
        ++Taken;
    }
    Q.Ready.notify_one();
    return true;
}

size_t Busy() { return Taken; }

}  // namespace Pcpsim::Pool
