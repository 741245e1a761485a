// The one integer parse of the program: the start time, the header numbers
// and the seconds of a wait line all go through it, so they accept exactly
// the same texts.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace Driver {

struct ParsedInteger {
    int32_t Value = 0;
    // 0 on success; else the 1-based position of the first byte that cannot
    // be used, or the length plus 1 when the text ends before its first digit.
    // Wider than a text's length: a text of 65535 blanks fails at 65536,
    // which 16 bits would wrap to the 0 of success.
    uint32_t ErrorPos = 0;
};

// Leading blanks (code 32 only), an optional sign, then decimal digits or "$"
// and hexadecimal digits, running to the end of the text. A decimal magnitude
// above 2147483647 fails; hexadecimal may fill all 32 bits and is taken as a
// signed value. On failure the value is 0.
ParsedInteger ParseInteger(Base::Text Value);

}  // namespace Driver
