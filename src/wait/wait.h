// Listening to the line: the seconds clock every time limit is counted in,
// and the two waits that echo what arrives and look for a text in the line
// now being received.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace Wait {

// The BIOS day on the clock's own scale: Secs runs from 0 at midnight to
// 86,431 and then starts again, so a whole day is 86,432 steps of it.
inline constexpr int32_t SecsPerDay = 86432;

// Seconds since midnight: the BIOS tick count divided by 18.2, rounded.
// Every call reads the tick count anew.
int32_t Secs();

// How many steps Secs has taken since it read Start, counted round the day:
// midnight, where Secs falls back to 0, is one more step like any other.
int32_t SecsSince(int32_t Start);

// Echoes what the port receives and looks for Target within one received
// line, for at most Seconds steps of Secs. True when the clock, read once
// more after the wait, is still within the limit.
bool WaitFor(Base::Text Target, uint16_t Seconds, bool Echo);

// A pause of Seconds steps that keeps echoing the line. It ends early only if
// the far side sends "ZZ", which none of them does.
void Pause(uint16_t Seconds);

// WaitForAny's results besides the number of the entry that matched.
inline constexpr uint8_t TimedOut = 0;
inline constexpr uint8_t Aborted = 255;
inline constexpr uint8_t MaxEntries = 10;

// Waits for the first of the texts of List, separated by ";", within one
// received line: the number of the matching text (the highest-numbered one
// when several complete on the same byte), TimedOut, or, when AllowAbort is
// set, Aborted for an Esc typed at the keyboard.
uint8_t WaitForAny(Base::Text List, uint16_t Seconds, bool AllowAbort, bool Echo);

// The texts the last WaitForAny made of its list, Entries[0] being text 1.
// They point into that call's own copy of the list.
extern Base::Text Entries[MaxEntries];
extern uint8_t EntryCount;

// Makes Entries from List (its first 255 bytes): always at least one, an
// empty one for a ";" at the start or two in a row, none for a ";" at the end,
// and nothing after the tenth.
void MakeEntries(Base::Text List);

}  // namespace Wait
