// What both waits keep of the line being received: the bytes since the last
// CR or LF, at most 255 of them; and the echo of one pass, gathered so that
// it goes out in one write. Only the waits, their tests and the fuzz build's
// fresh state include this.
#pragma once

#include <cstdint>

#include "base/short_string.h"
#include "base/text.h"

namespace Wait {

extern Base::String255 LineBuffer;

// What the last byte of a pass did.
enum class Taken : uint8_t {
    Nothing,   // the ring was empty
    LineEnd,   // CR or LF: the line starts again
    Added,     // a byte now at the end of LineBuffer
    Dropped,   // a byte beyond the 255th of its line: echoed, not kept
    Matched,   // Added, and what the wait looks for has come
};

// The most a pass takes before its echo is written and the clock is read:
// a few milliseconds of the fastest line, so the clock is still read far
// more often than it steps.
inline constexpr uint16_t PassBytes = 128;

// A pass takes what the ring holds, one byte at a time, keeping the line
// and testing it after each byte as a pass of one byte would; the echo of
// the bytes it took is gathered and written in one write at the pass's end,
// before the wait does anything else (reads the clock or the keyboard,
// sleeps, returns). Taking a byte touches nothing but the ring, so nothing
// else can reach standard output, and no sleep can come, while the echo is
// gathered.
//
// Takes at most Most bytes (1 to PassBytes), and after each byte Added to
// the line tests the Count texts of Texts, in order; writes the echo of the
// bytes it took when Echo is set. Gives what the last byte did: Nothing when
// the ring ran empty, Matched when a text occurs at the line's end, which
// ends the pass at that byte.
Taken TakePass(bool Echo, uint16_t Most, const Base::Text* Texts, uint8_t Count);
// The text of the last pass that gave Matched: 1 for Texts[0], the
// highest-numbered one when several end at the same byte.
extern uint8_t MatchNumber;

// Whether Wanted now occurs in LineBuffer, asked just after a byte was Added.
// A text that occurs in the line must end at a byte that was Added to it, so
// looking only at the end after each Added byte finds every text the moment a
// search of the whole line would, at a cost that does not grow with the line.
// An empty text occurs in every line that is not empty.
bool LineEndsWith(Base::Text Wanted);

}  // namespace Wait
