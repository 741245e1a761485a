// The short string never overruns: what does not fit is dropped, and NUL is
// a byte like any other.

#include <gtest/gtest.h>

#include <string>

#include "base/short_string.h"

namespace {

using Base::Lit;
using Base::ShortString;

// Built from pointer and length, so a NUL inside the text is compared like the rest instead of
// ending it.
std::string Str(Base::Text T) { return std::string(T.Data, T.Length); }

TEST(ShortString, AssignKeepsTheFirstCapacityBytes) {
    ShortString<4> S;
    S.Assign(Lit("ABCDEF"));
    EXPECT_EQ(Str(S.View()), "ABCD");
    // A shorter text replaces the longer one whole: nothing of "ABCD" may stay behind "XY".
    S.Assign(Lit("XY"));
    EXPECT_EQ(Str(S.View()), "XY");
    S.Assign(Lit(""));
    EXPECT_EQ(S.Length, 0);
}

TEST(ShortString, AppendStopsAtCapacity) {
    ShortString<4> S;
    S.Assign(Lit("AB"));
    // Two of the four places are free, so "CD" goes in and only "E" is dropped.
    S.Append(Lit("CDE"));
    EXPECT_EQ(Str(S.View()), "ABCD");
    EXPECT_TRUE(S.Full());
    S.Append('Z');
    S.Append(Lit("ZZ"));
    EXPECT_EQ(Str(S.View()), "ABCD");
}

TEST(ShortString, NulIsAnOrdinaryByte) {
    ShortString<8> S;
    S.Assign(Lit("A\0B"));
    EXPECT_EQ(S.Length, 3);
    S.Append(static_cast<uint8_t>(0));
    // The length 4 is given because a std::string made from the bare literal would stop at the
    // first NUL.
    EXPECT_EQ(Str(S.View()), std::string("A\0B\0", 4));
}

TEST(ShortString, TheFullLengthOf255) {
    Base::String255 S;
    const std::string Long(300, 'x');
    // 300 fits in 16 bits, so the cut to 255 comes from Assign and not from the cast.
    S.Assign({Long.data(), static_cast<uint16_t>(Long.size())});
    EXPECT_EQ(S.Length, 255);
    S.DropHead(2);
    EXPECT_EQ(S.Length, 253);
    // 253 + 2 fills the string exactly, which puts the LF at the last index, 254.
    S.Append(Lit("\r\n"));
    EXPECT_EQ(S.Length, 255);
    EXPECT_EQ(S[254], '\n');
}

TEST(ShortString, DropHeadOfMoreThanTheLengthEmptiesIt) {
    ShortString<8> S;
    S.Assign(Lit("S:"));
    S.DropHead(2);
    EXPECT_EQ(S.Length, 0);
    S.Assign(Lit("H"));
    // Five from a length of one must stop at 0.
    S.DropHead(5);
    EXPECT_EQ(S.Length, 0);
}

TEST(Text, HeadAndFromNeverReachPastTheEnd) {
    const Base::Text T = Lit("1230abc");
    EXPECT_EQ(Str(T.Head(2)), "12");
    EXPECT_EQ(Str(T.From(2).Head(2)), "30");
    // From(2) starts right at the end of "83", so nothing is left for Head to take.
    EXPECT_EQ(Str(Lit("83").From(2).Head(2)), "");
    EXPECT_EQ(Str(Lit("8").Head(2)), "8");
    EXPECT_EQ(Str(Lit("830").From(2).Head(2)), "0");
}

}  // namespace
