// The script file, read by lines.
//
// A line ends at CR, and an LF right after that CR belongs to the line end;
// an LF anywhere else is an ordinary byte. A Ctrl-Z, or the end of the file,
// ends the text: nothing after a Ctrl-Z is ever read.
#pragma once

#include "base/short_string.h"
#include "base/text.h"

namespace Driver {

// The line read last.
extern Base::String255 ScriptLine;

// Opens the script for reading; false when the system refuses.
bool OpenScript(Base::Text Name);
void CloseScript();

// Reads the next line into ScriptLine: at most its first 255 bytes, the rest
// of the line skipped. At the end of the text the line is empty. False when
// the file could not be read: ScriptLine is then empty and the text counts as
// ended from there on, since a line cut short by the failure is not the
// script's line.
[[nodiscard]] bool ReadScriptLine();
// True once a line read so far held an LF that no CR came before: a file
// written with Linux line ends, which reads as one long line.
bool ScriptHasBareLineFeed();
// True when the next byte is a Ctrl-Z or there is none (or the file failed).
bool ScriptAtEnd();

}  // namespace Driver
