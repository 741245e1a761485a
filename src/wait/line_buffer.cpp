#include "wait/line_buffer.h"

#include "base/console.h"
#include "comport/comport.h"
#include "platform/platform.h"

namespace Wait {
namespace {

// The bytes a pass has taken, in order, for its one write.
char Gathered[PassBytes];

}  // namespace

Base::String255 LineBuffer;
uint8_t MatchNumber = 0;

Taken TakePass(bool Echo, uint16_t Most, const Base::Text* Texts, uint8_t Count) {
    uint16_t Length = 0;
    uint8_t Byte = 0;
    Taken Got = Taken::Nothing;
    for (;;) {
        if (Length == Most) break;
        if (!ComPort::ReadChar(Byte)) {
            Got = Taken::Nothing;
            break;
        }
        Gathered[Length++] = static_cast<char>(Byte);
        Got = Taken::LineEnd;
        if (Byte == Base::Cr || Byte == Base::Lf) {
            LineBuffer.Clear();
            continue;
        }
        Got = Taken::Dropped;
        if (LineBuffer.Full()) continue;
        LineBuffer.Append(Byte);
        Got = Taken::Added;
        // The line changes only when a byte is added, so only then can a text
        // have come. Every text, in order, so a later one that completes on
        // the same byte overwrites an earlier one.
        for (uint8_t i = 0; i < Count; ++i) {
            if (LineEndsWith(Texts[i])) {
                Got = Taken::Matched;
                MatchNumber = static_cast<uint8_t>(i + 1);
            }
        }
        if (Got == Taken::Matched) break;
    }
    // One write for the pass: the user still sees each byte the moment the
    // wait has it, since a pass takes only what has already arrived.
    if (Echo) Base::WriteText({Gathered, Length});
    return Got;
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
