// The one checker of the whole-run tables, and each row as a test of its own:
// a table registers its rows with
//   INSTANTIATE_TEST_SUITE_P(Name, ScenarioRow, ::testing::ValuesIn(Rows), RowName);
// and every row is then listed, run and reported by its own name.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "harness/scenario.h"

namespace Scenario {

// Plays a row and compares everything it states; a failure names the row.
Outcome Check(const Case& C);

// Long texts compared where they first differ, not printed whole.
::testing::AssertionResult Same(const std::string& Actual, const std::string& Expected);

class ScenarioRow : public ::testing::TestWithParam<Case> {};

// The row's name as a test's: letters and digits, the rest as one "_".
std::string RowName(const ::testing::TestParamInfo<Case>& Info);

// A failing row is named, not dumped byte by byte.
inline void PrintTo(const Case& C, std::ostream* Out) { *Out << '"' << C.Name << '"'; }

}  // namespace Scenario
