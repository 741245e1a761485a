/*
 * Puts the logic's module variables back to a saved image, so one run in a process can't affect
 * the next. The first FreshLogicState call checks the region's bounds and saves its bytes; each
 * later call copies them back over the live variables.
 */
#include "fresh_state.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "comport/comport.h"
#include "dialer/dialer.h"
#include "driver/driver.h"
#include "driver/script_file.h"
#include "script/script_runner.h"
#include "wait/line_buffer.h"
#include "wait/wait.h"

// Only the addresses of these two count: they bound a half-open range, with the end one past the
// last byte.
extern "C" unsigned char __ringmate_logic_state_begin[];
extern "C" unsigned char __ringmate_logic_state_end[];

namespace FuzzSupport {
namespace {

size_t StateSize() { return static_cast<size_t>(__ringmate_logic_state_end - __ringmate_logic_state_begin); }

bool InState(const void* Address) {
    const unsigned char* A = static_cast<const unsigned char*>(Address);
    return A >= __ringmate_logic_state_begin && A < __ringmate_logic_state_end;
}

// The state holds AddressSanitizer's red zones between the variables; they
// are copied like the rest, byte by byte and unchecked, so no interceptor
// sees them either.
__attribute__((no_sanitize("address"))) void CopyBytes(volatile unsigned char* To, const volatile unsigned char* From,
                                                     size_t Count) {
    // Volatile access keeps the compiler from turning this loop into a memcpy call, which
    // AddressSanitizer would intercept.
    for (size_t i = 0; i < Count; ++i) To[i] = From[i];
}

}  // namespace

void CheckLogicState() {
    // A sample of variables from each module; one outside the range would silently keep its value
    // between runs.
    const void* Each[] = {&ComPort::RxBuffer, &ComPort::PortOpen, &Dialer::RetryCount, &Driver::BreakFlag,
                          &Driver::ScriptLine, &Script::WaitTime, &Wait::LineBuffer, &Wait::EntryCount};
    for (const void* A : Each) {
        if (!InState(A)) {
            std::fprintf(stderr, "a module variable of the logic lies outside its gathered state\n");
            std::abort();
        }
    }
}

void FreshLogicState() {
    static std::vector<unsigned char> Fresh;
    // The first call restores nothing, so it must come before any logic has changed the state.
    if (Fresh.empty()) {
        CheckLogicState();
        Fresh.resize(StateSize());
        CopyBytes(Fresh.data(), __ringmate_logic_state_begin, StateSize());
        return;
    }
    CopyBytes(__ringmate_logic_state_begin, Fresh.data(), StateSize());
}

}  // namespace FuzzSupport
