// Forced in front of every logic source of the fuzz build. The logic keeps
// its state in module-level variables, which a fresh process finds zeroed or
// as initialised; a fuzz target plays many runs in one process, so it puts
// that state back before each (fresh_state.h). These sections gather it,
// and logic_state.ld marks where they begin and end. Their names are not C
// identifiers, so AddressSanitizer still keeps its red zones round every
// variable in them.
#pragma clang section bss = "ringmate.logic.bss" data = "ringmate.logic.data"
