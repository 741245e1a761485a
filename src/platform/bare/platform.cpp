// A machine with nothing attached: no ports, no keys, no files, no clock.
// It exists so that the logic can be linked with no hosted library at all,
// for a 16-bit real-mode target, which proves it still builds for DOS. It is
// never run.

#include "platform/platform.h"

extern "C" {
// What a freestanding compiler may call on its own for copies and fills.
void* memcpy(void* To, const void* From, size_t Count) {
    auto* T = static_cast<unsigned char*>(To);
    auto* F = static_cast<const unsigned char*>(From);
    while (Count--) *T++ = *F++;
    return To;
}
void* memmove(void* To, const void* From, size_t Count) {
    auto* T = static_cast<unsigned char*>(To);
    auto* F = static_cast<const unsigned char*>(From);
    if (T < F)
        while (Count--) *T++ = *F++;
    else
        while (Count--) T[Count] = F[Count];
    return To;
}
void* memset(void* To, int Byte, size_t Count) {
    auto* T = static_cast<unsigned char*>(To);
    while (Count--) *T++ = static_cast<unsigned char>(Byte);
    return To;
}
int memcmp(const void* A, const void* B, size_t Count) {
    auto* X = static_cast<const unsigned char*>(A);
    auto* Y = static_cast<const unsigned char*>(B);
    for (; Count--; ++X, ++Y)
        if (*X != *Y) return *X < *Y ? -1 : 1;
    return 0;
}

[[noreturn]] void _start() { ProgramEntry(); }
}

namespace Platform {

uint8_t PortIn(uint16_t) { return 0xFF; }
void PortOut(uint16_t, uint8_t) {}
void PortOutWord(uint16_t, uint16_t) {}
uint16_t ReadBiosWord(uint16_t) { return 0; }
void WriteBiosWord(uint16_t, uint16_t) {}
FarAddress GetVector(uint8_t) { return {}; }
void SetVector(uint8_t, FarAddress) {}
FarAddress InterruptEntry(InterruptHandler) { return {}; }
void DisableInterrupts() {}
void EnableInterrupts() {}
TimeOfDay GetTimeOfDay() { return {}; }
TickCount ReadTickCount() { return {}; }
bool KeyWaiting() { return false; }
uint16_t ReadKey() { return 0; }
void SetBreakChecking(bool) {}
uint16_t ArgCount() { return 0; }
Base::Text ArgText(uint16_t) { return {}; }
uint16_t GetEnvVar(Base::Text, char*, uint16_t) { return 0; }
uint16_t RunCommand(Base::Text, Base::Text) { return 2; }
uint16_t OpenTextFile(Base::Text) { return 2; }
int32_t ReadTextFile(char*, uint16_t) { return 0; }
void CloseTextFile() {}
void WriteStandardOutput(const char*, uint16_t) {}
void WriteStandardError(const char*, uint16_t) {}
[[noreturn]] void ExitProcess(uint8_t) {
    for (;;) {
    }
}
void Idle() {}

}  // namespace Platform
