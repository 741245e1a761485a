// Idle: the one wait of the Linux machine.
#pragma once

#include <cstdint>

#include "platform/host/com_ports.h"

namespace Host {

constexpr int64_t NoEnd = INT64_MAX;
constexpr int NoMinute = -2;  // no minute of the day is this
void Rest(int64_t Until, int Minute, Reader Reads);

}  // namespace Host
