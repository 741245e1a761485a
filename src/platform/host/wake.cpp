#include "platform/host/wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace Host {
namespace {

int MainWake = -1;
// The main flow's sleep and the batches delivered, for one wake-up a batch
// and none while the main flow is busy: each side stores its own, then
// reads the other's, so at least one of them sees the other (a batch that
// comes as the main flow goes to sleep either finds it asleep and wakes
// it, or is found by it before it sleeps).
std::atomic<bool> MainSleeps{false};
std::atomic<uint64_t> Batches{0};
uint64_t BatchesSeen = 0;  // the main flow's

}  // namespace

void SetUpWake() { MainWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

int WakeFd() { return MainWake; }

void WakeMain() {
    const uint64_t One = 1;
    (void)!write(MainWake, &One, sizeof One);
}

void BatchDelivered() {
    Batches.fetch_add(1, std::memory_order_seq_cst);
    if (MainSleeps.exchange(false, std::memory_order_seq_cst)) WakeMain();
}

bool MainMaySleep() {
    MainSleeps.store(true, std::memory_order_seq_cst);
    const uint64_t Now = Batches.load(std::memory_order_seq_cst);
    if (Now == BatchesSeen) return true;
    // A batch came since the last look: the wait's next pass may not have
    // seen it yet.
    MainSleeps.store(false, std::memory_order_seq_cst);
    BatchesSeen = Now;
    return false;
}

void MainAwake() {
    MainSleeps.store(false, std::memory_order_seq_cst);
    BatchesSeen = Batches.load(std::memory_order_seq_cst);
}

}  // namespace Host
