// The ring a line keeps its read and not yet delivered bytes in: what it
// takes at its edges (empty, full, across the end of its storage), and that
// what comes out is what went in, in order, with what did not fit left to
// the caller.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/byte_ring.h"

namespace {

constexpr size_t Capacity = 5;

// A step: Push bytes (the next of a running count, so any byte out of
// order or lost shows), expecting Taken of them; or Pop Count bytes.
struct Step {
    enum Kind { Push, Pop } What;
    size_t Count;
    size_t Taken = 0;  // Push: how many the ring takes
};

struct Case {
    const char* Name;
    std::vector<Step> Steps;
    std::string Left;  // what the ring holds at the end, oldest first
};

Step Push(size_t Count, size_t Taken) { return {Step::Push, Count, Taken}; }
Step Pop(size_t Count) { return {Step::Pop, Count}; }

const Case Cases[] = {
    {"nothing in, nothing out", {Push(0, 0)}, ""},
    {"a push into an empty ring", {Push(3, 3)}, "abc"},
    {"filled exactly", {Push(5, 5)}, "abcde"},
    {"more than it holds: the rest stays the caller's", {Push(7, 5)}, "abcde"},
    {"a full ring takes nothing", {Push(5, 5), Push(1, 0), Push(4, 0)}, "abcde"},
    {"emptied and filled again", {Push(5, 5), Pop(5), Push(5, 5)}, "fghij"},
    {"room made at the front is taken across the end", {Push(5, 5), Pop(2), Push(3, 2)}, "cdefg"},
    {"a push that ends on the storage's last byte", {Push(2, 2), Pop(2), Push(3, 3)}, "cde"},
    {"a push that starts on the storage's first byte, the ring's end before it", {Push(5, 5), Pop(3), Push(2, 2)},
     "defg"},
    {"filled again from a head mid-storage", {Push(5, 5), Pop(5), Push(2, 2), Pop(1), Push(4, 4)}, "ghijk"},
    {"a push split across the end", {Push(4, 4), Pop(3), Push(4, 4)}, "defgh"},
    {"one byte at a time round the ring twice",
     {Push(1, 1), Pop(1), Push(1, 1), Pop(1), Push(1, 1), Pop(1), Push(1, 1), Pop(1), Push(1, 1), Pop(1),
      Push(1, 1), Pop(1), Push(1, 1), Pop(1), Push(1, 1), Pop(1), Push(1, 1), Pop(1), Push(1, 1), Pop(1),
      Push(2, 2)},
     "kl"},
    {"full again after a wrap, then more than the room", {Push(3, 3), Pop(3), Push(4, 4), Push(3, 1)}, "defgh"},
    {"emptied after a wrap", {Push(4, 4), Pop(3), Push(3, 3), Pop(4)}, ""},
};

class ByteRingTest : public testing::TestWithParam<Case> {};

TEST_P(ByteRingTest, GivesBackWhatItTookInOrder) {
    Host::ByteRing<Capacity> Ring;
    char Next = 'a';    // the next byte offered
    char Expect = 'a';  // the next byte that must come out
    for (const Step& S : GetParam().Steps) {
        if (S.What == Step::Push) {
            std::vector<uint8_t> Bytes;
            for (size_t I = 0; I < S.Count; ++I) Bytes.push_back(static_cast<uint8_t>(Next + I));
            const size_t Before = Ring.Size();
            ASSERT_EQ(Ring.Push(Bytes.data(), Bytes.size()), S.Taken);
            ASSERT_EQ(Ring.Size(), Before + S.Taken);
            // What the ring did not take is offered again next time.
            Next = static_cast<char>(Next + S.Taken);
        } else {
            for (size_t I = 0; I < S.Count; ++I) {
                ASSERT_FALSE(Ring.Empty());
                ASSERT_EQ(Ring.Front(), static_cast<uint8_t>(Expect++));
                Ring.Pop();
            }
        }
        ASSERT_EQ(Ring.Size() + Ring.Room(), Capacity);
        ASSERT_EQ(Ring.Empty(), Ring.Size() == 0);
    }
    std::string Left;
    while (!Ring.Empty()) {
        Left.push_back(static_cast<char>(Ring.Front()));
        Ring.Pop();
    }
    EXPECT_EQ(Left, GetParam().Left);
}

INSTANTIATE_TEST_SUITE_P(Edges, ByteRingTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& I) {
                             std::string Name;
                             for (const char* C = I.param.Name; *C; ++C)
                                 Name.push_back(std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_');
                             return Name;
                         });

}  // namespace
