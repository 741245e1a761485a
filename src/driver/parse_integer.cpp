/*
 * Reads a text as a signed 32-bit number in one pass from left to right, and the digits must run
 * to its end, so even a trailing blank fails.
 */
#include "driver/parse_integer.h"

namespace Driver {
namespace {

int DigitValue(uint8_t C, bool Hex) {
    if (C >= '0' && C <= '9') return C - '0';
    if (Hex && C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (Hex && C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
}

ParsedInteger FailAt(uint16_t Index) { return {0, uint32_t{Index} + 1}; }

}  // namespace

ParsedInteger ParseInteger(Base::Text Value) {
    uint16_t i = 0;
    while (i < Value.Length && Value[i] == ' ') ++i;

    bool Negative = false;
    if (i < Value.Length && (Value[i] == '+' || Value[i] == '-')) Negative = Value[i++] == '-';

    bool Hex = false;
    if (i < Value.Length && Value[i] == '$') {
        Hex = true;
        ++i;
    }
    // Without this, an empty text or a lone "-" or "$" would skip the loop and pass as 0.
    if (i >= Value.Length) return FailAt(Value.Length);

    // The magnitude is built unsigned and checked before each step, so the
    // digit that would carry it past its limit is the one reported.
    uint32_t Magnitude = 0;
    for (; i < Value.Length; ++i) {
        const int Digit = DigitValue(Value[i], Hex);
        if (Digit < 0) return FailAt(i);
        if (Hex) {
            // The shift needs the top four bits clear; leading zeros use up none of the range.
            if (Magnitude > 0x0FFFFFFFu) return FailAt(i);
            Magnitude = Magnitude << 4 | static_cast<uint32_t>(Digit);
        } else {
            // After 214748364 a 7 still fits and an 8 does not; the sign plays no part, so
            // "-2147483648" fails too.
            if (Magnitude > (2147483647u - static_cast<uint32_t>(Digit)) / 10) return FailAt(i);
            Magnitude = Magnitude * 10 + static_cast<uint32_t>(Digit);
        }
    }
    // Negating unsigned wraps instead of overflowing: "-$FFFFFFFF" gives 1.
    if (Negative) Magnitude = 0u - Magnitude;
    return {static_cast<int32_t>(Magnitude), 0};
}

}  // namespace Driver
