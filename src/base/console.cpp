#include "base/console.h"

#include "platform/platform.h"

namespace Base {

void WriteChar(uint8_t Byte) {
    const char C = static_cast<char>(Byte);
    Platform::WriteStandardOutput(&C, 1);
}

void WriteText(Text Value) {
    if (Value.Length > 0) Platform::WriteStandardOutput(Value.Data, Value.Length);
}

void WriteEndOfLine() { WriteText(Lit("\r\n")); }

void WriteDecimal(int32_t Value) {
    // Built from the right; the magnitude is taken unsigned so that the most
    // negative value has one too.
    char Digits[11];
    uint16_t First = sizeof Digits;
    uint32_t Magnitude = Value < 0 ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);
    do {
        Digits[--First] = static_cast<char>('0' + Magnitude % 10);
        Magnitude /= 10;
    } while (Magnitude != 0);
    if (Value < 0) WriteChar('-');
    WriteText({Digits + First, static_cast<uint16_t>(sizeof Digits - First)});
}

}  // namespace Base
