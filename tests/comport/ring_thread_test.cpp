// The receive ring with its handler on a thread of its own, as on the host:
// a million bytes cross it with no lock, and none may be lost, doubled or
// reordered. Run under ThreadSanitizer (make tsan), this is the proof that
// the one-writer-per-index protocol holds without a data race.

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "comport/comport.h"
#include "harness/thread_platform.h"

namespace {

constexpr uint32_t Bytes = 1000000;

// A sequence whose bytes do not repeat in any short period, so a byte taken
// twice or out of order shows as a mismatch at once.
uint8_t SequenceByte(uint32_t Index) {
    uint32_t X = Index * 2654435761u;
    X ^= X >> 15;
    return static_cast<uint8_t>(X >> 7);
}

int HeldBytes() {
    const int Head = ComPort::RxHead.load(std::memory_order_acquire);
    const int Tail = ComPort::RxTail.load(std::memory_order_acquire);
    return (Head - Tail + ComPort::RxBufferSize) % ComPort::RxBufferSize;
}

TEST(ReceiveRingThreads, MillionBytesArriveWholeAndInOrder) {
    ASSERT_TRUE(ComPort::OpenPort(1, 2400, 'N', 8, 1));

    std::thread Interrupts([] {
        for (uint32_t i = 0; i < Bytes; ++i) {
            // The ring is never allowed to fill: every byte must arrive.
            while (HeldBytes() >= ComPort::RxBufferSize - 1) std::this_thread::yield();
            ThreadPlatform::SetReceivedByte(SequenceByte(i));
            ComPort::RxInterrupt();
        }
    });

    uint32_t Received = 0;
    uint32_t Mismatches = 0;
    uint32_t FirstMismatch = 0;
    while (Received < Bytes) {
        uint8_t C = 0;
        if (!ComPort::ReadChar(C)) {
            std::this_thread::yield();
            continue;
        }
        if (C != SequenceByte(Received) && Mismatches++ == 0) FirstMismatch = Received;
        ++Received;
    }
    Interrupts.join();

    EXPECT_EQ(Mismatches, 0u) << "first at byte " << FirstMismatch;
    uint8_t Extra = 0;
    EXPECT_FALSE(ComPort::ReadChar(Extra)) << "a byte came out twice";
    EXPECT_FALSE(ComPort::RxOverflow.load());
    EXPECT_EQ(ComPort::RxCount.load(), 0);
    EXPECT_GT(ComPort::RxMaxCount.load(), 0);
    EXPECT_LE(ComPort::RxMaxCount.load(), ComPort::RxBufferSize - 1);
}

// A spin that meets the other side at once where there are processors to
// spare, and yields where there are not.
void Pause(int Spins) {
    if (Spins > 20000) std::this_thread::yield();
}

int ProcessorsToRunOn() {
    cpu_set_t Set;
    return sched_getaffinity(0, sizeof Set, &Set) == 0 ? CPU_COUNT(&Set) : 1;
}

// The ring kept full for a long time: every read frees the one slot the
// handler is waiting for, so the handler stores into it the moment it can.
// The count must never show more than the ring can hold, however the two
// interleave; the high-water mark keeps the worst moment.
TEST(ReceiveRingThreads, CountNeverShowsMoreThanTheRingHolds) {
    // On one processor the two sides barely ever meet, and the spinning
    // makes every hand-over cost a time slice.
    if (ProcessorsToRunOn() < 2) GTEST_SKIP() << "needs two processors";
    constexpr uint32_t Total = 100000;
    constexpr int Full = ComPort::RxBufferSize - 1;
    ASSERT_TRUE(ComPort::OpenPort(1, 2400, 'N', 8, 1));
    std::atomic<bool> Fed{false};

    std::thread Interrupts([&] {
        for (uint32_t i = 0; i < Total; ++i) {
            for (int Spins = 0; HeldBytes() >= Full; ++Spins) Pause(Spins);
            ThreadPlatform::SetReceivedByte(SequenceByte(i));
            ComPort::RxInterrupt();
        }
        Fed = true;
    });

    uint32_t Received = 0;
    while (Received < Total) {
        // Reads only once the ring is full again, until the feeding ends.
        for (int Spins = 0; !Fed && HeldBytes() < Full; ++Spins) Pause(Spins);
        uint8_t C = 0;
        if (ComPort::ReadChar(C)) ++Received;
    }
    Interrupts.join();

    EXPECT_FALSE(ComPort::RxOverflow.load());
    EXPECT_EQ(ComPort::RxCount.load(), 0);
    EXPECT_EQ(ComPort::RxMaxCount.load(), Full);
}

}  // namespace
