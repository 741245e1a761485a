// Terminal bytes into BIOS keystrokes, driven with explicit times: where the
// lone Esc key ends and a function key's sequence begins.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/keys/keyboard.h"

namespace {

using namespace Host::Keyboard;

constexpr int64_t Ms = 1000;
constexpr int64_t Start = 1'000'000;  // any moment; the decoder only compares

struct Byte {
    uint8_t Value;
    int64_t At;  // after Start
};

// Bytes fed at their times, then everything settled at End; the keystrokes
// in order.
std::vector<uint16_t> Decode(const std::vector<Byte>& Bytes, int64_t End) {
    KeyDecoder D;
    std::vector<uint16_t> Keys;
    for (const Byte& B : Bytes) D.Feed(B.Value, Start + B.At);
    D.Settle(Start + End);
    while (!D.Empty()) Keys.push_back(D.Pop());
    return Keys;
}

std::vector<Byte> Together(const std::string& Text, int64_t At = 0) {
    std::vector<Byte> Bytes;
    for (const char C : Text) Bytes.push_back({static_cast<uint8_t>(C), At});
    return Bytes;
}

TEST(KeyDecoder, BytesBecomeKeystrokes) {
    struct Case {
        const char* Name;
        std::vector<Byte> Bytes;
        int64_t End;
        std::vector<uint16_t> Keys;
    };
    const Case Cases[] = {
        {"plain bytes", Together("aZ1 \r\t"), 0, {0x1E61, 0x2C5A, 0x0231, 0x3920, 0x1C0D, 0x0F09}},
        {"DEL from the Backspace key", Together("\x7f"), 0, {0x0E08}},
        {"Ctrl-C and Ctrl-Z as bytes", Together("\x03\x1a"), 0, {0x2E03, 0x2C1A}},
        {"other bytes have no scan code", Together("~\xe9"), 0, {0x007E, 0x00E9}},
        {"a lone Esc once its wait is over", Together("\x1b"), EscWait, {EscKey}},
        {"Up: Esc [ A", Together("\x1b[A"), EscWait, {0}},
        {"F1: Esc O P", Together("\x1bOP"), EscWait, {0}},
        {"F5: Esc [ 1 5 ~", Together("\x1b[15~"), EscWait, {0}},
        {"Ctrl-Right with parameters: Esc [ 1 ; 5 C", Together("\x1b[1;5C"), EscWait, {0}},
        {"a sequence between keys", Together("x\x1b[Ay"), EscWait, {0x2D78, 0, 0x1579}},
        {"the sequence's bytes just inside the wait",
         {{0x1B, 0}, {'[', EscWait - 1}, {'A', EscWait + 5 * Ms}}, 2 * EscWait, {0}},
        {"Esc then [ 60 ms later: Esc, then [", {{0x1B, 0}, {'[', 60 * Ms}}, 200 * Ms, {EscKey, 0x005B}},
        {"Esc then [ A 200 ms later: three keys",
         {{0x1B, 0}, {'[', 200 * Ms}, {'A', 200 * Ms}}, 400 * Ms, {EscKey, 0x005B, 0x1E41}},
        {"Esc then a letter in time (Alt-x)", Together("\x1bx"), EscWait, {EscKey, 0x2D78}},
        {"two Escs in a row", Together("\x1b\x1b"), EscWait, {EscKey, EscKey}},
        {"Esc, then a sequence at once", Together("\x1b\x1b[A"), EscWait, {EscKey, 0}},
        {"two sequences back to back", Together("\x1b[A\x1bOQ"), EscWait, {0, 0}},
        {"a broken sequence is dropped, its byte kept", Together("\x1b[1\r"), EscWait, {0x1C0D}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Decode(C.Bytes, C.End), C.Keys);
    }
}

// The Esc key is decided at the first moment its wait is over, not before,
// and Deadline says when that is.
TEST(KeyDecoder, LoneEscIsDecidedExactlyAtItsDeadline) {
    KeyDecoder D;
    EXPECT_EQ(D.Deadline(), -1);
    D.Feed(0x1B, Start);
    EXPECT_EQ(D.Deadline(), Start + EscWait);
    D.Settle(Start + EscWait - 1);
    EXPECT_TRUE(D.Empty());
    EXPECT_EQ(D.Deadline(), Start + EscWait);
    D.Settle(Start + EscWait);
    ASSERT_FALSE(D.Empty());
    EXPECT_EQ(D.Pop(), EscKey);
    EXPECT_TRUE(D.Empty());
    EXPECT_EQ(D.Deadline(), -1);
}

TEST(KeyDecoder, DeadlineFollowsThePendingEsc) {
    struct Case {
        const char* Name;
        std::vector<Byte> Bytes;
        int64_t Deadline;  // after Start; -1: none
    };
    const Case Cases[] = {
        {"nothing fed", {}, -1},
        {"a plain byte", Together("a"), -1},
        {"Esc pending", {{0x1B, 7 * Ms}}, 7 * Ms + EscWait},
        {"the second of two Escs is pending from its own time", {{0x1B, 0}, {0x1B, 20 * Ms}}, 20 * Ms + EscWait},
        {"inside a sequence nothing is pending", Together("\x1b["), -1},
        {"a finished sequence", Together("\x1b[A"), -1},
        {"Esc then a letter", Together("\x1bq"), -1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        KeyDecoder D;
        for (const Byte& B : C.Bytes) D.Feed(B.Value, Start + B.At);
        EXPECT_EQ(D.Deadline(), C.Deadline < 0 ? -1 : Start + C.Deadline);
    }
}

// A key typed after a pending Esc's wait ran out, with no Settle between:
// the Esc still comes first, and alone.
TEST(KeyDecoder, LateByteSettlesTheEscBeforeIt) {
    KeyDecoder D;
    D.Feed(0x1B, Start);
    D.Feed('O', Start + EscWait);
    D.Feed('P', Start + EscWait);
    std::vector<uint16_t> Keys;
    while (!D.Empty()) Keys.push_back(D.Pop());
    EXPECT_EQ(Keys, (std::vector<uint16_t>{EscKey, 0x184F, 0x1950}));
}

}  // namespace
