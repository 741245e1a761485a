// How a run's results cross the pipe from the child that played it.
#pragma once

#include <string>

#include "platform/virtual/machine.h"

namespace VirtualPc::WireFormat {

std::string Encode(const RunResult& Result);
// False when Bytes is not one whole encoded result (the child died first).
bool Decode(const std::string& Bytes, RunResult& Result);

}  // namespace VirtualPc::WireFormat
