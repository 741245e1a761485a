/*
 * Doubles 0xFF in outgoing data, packs CTS and DSR into escape pairs, and splits incoming bytes
 * back into data and line states for the decoder's two callbacks.
 */
#include "sim/pcpsim/lines/nullmodem_codec.h"

namespace Pcpsim::NullModem {

void AppendData(std::string& Out, std::string_view Data) {
    for (const char C : Data) {
        if (static_cast<uint8_t>(C) == Escape) Out.push_back(static_cast<char>(Escape));
        Out.push_back(C);
    }
}

uint8_t StateOf(const Sim::ModemInputs& In) {
    return static_cast<uint8_t>((In.Cts ? StateCts : 0) | (In.Dsr ? StateDsr : 0));
}

void AppendState(std::string& Out, uint8_t State) {
    Out.push_back(static_cast<char>(Escape));
    Out.push_back(static_cast<char>(State));
}

bool CutsPair(std::string_view Encoded, size_t N) {
    if (N >= Encoded.size()) return false;
    size_t At = 0;
    while (At < N) At += static_cast<uint8_t>(Encoded[At]) == Escape ? 2 : 1;
    // With FF FF 41 and N = 1, At steps from 0 to 2 and passes N: cut. With N = 2 it lands on N:
    // whole.
    return At > N;
}

void Decoder::Feed(std::string_view Bytes) {
    for (const char C : Bytes) {
        const auto B = static_cast<uint8_t>(C);
        if (!Escaped_ && B == Escape) {
            Escaped_ = true;
            continue;
        }
        // Cleared before the callbacks, so an escape covers exactly one following byte.
        const bool Pair = Escaped_;
        Escaped_ = false;
        if (Pair && B != Escape) {
            if (OnLines) OnLines((B & StateDtr) != 0, (B & StateRts) != 0);
        } else if (OnData) {
            OnData(B);
        }
    }
}

}  // namespace Pcpsim::NullModem
