// The process's own arguments, as the seam gives them to the program.
#pragma once

namespace Host {

void SetArgs(int Count, char** Values);
// The run was asked for its usage text (--help): the usage exit is a success.
void UsageIsTheAnswer();
bool UsageAnswers();

}  // namespace Host
