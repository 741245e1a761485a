// What both waits keep of the line being received: the bytes since the last
// CR or LF, at most 255 of them. Only the waits and their tests include this.
#pragma once

#include <cstdint>

#include "base/short_string.h"
#include "base/text.h"

namespace Wait {

extern Base::String255 LineBuffer;

// What one pass got from the port.
enum class Taken : uint8_t {
    Nothing,   // the ring was empty
    LineEnd,   // CR or LF: the line starts again
    Added,     // a byte now at the end of LineBuffer
    Dropped,   // a byte beyond the 255th of its line: echoed, not kept
};

// Takes at most one byte from the ring, echoes it when Echo is set, and
// keeps the line.
Taken TakeByte(bool Echo);

// Whether Wanted now occurs in LineBuffer, asked just after a byte was Added.
// A text that occurs in the line must end at a byte that was Added to it, so
// looking only at the end after each Added byte finds every text the moment a
// search of the whole line would, at a cost that does not grow with the line.
// An empty text occurs in every line that is not empty.
bool LineEndsWith(Base::Text Wanted);

}  // namespace Wait
