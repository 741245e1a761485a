// What can block or take long runs off the loop: a few threads, a bounded
// queue, and each job's answer back on the loop as a job of its own.
#pragma once

#include <cstddef>
#include <functional>

namespace Pcpsim::Pool {

inline constexpr int Threads = 4;          // as many hashes at once as passwords.h allows
inline constexpr size_t MostQueued = 1024;  // jobs waiting for a thread

// Work runs on a pool thread and gives what is then to run on the loop.
// False when the queue is full: nothing runs, and the caller answers for
// itself. Without a thread of the pool (none could start) the work runs
// on the loop itself, late in the pass, as it did before there was a pool.
using Answer = std::function<void()>;
bool Offload(std::function<Answer()> Work);

// Jobs taken and not yet answered.
size_t Busy();

}  // namespace Pcpsim::Pool
