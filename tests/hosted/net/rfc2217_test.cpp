/*
 * Tests the RFC 2217 decoder and the functions that build its frames against literal byte strings.
 * Decode feeds a stream in pieces of a chosen size and writes each callback down as text, so the
 * table tests can demand one result wherever the stream is cut. The remaining tests feed a frame
 * that does not end, compare built frames byte by byte, and pass speeds through builder and
 * decoder. Streams carry the s suffix because many contain NUL, where a plain C string would stop.
 */
#include "hosted/net/rfc2217.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// What a decoder made of a stream, written out so a case reads as one line:
// data as "d:" and its bytes, negotiations as "o:VERB,OPTION", commands as
// "c:COMMAND:" and the value's bytes, a frame too long to keep as "malformed".
std::vector<std::string> Decode(const std::string& Stream, size_t Chunk) {
    std::vector<std::string> Out;
    Rfc2217::Decoder D;
    D.OnData = [&](uint8_t B) {
        // Neighbouring data bytes join one entry, so the result does not depend on the size of the
        // pieces. Any other event in between starts a new entry: A, a negotiation and B give
        // "d:A", "o:251,44", "d:B".
        if (Out.empty() || Out.back().rfind("d:", 0) != 0) Out.push_back("d:");
        Out.back().push_back(static_cast<char>(B));
    };
    D.OnOption = [&](uint8_t Verb, uint8_t Option) {
        Out.push_back("o:" + std::to_string(Verb) + "," + std::to_string(Option));
    };
    D.OnCommand = [&](uint8_t Command, std::string_view Value) {
        Out.push_back("c:" + std::to_string(Command) + ":" + std::string(Value));
    };
    D.OnMalformed = [&] { Out.push_back("malformed"); };
    // Chunk must be above 0 or the loop would not advance. The last piece may be shorter: 5 bytes
    // in chunks of 2 are fed as 2, 2 and 1.
    for (size_t At = 0; At < Stream.size(); At += Chunk) D.Feed(std::string_view(Stream).substr(At, Chunk));
    return Out;
}

TEST(Rfc2217, DecodesWhateverTheCutOfTheStream) {
    // Some literals are split, as in "\x2c" "B", because a hex escape would take the B as a
    // further digit. In the broken frame, command 5 with value 8 is still delivered, the byte
    // after the lone 0xFF is dropped, and Q is data again.
    struct Case {
        const char* Name;
        std::string Stream;
        std::vector<std::string> Expected;
    } Cases[] = {
        {"plain data with NUL and CR", "AT\0\r"s, {"d:AT\0\r"s}},
        {"a doubled 0xFF is one data byte", "\xff\xff" "OK"s, {"d:\xff" "OK"s}},
        {"negotiations between data", "A\xff\xfb\x2c" "B"s, {"d:A", "o:251,44", "d:B"}},
        {"ser2net's first modem state", "\xff\xfa\x2c\x6b\x00\xff\xf0"s, {"c:107:\0"s}},
        {"0xFF doubled inside a value", "\xff\xfa\x2c\x65\x00\x00\xff\xff\xff\xf0"s, {"c:101:\0\0\xff"s}},
        {"another option's subnegotiation is dropped", "\xff\xfa\x18\x01\xff\xf0X"s, {"d:X"}},
        {"NOP and GA carry nothing", "\xff\xf1\xff\xf9Y"s, {"d:Y"}},
        {"an empty subnegotiation is no command", "\xff\xfa\xff\xf0Z"s, {"d:Z"}},
        {"a broken frame ends at its IAC", "\xff\xfa\x2c\x05\x08\xff\x01Q"s, {"c:5:\x08", "d:Q"}},
    };
    for (const Case& C : Cases) {
        // Chunks of 1 cut between every two bytes, so also between a 0xFF and the byte that gives
        // it its meaning; the full size makes no cut.
        for (size_t Chunk : {size_t{1}, size_t{2}, size_t{3}, C.Stream.size()}) {
            SCOPED_TRACE(std::string(C.Name) + ", chunks of " + std::to_string(Chunk));
            EXPECT_EQ(Decode(C.Stream, Chunk), C.Expected);
        }
    }
}

// A subnegotiation is kept up to the bound (option, command and value,
// undoubled) and dropped past it, up to its IAC SE; the stream goes on
// after it as if it had not come.
TEST(Rfc2217, DropsASubnegotiationPastTheBound) {
    // Taken from the decoder, so the cases move with its limit.
    constexpr size_t Bound = Rfc2217::Decoder::MaxSubnegotiation;
    const std::string Sb = "\xff\xfa"s, Se = "\xff\xf0"s;
    // A COM-PORT SIGNATURE answer (command 100) whose frame is Length bytes.
    auto Signature = [](size_t Length) { return "\x2c\x64"s + std::string(Length - 2, 'v'); };
    // The bound counts the option and command bytes, which leaves Bound - 2 for the value. With
    // doubling, 2 * (Bound - 2) bytes of 0xFF on the wire are Bound - 2 value bytes and still fit;
    // one more pair goes past the bound.
    struct Case {
        const char* Name;
        std::string Stream;
        std::vector<std::string> Expected;
    } Cases[] = {
        {"at the bound: kept", Sb + Signature(Bound) + Se + "A", {"c:100:" + std::string(Bound - 2, 'v'), "d:A"}},
        {"one past the bound: dropped", Sb + Signature(Bound + 1) + Se + "A", {"malformed", "d:A"}},
        {"doubled 0xFF counts once", Sb + "\x2c\x64"s + std::string(2 * (Bound - 2), '\xff') + Se,
         {"c:100:" + std::string(Bound - 2, '\xff')}},
        {"doubled 0xFF past the bound", Sb + "\x2c\x64"s + std::string(2 * (Bound - 1), '\xff') + Se + "B",
         {"malformed", "d:B"}},
        {"another option's, as long", Sb + "\x18"s + std::string(Bound, 'x') + Se + "C", {"malformed", "d:C"}},
        {"each overlong frame is told, the next short one kept",
         Sb + Signature(Bound + 1) + Se + Sb + Signature(Bound + 9) + Se + Sb + "\x2c\x6b\x90"s + Se,
         {"malformed", "malformed", "c:107:\x90"}},
        {"a broken frame ends an overlong one too", Sb + Signature(2 * Bound) + "\xff\x01Q"s, {"malformed", "d:Q"}},
    };
    for (const Case& C : Cases) {
        for (size_t Chunk : {size_t{1}, size_t{7}, C.Stream.size()}) {
            SCOPED_TRACE(std::string(C.Name) + ", chunks of " + std::to_string(Chunk));
            EXPECT_EQ(Decode(C.Stream, Chunk), C.Expected);
        }
    }
}

// A frame that never ends: megabytes of it are read and nothing is kept;
// the peer is told of once, and its data after an IAC SE still comes.
TEST(Rfc2217, ASubnegotiationThatNeverEndsIsToldOnce) {
    Rfc2217::Decoder D;
    int Malformed = 0;
    std::string Data;
    D.OnData = [&](uint8_t B) { Data.push_back(char(B)); };
    // Must stay silent to the end of the test, also when the frame is closed at last.
    D.OnCommand = [&](uint8_t, std::string_view) { ADD_FAILURE() << "a command out of an endless frame"; };
    D.OnMalformed = [&] { ++Malformed; };
    // Opens a frame with option and command but no IAC SE, so all the chunks that follow belong to
    // it.
    D.Feed("\xff\xfa\x2c\x64"s);
    const std::string Chunk(64 * 1024, 'z');
    for (int I = 0; I < 256; ++I) D.Feed(Chunk);  // 16 MiB
    // Checked while the frame is still open: the report comes when the bound is passed and is not
    // held back until the end.
    EXPECT_EQ(Malformed, 1);
    EXPECT_TRUE(Data.empty());
    // IAC SE closes the dropped frame without a second report, and the two letters after it arrive
    // as data.
    D.Feed("\xff\xf0OK"s);
    EXPECT_EQ(Data, "OK");
    EXPECT_EQ(Malformed, 1);
}

TEST(Rfc2217, FramesDataAndCommandsForTheWire) {
    struct Case {
        const char* Name;
        std::string Built;
        std::string Expected;
    };
    // The builders append to a string they are given, so these helpers start from an empty one to
    // get a single frame alone.
    auto Data = [](const std::string& D) {
        std::string Out;
        Rfc2217::AppendData(Out, D);
        return Out;
    };
    auto Command = [](uint8_t C, uint8_t V) {
        std::string Out;
        Rfc2217::AppendCommand(Out, C, V);
        return Out;
    };
    auto Baud = [](uint32_t B) {
        std::string Out;
        Rfc2217::AppendBaudRate(Out, Rfc2217::SetBaudRate, B);
        return Out;
    };
    // 6063 is 0x17AF, sent as 00 00 17 AF. A speed of 0xFF takes five bytes on the wire for its
    // four, since the last one is doubled.
    const Case Cases[] = {
        {"data keeps NUL and CR", Data("A\0\r"s), "A\0\r"s},
        {"0xFF in data is doubled", Data("\xff" "B"s), "\xff\xff" "B"s},
        {"DTR off", Command(Rfc2217::SetControl, Rfc2217::ControlDtrOff), "\xff\xfa\x2c\x05\x09\xff\xf0"s},
        {"a value of 0xFF is doubled", Command(Rfc2217::SetModemStateMask, 0xFF), "\xff\xfa\x2c\x0b\xff\xff\xff\xf0"s},
        {"6063 bps, most significant byte first", Baud(6063), "\xff\xfa\x2c\x01\x00\x00\x17\xaf\xff\xf0"s},
        {"a speed with 0xFF in it", Baud(0xFF), "\xff\xfa\x2c\x01\x00\x00\x00\xff\xff\xff\xf0"s},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(C.Built, C.Expected);
    }
}

TEST(Rfc2217, ASpeedSurvivesTheRoundTrip) {
    // 0xFFFFFFFF is the hardest case: its four bytes are all doubled, and the value is right only
    // if the decoder undoes each pair.
    for (uint32_t B : {300u, 6063u, 115200u, 0xFFFFFFFFu}) {
        std::string Frame;
        Rfc2217::AppendBaudRate(Frame, Rfc2217::SetBaudRate, B);
        // None of the speeds is 0, so a command that never arrives fails the comparison.
        uint32_t Seen = 0;
        Rfc2217::Decoder D;
        D.OnCommand = [&](uint8_t, std::string_view Value) { Seen = Rfc2217::BaudRateOf(Value); };
        D.Feed(Frame);
        EXPECT_EQ(Seen, B);
    }
    // A value of two bytes is too short for a four-byte speed and reads as 0.
    EXPECT_EQ(Rfc2217::BaudRateOf("\x01\x02"), 0u);
}

}  // namespace
