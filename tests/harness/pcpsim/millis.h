// The monotonic clock in milliseconds: every deadline of pcpsim's tests and
// their peers is counted on it.
#pragma once

#include <time.h>

namespace PcpsimTest {

inline long long Millis() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return T.tv_sec * 1000LL + T.tv_nsec / 1000000;
}

}  // namespace PcpsimTest
