#include "wait/line_buffer.h"

#include "base/console.h"
#include "comport/comport.h"

namespace Wait {

Base::String255 LineBuffer;

Taken TakeByte(bool Echo) {
    uint8_t Byte = 0;
    if (!ComPort::ReadChar(Byte)) return Taken::Nothing;
    // Each byte on its own, so the user sees the dialogue as it comes.
    if (Echo) Base::WriteChar(Byte);
    if (Byte == Base::Cr || Byte == Base::Lf) {
        LineBuffer.Clear();
        return Taken::LineEnd;
    }
    if (LineBuffer.Full()) return Taken::Dropped;
    LineBuffer.Append(Byte);
    return Taken::Added;
}

bool LineEndsWith(Base::Text Wanted) {
    if (Wanted.Length == 0) return LineBuffer.Length > 0;
    if (Wanted.Length > LineBuffer.Length) return false;
    // From the last byte back: the byte just added tells most texts apart at
    // once.
    const uint16_t Offset = static_cast<uint16_t>(LineBuffer.Length - Wanted.Length);
    for (uint16_t i = Wanted.Length; i > 0; --i)
        if (LineBuffer[static_cast<uint16_t>(Offset + i - 1)] != Wanted[static_cast<uint16_t>(i - 1)]) return false;
    return true;
}

}  // namespace Wait
