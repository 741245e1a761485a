// The one wait of the Linux machine: a batch of received bytes, a key, a
// signal, or the moment the logic's wait can next change of itself (the
// clock passing its limit, or for a plain Idle the next BIOS tick),
// whichever comes first, in one ppoll, so waiting costs no processor and a
// wait with nothing arriving wakes nobody until it ends.
//
// The waits count in the BIOS tick count, which this machine carries on by
// the monotonic clock: a step of the wall clock leaves them as they are, as
// it always did, and so does ppoll's monotonic timeout. The start-time wait
// watches the time of day instead; it sleeps to the next minute on a
// wall-clock timer that a step of the clock cancels, so the wait looks
// again at once, as it did at every tick before.

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/host/clock.h"
#include "platform/host/com_ports.h"
#include "platform/host/idle.h"
#include "platform/host/keys/keyboard.h"
#include "platform/host/machine.h"
#include "platform/host/signals.h"
#include "platform/host/wake.h"
#include "platform/platform.h"

namespace Host {
namespace {

// While the terminal is someone else's (the process in the background), how
// often Follow looks whether fg has brought it back.
constexpr int64_t AsideLookMicros = 500 * 1000;

int MinuteTimer() {
    static const int Timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    return Timer;
}

// Arms the wall-clock timer for the next minute of the local time of day;
// setting the clock fires it at once. False, and nothing armed, when the
// time of day shows Minute already: the wait that asked is over, though
// its last reading was of the minute before.
bool ArmMinuteTimer(int Minute) {
    timespec Real{};
    clock_gettime(CLOCK_REALTIME, &Real);
    tm Local{};
    const time_t Seconds = Real.tv_sec;
    localtime_r(&Seconds, &Local);
    if (Local.tm_hour * 60 + Local.tm_min == Minute) return false;
    const int Second = Local.tm_sec > 59 ? 59 : Local.tm_sec;
    const itimerspec At{{0, 0}, {Seconds + (60 - Second), 0}};
    timerfd_settime(MinuteTimer(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &At, nullptr);
    return true;
}

void DrainOnce(int Fd) {
    uint64_t Count = 0;
    (void)!read(Fd, &Count, sizeof Count);
}

}  // namespace

// One wait until Until on the monotonic clock (microseconds; NoEnd for
// none), or anything sooner that may change what the logic sees; with a
// Minute of the day (NoMinute for none), also the next minute of the time
// of day, and no wait at all while the time of day shows Minute. Reads:
// who takes the lines' bytes in meanwhile; for the main flow itself, the
// sleep also ends at the next batch, and the batch goes in before Rest
// returns.
void Rest(int64_t Until, int Minute, Reader Reads) {
    const bool ByMinute = Minute != NoMinute;
    const bool Main = Reads == Reader::Main;
    constexpr int Fixed = 4, Lines = 4;
    pollfd Watch[Fixed + Lines] = {};
    int Watched = 0;
    {
        MachineHold Hold;
        ServiceSignals();
        // Brought to the foreground or sent to the background since the
        // last look: the keys follow.
        Keyboard::Follow();
        // An Esc whose wait is over is the Esc key now, whether or not a
        // wait reads keys: a deadline already past would make the poll
        // below return at once, pass after pass.
        const int64_t Now = MonotonicNow();
        Keyboard::Settle(Now);
        // A lone Esc is decided when its wait runs out.
        const int64_t Esc = Keyboard::Deadline();
        if (Esc >= 0 && Esc < Until) Until = Esc;
        if (Keyboard::Aside() && Now + AsideLookMicros < Until) Until = Now + AsideLookMicros;
        ReadLinesOn(Reads);
        // Bytes went in: the wait looks at them before it sleeps.
        if (Main && TakeLines(Watch + Fixed, Lines, Watched, Until)) return;
        if (!Main) Watched = QuietLines(Watch + Fixed, Lines);
    }
    // A batch the pass that called may not have seen (the lines' threads
    // may have handed one over before the main flow took the lines back),
    // or the minute waited for is shown already: no sleep.
    const bool Over = !MainMaySleep() || (ByMinute && MinuteTimer() >= 0 && !ArmMinuteTimer(Minute));
    if (Over) {
        MainAwake();
        MachineHold Hold;
        if (!Main) ReadQuietLines(Watch + Fixed, 0);  // watching them no longer
        return;
    }

    Watch[0] = {WakeFd(), POLLIN, 0};
    Watch[1] = {SignalFd(), POLLIN, 0};
    Watch[2] = {Keyboard::Fd(), POLLIN, 0};
    Watch[3] = {ByMinute ? MinuteTimer() : -1, POLLIN, 0};
    // With no wall-clock timer the minute is looked for at every tick.
    if (ByMinute && MinuteTimer() < 0) Until = std::min(Until, NextTickAt());
    const int64_t Left = Until == NoEnd ? 0 : Until - MonotonicNow();
    const timespec Wait{static_cast<time_t>(Left > 0 ? Left / 1000000 : 0),
                        static_cast<long>(Left > 0 ? Left % 1000000 * 1000 : 0)};
    // An entry whose descriptor is -1 is passed over. Interrupted by a
    // signal is one of the things the wait is for.
    const int Ready = ppoll(Watch, static_cast<nfds_t>(Fixed + Watched), Until == NoEnd ? nullptr : &Wait, nullptr);
    MainAwake();
    if (Ready > 0) {
        if (Watch[0].revents) DrainOnce(Watch[0].fd);
        if (Watch[1].revents) DrainSignalFd();
        if (Watch[3].revents) DrainOnce(Watch[3].fd);  // the minute, or ECANCELED for a clock set
    }
    MachineHold Hold;
    if (Ready > 0 && Watch[2].revents && Watch[2].fd >= 0) Keyboard::Poll(MonotonicNow());
    if (Main) TakeLinesAfter(Watch + Fixed, Ready > 0 ? Watched : 0);
    else ReadQuietLines(Watch + Fixed, Ready > 0 ? Watched : 0);
    ServiceSignals();
}

}  // namespace Host

namespace Platform {

// A plain Idle is the hang-up wait's, which takes nothing from the ring:
// the lines' threads fill it meanwhile.
void Idle() { Host::Rest(Host::NextTickAt(), Host::NoMinute, Host::Reader::Lines); }

// A wait's: the main flow takes the bytes in itself, in its sleep.
void IdleUntil(int32_t Limit) { Host::Rest(Host::ClockPastAt(Limit), Host::NoMinute, Host::Reader::Main); }

// The start-time wait looks only at the time of day, which changes its
// minute once a minute, or when the clock is set; a line open by then is
// its thread's to read.
void IdleUntilClock(int32_t Minute) {
    // A minute the clock never shows can never be the one it shows now.
    const int Of = Minute >= 0 && Minute < 24 * 60 ? static_cast<int>(Minute) : -1;
    Host::Rest(Host::NoEnd, Of, Host::Reader::Lines);
}

}  // namespace Platform
