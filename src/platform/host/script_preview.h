#pragma once

namespace Host {

// When a start time is given, before the wait: the script named by argument 1
// read at once, and what the run will find in it said on standard error.
void PreviewScript();

}  // namespace Host
