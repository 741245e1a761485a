#include "platform/platform.h"
#include "wait/wait.h"

namespace Wait {
namespace {

// The count Secs last divided, and what it gave: a wait asks many times a
// tick, and the count changes only 18.2 times a second. The first count read
// is never this one, since the BIOS's high half stops at 0x18.
Platform::TickCount LastCount{0xFFFF, 0xFFFF};
int32_t LastSecs = 0;

}  // namespace

int32_t Secs() {
    const Platform::TickCount Count = Platform::ReadTickCount();
    if (Count.Low == LastCount.Low && Count.High == LastCount.High) return LastSecs;
    LastCount = Count;
    const uint32_t Ticks = (uint32_t{Count.High} << 16) | Count.Low;
    // Ticks divided by 18.2 and rounded, in integers: no count of a day comes
    // within 0.005 of a half, so this is exact. 10 x 1,573,039 fits in 32 bits.
    LastSecs = static_cast<int32_t>((10 * Ticks + 91) / 182);
    return LastSecs;
}

int32_t SecsSince(int32_t Start) {
    // The difference turns negative across midnight; a day added and taken
    // off again counts the fall to 0 as the one step it is. No wait is long
    // enough to see a day go round. Two readings of Secs are less than a day
    // apart, so a comparison does what the remainder would; the remainder
    // stays for a Start from anywhere else.
    const int32_t Steps = Secs() - Start + SecsPerDay;
    if (Steps >= 0 && Steps < 2 * SecsPerDay) return Steps >= SecsPerDay ? Steps - SecsPerDay : Steps;
    return Steps % SecsPerDay;
}

}  // namespace Wait
