// The one wait of the Linux machine: a received byte, a key, a signal or the
// next BIOS tick, whichever comes first, in one poll, so waiting costs no
// processor and a byte is echoed and matched as soon as it is in.

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/host/host.h"
#include "platform/host/keys/keyboard.h"
#include "platform/platform.h"

namespace Platform {
namespace {

int TickTimer() {
    static const int Timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    return Timer;
}

void Drain(int Fd) {
    uint64_t Count[2];
    while (read(Fd, Count, sizeof Count) > 0) {
    }
}

}  // namespace

void Idle() {
    {
        std::lock_guard<std::recursive_mutex> Hold(Host::MachineLock());
        Host::ServiceSignals();
        // Brought to the foreground or sent to the background since the
        // last pass (a continue wakes this wait): the keys follow.
        Host::Keyboard::Follow();
        // An Esc whose wait is over is the Esc key now, whether or not a
        // wait reads keys: a deadline already past would make the poll
        // below return at once, pass after pass.
        Host::Keyboard::Settle(Host::MonotonicNow());
    }
    // A lone Esc is decided when its wait runs out, which may come before
    // the tick.
    int64_t Until = Host::NextTickAt();
    const int64_t Esc = Host::Keyboard::Deadline();
    if (Esc >= 0 && Esc < Until) Until = Esc;
    const itimerspec At{{0, 0}, {static_cast<time_t>(Until / 1000000), static_cast<long>(Until % 1000000 * 1000)}};
    timerfd_settime(TickTimer(), TFD_TIMER_ABSTIME, &At, nullptr);

    pollfd Watch[4] = {{Host::WakeFd(), POLLIN, 0},
                       {Host::SignalFd(), POLLIN, 0},
                       {TickTimer(), POLLIN, 0},
                       {Host::Keyboard::Fd(), POLLIN, 0}};
    const nfds_t Count = Watch[3].fd >= 0 ? 4 : 3;
    // Interrupted by a signal is one of the things the wait is for.
    if (poll(Watch, Count, -1) > 0) {
        if (Watch[0].revents) Drain(Watch[0].fd);
        if (Watch[1].revents) Host::DrainSignalFd();
        if (Watch[2].revents) Drain(Watch[2].fd);
    }
    std::lock_guard<std::recursive_mutex> Hold(Host::MachineLock());
    if (Count == 4 && Watch[3].revents) Host::Keyboard::Poll(Host::MonotonicNow());
    Host::ServiceSignals();
}

}  // namespace Platform
