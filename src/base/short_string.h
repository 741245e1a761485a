// The short string of the Pascal tradition: a length and room for at most
// Capacity bytes. Assigning a longer value keeps its first Capacity bytes and
// appending to a full one adds nothing, so no operation can overrun.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace Base {

template <uint16_t Capacity>
struct ShortString {
    static_assert(Capacity > 0, "a short string has room for at least one byte");

    uint16_t Length = 0;
    char Data[Capacity] = {};

    static constexpr uint16_t MaxLength = Capacity;

    constexpr uint8_t operator[](uint16_t i) const { return static_cast<uint8_t>(Data[i]); }
    constexpr Text View() const { return {Data, Length}; }
    constexpr bool Full() const { return Length == Capacity; }

    constexpr void Clear() { Length = 0; }

    constexpr void Assign(Text Value) {
        Length = 0;
        Append(Value);
    }

    constexpr void Append(uint8_t Byte) {
        if (Length < Capacity) Data[Length++] = static_cast<char>(Byte);
    }

    constexpr void Append(Text Value) {
        for (uint16_t i = 0; i < Value.Length && Length < Capacity; ++i) Data[Length++] = Value.Data[i];
    }

    // Drops the first Count bytes, as removing a command's prefix does.
    constexpr void DropHead(uint16_t Count) {
        if (Count >= Length) {
            Length = 0;
            return;
        }
        for (uint16_t i = Count; i < Length; ++i) Data[i - Count] = Data[i];
        Length = static_cast<uint16_t>(Length - Count);
    }
};

// The length of most of the system's strings.
using String255 = ShortString<255>;

}  // namespace Base
