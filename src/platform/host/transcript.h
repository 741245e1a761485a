// The run's transcript on Linux: RINGMATE_TRANSCRIPT names a file to which
// the machine appends, one timed line each, the bytes the line carried, its
// modem lines, the port's open and release, the commands run and the exit.
// It is the machine's record, made below the seam; the program knows nothing
// of it. Every call is safe from any thread and does nothing when no
// transcript was asked for.
#pragma once

#include <string_view>

#include "hosted/transcript/line_tap.h"

namespace Host::Transcript {

// Opens the file the environment names (with O_APPEND: earlier runs stay).
// A file that cannot be opened is said once on standard error; the run goes
// on without a transcript.
void Open(int ArgCount, char** Args);
bool On();

// Bytes on the line: Sent by the program or Received from the far side.
void Sent(std::string_view Bytes);
void Received(std::string_view Bytes);
// An event of the machine's own ("COM1 DCD off", "exit code 0").
void Event(std::string_view Text);
// Something the script did that may not be what its author meant (a wait
// that timed out, a line taken as a comment): a line marked "!".
void Finding(std::string_view Text);
// Writes what is still held (a run of bytes not yet ended); at the exit.
void Flush();
// A text no line of the file may show (the network password): "<hidden>"
// stands in its place in the bytes either way.
void Hide(std::string_view Secret);

// The same file as the record a line's tap and the run's own moments go
// into: each call is one of the above.
::Transcript::Record& AsRecord();

}  // namespace Host::Transcript
