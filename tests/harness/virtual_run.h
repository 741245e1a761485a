// Running a body of test code as one process on the virtual PC, with the
// assertions it makes inside the child reported in the test that ran it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/virtual/machine.h"

namespace TestSupport {

VirtualPc::RunResult RunChecked(VirtualPc::Machine& M, const std::function<void()>& Body = [] { ProgramEntry(); });

// Inside a RunChecked body: Check runs in the child as the process ends,
// however it ends, and the assertions it makes are reported like the body's.
void AtExit(std::function<void()> Check);

// Bytes as a reader can check them: CR, LF, BEL and others by name.
std::string Visible(const std::string& Bytes);

// The banner every run writes first.
inline const std::string Banner = "\r\n\n  Ringmate v1.0      by the Ringmate authors\r\n\r\n";

}  // namespace TestSupport
