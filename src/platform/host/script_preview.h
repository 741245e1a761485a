// The Linux program's look at its script before a start-time wait, so a
// fault that the run would meet only when the time comes is said at once.
#pragma once

namespace Host {

// When a start time is given, before the wait: the script named by argument 1
// read at once, and what the run will find in it said on standard error.
void PreviewScript();

}  // namespace Host
