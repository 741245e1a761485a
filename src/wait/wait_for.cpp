#include "base/short_string.h"
#include "platform/platform.h"
#include "wait/line_buffer.h"
#include "wait/wait.h"

namespace Wait {
namespace {

// The other side never sends it, so a wait for it is a pause that echoes.
constexpr Base::Text PauseText = Base::Lit("ZZ");

// The call's own copy of its target, whatever the caller's bytes do meanwhile.
Base::String255 TargetCopy;

}  // namespace

bool WaitFor(Base::Text Target, uint16_t Seconds, bool Echo) {
    TargetCopy.Assign(Target);
    const Base::Text Wanted = TargetCopy.View();
    const int32_t Start = Secs();
    LineBuffer.Clear();
    for (;;) {
        const Taken Got = TakePass(Echo, PassBytes, &Wanted, 1);
        if (Got == Taken::Matched) break;
        if (SecsSince(Start) > Seconds) break;
        // Nothing but a byte, a key or a break can end the wait before the
        // clock passes its limit.
        if (Got == Taken::Nothing) Platform::IdleUntil(Start + Seconds);
    }
    // The clock decides, not the test that ended the loop: a text that
    // completes as the limit passes is too late.
    return SecsSince(Start) <= Seconds;
}

void Pause(uint16_t Seconds) { static_cast<void>(WaitFor(PauseText, Seconds, true)); }

}  // namespace Wait
