// What the wait benchmarks share with their seam (bench_platform.cpp, a
// machine that is all CPU): the byte a port read gives, which the benchmark
// sets, and the count of what the echo wrote.
#pragma once

#include <cstdint>

namespace BenchPlatform {

// What the UART's receive register reads, for the next RxInterrupt.
extern uint8_t Received;
// Everything the echo wrote, so the writes cannot be optimised away.
extern uint64_t BytesWritten;

}  // namespace BenchPlatform
