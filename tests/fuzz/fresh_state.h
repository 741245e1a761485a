// The logic's module state as a fresh process finds it, put back before each
// run that a fuzz target plays in its own process, so that every input runs
// the same way whatever ran before it.
#pragma once

#include <cstddef>

namespace FuzzSupport {

// Copies the state the first time, before any run has touched it; every later
// call puts that copy back.
void FreshLogicState();

// Aborts unless the state put back holds the logic's module variables, one
// of each module: a build without logic_state.h would leave them out, and
// every run would then see what the one before it left.
void CheckLogicState();

}  // namespace FuzzSupport
