// The far end of one serial line, as the models of the far side see it.
//
// Whoever hosts the models (the virtual PC in the tests and the dry run,
// pcpsim in real time, the benches on a sped-up clock, the tests that turn a
// clock by hand) provides a Wire and feeds the models what the program does
// on its side.
// Nothing here knows about the program or about the software PC.
#pragma once

#include <cstdint>
#include <string>

#include "line/serial_line.h"

namespace Sim {

// Microseconds, in whatever time the host keeps (virtual or real).
using Time = SerialLine::Time;
using SerialLine::Millisecond;
using SerialLine::Second;

// The modem status lines as the far side drives them.
using ModemInputs = SerialLine::ModemInputs;

// The far end of the line, and what the program's side does, delivered to
// the far side.
using Wire = SerialLine::Wire;
using FarEnd = SerialLine::FarEnd;

}  // namespace Sim
