// Standard output as every module writes it. An end of line is the CR LF
// pair; each call hands its bytes on at once, so a line without an end of
// line stands on the console while the program waits.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace Base {

inline constexpr uint8_t Cr = 13;
inline constexpr uint8_t Lf = 10;
inline constexpr uint8_t Bel = 7;
inline constexpr uint8_t Esc = 27;
inline constexpr uint8_t CtrlE = 5;
inline constexpr uint8_t CtrlZ = 26;

void WriteChar(uint8_t Byte);
void WriteText(Text Value);
void WriteEndOfLine();
// A signed number in decimal, without leading blanks or zeros.
void WriteDecimal(int32_t Value);

}  // namespace Base
