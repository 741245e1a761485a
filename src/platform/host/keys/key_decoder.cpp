#include "platform/host/keys/keyboard.h"

namespace Host::Keyboard {

namespace {

// The PC keyboard's scan codes for the letters a to z and the digits 1 to 0,
// so that a program looking at the high byte sees what a PC would give.
constexpr uint8_t LetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t DigitScan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

uint16_t Key(uint8_t Scan, uint8_t Char) { return static_cast<uint16_t>(Scan << 8 | Char); }

}  // namespace

uint16_t KeyOfByte(uint8_t Byte) {
    switch (Byte) {
    case 0x1B: return EscKey;
    case '\r': return Key(0x1C, Byte);
    case '\n': return Key(0x1C, Byte);  // Ctrl-Enter on a PC
    case '\b': return Key(0x0E, Byte);
    case 0x7F: return Key(0x0E, '\b');  // the Backspace key of most terminals
    case '\t': return Key(0x0F, Byte);
    case ' ': return Key(0x39, Byte);
    default: break;
    }
    if (Byte >= 'a' && Byte <= 'z') return Key(LetterScan[Byte - 'a'], Byte);
    if (Byte >= 'A' && Byte <= 'Z') return Key(LetterScan[Byte - 'A'], Byte);
    if (Byte >= '0' && Byte <= '9') return Key(DigitScan[Byte - '0'], Byte);
    // Ctrl and a letter: the letter's key with the control character.
    if (Byte >= 1 && Byte <= 26) return Key(LetterScan[Byte - 1], Byte);
    return Key(0, Byte);
}

void KeyDecoder::Feed(uint8_t Byte, int64_t Now) {
    // An Esc whose wait ran out before this byte came was the Esc key alone.
    Settle(Now);
    switch (Mode) {
    case State::Plain:
        if (Byte == 0x1B) {
            Mode = State::Esc;
            EscAt = Now;
        } else {
            Finish(KeyOfByte(Byte));
        }
        return;
    case State::Esc:
        if (Byte == '[') {
            Mode = State::Csi;
        } else if (Byte == 'O') {
            Mode = State::Ss3;
        } else if (Byte == 0x1B) {
            Finish(EscKey);  // the first Esc was a key; the second may start a sequence
            EscAt = Now;
        } else {
            Finish(EscKey);
            Finish(KeyOfByte(Byte));
            Mode = State::Plain;
        }
        return;
    case State::Csi:
        if (Byte >= 0x40 && Byte <= 0x7E) {
            Finish(0);
            Mode = State::Plain;
        } else if (Byte >= 0x20 && Byte <= 0x3F) {
            // parameters and intermediates: the sequence goes on
        } else if (Byte == 0x1B) {
            // A broken sequence is dropped; the Esc may begin the next one.
            Mode = State::Esc;
            EscAt = Now;
        } else {
            Mode = State::Plain;
            Finish(KeyOfByte(Byte));
        }
        return;
    case State::Ss3:
        Finish(0);
        Mode = State::Plain;
        return;
    }
}

void KeyDecoder::Settle(int64_t Now) {
    if (Mode == State::Esc && Now >= EscAt + EscWait) {
        Finish(EscKey);
        Mode = State::Plain;
    }
}

bool KeyDecoder::Empty() const { return Keys.empty(); }

uint16_t KeyDecoder::Pop() {
    const uint16_t K = Keys.front();
    Keys.pop_front();
    return K;
}

int64_t KeyDecoder::Deadline() const { return Mode == State::Esc ? EscAt + EscWait : -1; }

void KeyDecoder::Clear() {
    Keys.clear();
    Mode = State::Plain;
}

}  // namespace Host::Keyboard
