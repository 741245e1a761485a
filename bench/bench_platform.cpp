// The seam for the benchmarks: a machine that is all CPU. The clock stands
// still and no key comes, so a wait ends only by a match; the byte RBR holds
// is whatever the benchmark put there; standard output goes nowhere. Only the
// operations that the waits and the driver reach are here: the link says so
// if a benchmark ever needs more.

#include "bench_platform.h"

#include "platform/platform.h"

namespace BenchPlatform {

uint8_t Received = 0;
uint64_t BytesWritten = 0;

}  // namespace BenchPlatform

namespace Platform {

uint8_t PortIn(uint16_t) { return BenchPlatform::Received; }
void PortOut(uint16_t, uint8_t) {}
void PortOutWord(uint16_t, uint16_t) {}
uint16_t ReadBiosWord(uint16_t) { return 0; }
void WriteBiosWord(uint16_t, uint16_t) {}
FarAddress GetVector(uint8_t) { return {}; }
void SetVector(uint8_t, FarAddress) {}
FarAddress InterruptEntry(InterruptHandler) { return {}; }
void DisableInterrupts() {}
void EnableInterrupts() {}

TickCount ReadTickCount() { return {0, 1000}; }
bool KeyWaiting() { return false; }
uint16_t ReadKey() { return 0; }
void WriteStandardOutput(const char*, uint16_t Length) { BenchPlatform::BytesWritten += Length; }
void Idle() {}
void IdleUntil(int32_t) {}

}  // namespace Platform
