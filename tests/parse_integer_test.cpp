/*
 * Parses the two-digit text "12" and compares only the result's Value.
 */
#include <gtest/gtest.h>
#include "driver/parse_integer.h"
TEST(ParseInteger, Placeholder) { EXPECT_EQ(Driver::ParseInteger(Base::Lit("12")).Value, 12); }
