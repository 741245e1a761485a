#include "platform/platform.h"
#include "wait/wait.h"

namespace Wait {

int32_t Secs() {
    const Platform::TickCount Count = Platform::ReadTickCount();
    const uint32_t Ticks = (uint32_t{Count.High} << 16) | Count.Low;
    // Ticks divided by 18.2 and rounded, in integers: no count of a day comes
    // within 0.005 of a half, so this is exact. 10 x 1,573,039 fits in 32 bits.
    return static_cast<int32_t>((10 * Ticks + 91) / 182);
}

int32_t SecsSince(int32_t Start) {
    // The difference turns negative across midnight; a day added and taken
    // off again counts the fall to 0 as the one step it is. No wait is long
    // enough to see a day go round.
    return (Secs() - Start + SecsPerDay) % SecsPerDay;
}

}  // namespace Wait
