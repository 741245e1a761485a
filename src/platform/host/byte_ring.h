// The bytes a line has read and not yet handed to its UART: a ring of a
// fixed size, taken in a read's worth at a time and given out one byte at a
// time, so a stream costs no allocation however long it runs. Not
// thread-safe: the line's owner serialises every call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Host {

template <size_t Capacity>
class ByteRing {
    static_assert(Capacity > 0);

public:
    bool Empty() const { return Count_ == 0; }
    size_t Size() const { return Count_; }
    size_t Room() const { return Capacity - Count_; }

    // The oldest byte; the ring must not be empty.
    uint8_t Front() const { return Bytes_[Head_]; }
    void Pop() {
        Head_ = Head_ + 1 == Capacity ? 0 : Head_ + 1;
        --Count_;
    }

    // Takes what fits of Data, oldest first, and gives how much that was:
    // what did not fit stays the caller's.
    size_t Push(const uint8_t* Data, size_t Length) {
        if (Length > Room()) Length = Room();
        size_t Tail = Head_ + Count_;
        if (Tail >= Capacity) Tail -= Capacity;
        const size_t First = Length < Capacity - Tail ? Length : Capacity - Tail;
        if (First) std::memcpy(Bytes_.data() + Tail, Data, First);
        if (Length > First) std::memcpy(Bytes_.data(), Data + First, Length - First);
        Count_ += Length;
        return Length;
    }

private:
    // Left as it is: only what Push wrote is ever read, and the rings of
    // the ports no program opens never touch their pages.
    std::array<uint8_t, Capacity> Bytes_;
    size_t Head_ = 0;
    size_t Count_ = 0;
};

}  // namespace Host
