#include "harness/thread_platform.h"

#include "platform/platform.h"

namespace ThreadPlatform {
namespace {

constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t Com1Iir = Com1 + 2;
constexpr uint8_t IirIdle = 0x01;

// Only the interrupt thread writes and reads it: a PC's RBR is read by the
// handler that the byte's arrival started.
thread_local uint8_t Received = 0;

}  // namespace

void SetReceivedByte(uint8_t Byte) { Received = Byte; }

}  // namespace ThreadPlatform

namespace Platform {

uint8_t PortIn(uint16_t Port) {
    if (Port == ThreadPlatform::Com1) return ThreadPlatform::Received;
    if (Port == ThreadPlatform::Com1Iir) return ThreadPlatform::IirIdle;
    return 0;
}
void PortOut(uint16_t, uint8_t) {}
void PortOutWord(uint16_t, uint16_t) {}
uint16_t ReadBiosWord(uint16_t Offset) { return Offset == 0 ? ThreadPlatform::Com1 : 0; }
void WriteBiosWord(uint16_t, uint16_t) {}
FarAddress GetVector(uint8_t) { return {}; }
void SetVector(uint8_t, FarAddress) {}
FarAddress InterruptEntry(InterruptHandler) { return {}; }
void DisableInterrupts() {}
void EnableInterrupts() {}

}  // namespace Platform
