// DOSBox's null-modem escapes, both ways, and the writes that must not cut
// a pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/pcpsim/lines/nullmodem_codec.h"

namespace {

using namespace Pcpsim::NullModem;

// What the decoder made of the pieces: data as it came, each line state as
// "<DTR RTS>" with 1 or 0.
std::string Decoded(const std::vector<std::string>& Pieces) {
    std::string Out;
    Decoder D;
    // Both callbacks write to the same string, so a comparison also checks the order of data and
    // line states, as in "AT<0 1>H\r".
    D.OnData = [&](uint8_t B) { Out.push_back(static_cast<char>(B)); };
    D.OnLines = [&](bool Dtr, bool Rts) {
        Out += std::string("<") + (Dtr ? "1" : "0") + " " + (Rts ? "1" : "0") + ">";
    };
    // One decoder takes all the pieces, since a 0xFF that ends one piece gets its meaning from the
    // first byte of the next.
    for (const std::string& P : Pieces) D.Feed(P);
    return Out;
}

TEST(PcpsimNullModemCodec, DecodesDataAndLineStatesFromDosbox) {
    struct Case {
        std::string Name;
        std::vector<std::string> Pieces;
        std::string Decoded;
    };
    // Literals are split after an escape where a hex digit follows, or "\xff" and "B" would be
    // read as one escape. Strings with NULs give their length, 8 here, or they would end at the
    // first NUL. In the break case 7 is 4+2+1: the 4 changes nothing and 2+1 gives <1 1>.
    const Case Cases[] = {
        {"plain data", {"ATZ\r"}, "ATZ\r"},
        {"FF FF is one data byte", {"A\xff\xff" "B"}, "A\xff" "B"},
        {"the register init, then DTR and RTS up", {std::string("\xff\x00\xff\x00\xff\x00\xff\x03", 8)},
         "<0 0><0 0><0 0><1 1>"},
        {"bit 0 is RTS, bit 1 is DTR", {"\xff\x01\xff\x02"}, "<0 1><1 0>"},
        {"break is no line of its own", {"\xff\x07\xff\x04"}, "<1 1><0 0>"},
        {"data around a line state", {"AT\xff\x01H\r"}, "AT<0 1>H\r"},
        {"a line state cut between two reads", {"AT\xff", "\x01" "B"}, "AT<0 1>B"},
        {"a data 0xFF cut between two reads", {"\xff", "\xff", "C"}, "\xff" "C"},
        {"a doubled 0xFF then a line state", {"\xff\xff\xff\x03"}, "\xff<1 1>"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Decoded(C.Pieces), C.Decoded);
    }
}

TEST(PcpsimNullModemCodec, EncodesDataAndTheModemsLinesForDosbox) {
    struct Case {
        std::string Name;
        std::string Data;
        Sim::ModemInputs Lines;
        std::string Encoded;  // the data, then the lines
    };
    // CTS is worth 1 and DSR 2, so both on give 3. A state is sent even when all is off, as 0xFF
    // 0x00.
    const Case Cases[] = {
        {"CTS and DSR on", "OK", {.Cts = true, .Dsr = true}, "OK\xff\x03"},
        {"both off", "", {}, std::string("\xff\x00", 2)},
        {"CTS alone", "", {.Cts = true}, "\xff\x01"},
        {"DSR alone", "", {.Dsr = true}, "\xff\x02"},
        {"DCD and RI have no bit", "", {.Cts = true, .Dsr = true, .Ri = true, .Dcd = true}, "\xff\x03"},
        {"0xFF is doubled", "\xff" "A\xff\xff", {.Cts = true, .Dsr = true},
         "\xff\xff" "A\xff\xff\xff\xff\xff\x03"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Out;
        AppendData(Out, C.Data);
        AppendState(Out, StateOf(C.Lines));
        EXPECT_EQ(Out, C.Encoded);
        // What goes out comes back the same through DOSBox's own rules.
        std::string Back;
        Decoder D;
        D.OnData = [&](uint8_t B) { Back.push_back(static_cast<char>(B)); };
        // Out ends in a state pair, which must leave no byte in Back.
        D.Feed(Out);
        EXPECT_EQ(Back, C.Data);
    }
}

TEST(PcpsimNullModemCodec, TellsAWriteThatWouldCutAPair) {
    // The pairs start at offsets 1 and 4, so only a write of 2 or 5 bytes stops inside one.
    const std::string Encoded = "A\xff\xff" "B\xff\x03";
    struct Case {
        size_t Written;
        bool Cuts;
    };
    const Case Cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, false}, {5, true}, {6, false}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Written);
        EXPECT_EQ(CutsPair(Encoded, C.Written), C.Cuts);
    }
    // The second byte of a pair may itself be 0xFF.
    EXPECT_TRUE(CutsPair("\xff\xff\xff\xff", 3));
    // Two bytes are one whole pair here, though the bytes on both sides of the cut are 0xFF.
    // Looking at the neighbours cannot tell this from the cut at 3; pairs have to be followed from
    // the start.
    EXPECT_FALSE(CutsPair("\xff\xff\xff\xff", 2));
}

}  // namespace
