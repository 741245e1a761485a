// A view of bytes that belong to someone else: a literal, a short string,
// an argument of the command line. NUL is an ordinary byte in all of them,
// so a view carries its length instead of relying on a terminator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Base {

struct Text {
    const char* Data = nullptr;
    uint16_t Length = 0;

    constexpr uint8_t operator[](uint16_t i) const { return static_cast<uint8_t>(Data[i]); }

    // The first Count bytes (all of them when Count is larger).
    constexpr Text Head(uint16_t Count) const { return {Data, Count < Length ? Count : Length}; }
    // Everything from byte From on (nothing when From is past the end).
    constexpr Text From(uint16_t Start) const {
        return Start < Length ? Text{Data + Start, static_cast<uint16_t>(Length - Start)} : Text{Data + Length, 0};
    }
};

// A literal as a Text; the terminating NUL of the literal is not part of it,
// one written inside it is.
template <size_t N>
constexpr Text Lit(const char (&Literal)[N]) {
    static_assert(N >= 1 && N <= 65536, "a text holds at most 65535 bytes");
    return {Literal, static_cast<uint16_t>(N - 1)};
}

constexpr bool SameBytes(Text A, Text B) {
    if (A.Length != B.Length) return false;
    for (uint16_t i = 0; i < A.Length; ++i)
        if (A[i] != B[i]) return false;
    return true;
}

}  // namespace Base
