// The driver's one accessor pair: every UART register access goes through
// here, at the base address of the port OpenPort chose.
#pragma once

#include <cstdint>

#include "comport/comport.h"
#include "platform/platform.h"

namespace ComPort {

inline uint8_t ReadReg(uint8_t Offset) { return Platform::PortIn(static_cast<uint16_t>(PortBase + Offset)); }

inline void WriteReg(uint8_t Offset, uint8_t Value) {
    Platform::PortOut(static_cast<uint16_t>(PortBase + Offset), Value);
}

}  // namespace ComPort
