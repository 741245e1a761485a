// The one integer parse: start times, header numbers and wait seconds all
// depend on exactly these answers.

#include <gtest/gtest.h>

#include <string>

#include "driver/parse_integer.h"

namespace {

struct Case {
    std::string Text;
    int32_t Value;
    uint32_t ErrorPos;
};

TEST(ParseInteger, Table) {
    const Case Cases[] = {
        // What the callers rely on.
        {"", 0, 1},
        {"2400 ", 0, 5},
        {" 2400", 2400, 0},
        {"+12", 12, 0},
        {"-7", -7, 0},
        {"$4B0", 1200, 0},
        {"$4b0", 1200, 0},
        {"2147483647", 2147483647, 0},
        {"2147483648", 0, 10},
        {"-2147483647", -2147483647, 0},
        {"-2147483648", 0, 11},  // the magnitude is limited before the sign is applied
        {"0000000000002", 2, 0},
        // Hexadecimal fills all 32 bits and is signed.
        {"$FFFFFFFF", -1, 0},
        {"$80000000", INT32_MIN, 0},
        {"$7FFFFFFF", INT32_MAX, 0},
        {"-$1", -1, 0},
        {"-$80000000", INT32_MIN, 0},
        {"$000000001", 1, 0},     // leading zeros are not significant bits
        {"$100000000", 0, 10},    // the ninth significant digit is the one that fails
        {"$", 0, 2},
        {"$G", 0, 2},
        {"12$", 0, 3},
        // Where the text ends before a digit: its length plus one.
        {" ", 0, 2},
        {"   ", 0, 4},
        {"+", 0, 2},
        {"-", 0, 2},
        {" -$", 0, 4},
        // The first byte that cannot be used, counting blanks and sign.
        {"\t5", 0, 1},  // a tab is not a blank here
        {"- 5", 0, 2},
        {"+-5", 0, 2},
        {"8:", 0, 2},
        {"12a", 0, 3},
        {"1 2", 0, 2},
        {std::string("1\0" "2", 3), 0, 2},
        {"A", 0, 1},
        {"\xB5", 0, 1},
        // The longest text a view can hold, all blanks: it fails past its
        // end, which must not wrap to the 0 of success.
        {std::string(65535, ' '), 0, 65536},
        {std::string(65534, ' ') + "7", 7, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE("text \"" + C.Text.substr(0, 40) + "\" of " + std::to_string(C.Text.size()) + " bytes");
        const Driver::ParsedInteger P =
            Driver::ParseInteger({C.Text.data(), static_cast<uint16_t>(C.Text.size())});
        EXPECT_EQ(P.Value, C.Value);
        EXPECT_EQ(P.ErrorPos, C.ErrorPos);
    }
}

}  // namespace
