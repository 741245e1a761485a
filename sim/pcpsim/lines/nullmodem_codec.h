// DOSBox's null-modem line outside its transparent mode: data bytes as they
// are, but 0xFF is an escape both ways. "FF FF" is one data byte 0xFF; "FF c"
// with any other c is the sender's line state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sim/wire.h"

namespace Pcpsim::NullModem {

inline constexpr uint8_t Escape = 0xFF;

// A line state from DOSBox: the lines its UART drives.
inline constexpr uint8_t StateRts = 0x01;
inline constexpr uint8_t StateDtr = 0x02;
inline constexpr uint8_t StateBreak = 0x04;
// A line state to DOSBox: the lines it shows its UART. It has no bit for DCD
// or RI.
inline constexpr uint8_t StateCts = 0x01;
inline constexpr uint8_t StateDsr = 0x02;

// Data bytes, each 0xFF doubled.
void AppendData(std::string& Out, std::string_view Data);
// The line state for the far side's modem inputs, as an escape pair.
uint8_t StateOf(const Sim::ModemInputs& In);
void AppendState(std::string& Out, uint8_t State);

// True when the first N bytes of Encoded, which starts at a whole pair or
// byte, end between the two bytes of a pair (all of it cuts nothing).
bool CutsPair(std::string_view Encoded, size_t N);

// Bytes from DOSBox, in whatever pieces the socket gives them; a pair cut
// between two pieces is put together again.
class Decoder {
public:
    std::function<void(uint8_t)> OnData;
    // DTR and RTS from each line state; break is not passed on.
    std::function<void(bool Dtr, bool Rts)> OnLines;

    void Feed(std::string_view Bytes);

private:
    bool Escaped_ = false;  // the last piece ended in an escape
};

}  // namespace Pcpsim::NullModem
