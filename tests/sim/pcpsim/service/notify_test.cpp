// What pcpsim tells systemd, received as systemd would: datagrams on a
// NOTIFY_SOCKET of the test's own.
#include "sim/pcpsim/service/notify.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "harness/pcpsim/notify_socket.h"

namespace {

using namespace Pcpsim;
using PcpsimTest::NotifySocket;

// The part below a microsecond is cut off, not rounded: 2 s and 1,999 ns give 2000001.
unsigned long long MonotonicUsec() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return static_cast<unsigned long long>(T.tv_sec) * 1000000ULL + static_cast<unsigned long long>(T.tv_nsec) / 1000ULL;
}

struct NotifyCase {
    const char* Name;
    std::function<bool()> Send;
    const char* Expected;      // the whole datagram
    // A row that leaves this out must match its datagram to the last byte.
    bool Number = false;       // then a number, not 0, to its end
};

// Searching backwards from position 0 can only match at the start, so this is a prefix test. With
// Number set, "MONOTONIC_USEC=52" passes, while "MONOTONIC_USEC=052" or a line end after the
// digits fails.
bool Matches(const std::string& Got, const NotifyCase& C) {
    const std::string Head = C.Expected;
    if (Got.rfind(Head, 0) != 0) return false;
    const std::string Rest = Got.substr(Head.size());
    if (!C.Number) return Rest.empty();
    // The empty check has to stay: an empty Rest has no leading 0 and no character that is not a
    // digit, so a missing number would pass the other two tests.
    return !Rest.empty() && Rest[0] != '0' && Rest.find_first_not_of("0123456789") == std::string::npos;
}

class Messages : public testing::TestWithParam<NotifyCase> {};

TEST_P(Messages, ArriveOnTheSocketAsSystemdReadsThem) {
    NotifySocket S;
    ASSERT_TRUE(S.Ok());
    EXPECT_TRUE(GetParam().Send());
    const std::string Got = S.Next(2000);
    EXPECT_TRUE(Matches(Got, GetParam())) << "got \"" << Got << "\"";
    EXPECT_EQ(S.Next(0), "");  // one datagram, nothing more
}

// In the row of several lines, each line end character becomes one space, so the final "\r\n"
// leaves two. Name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Notify, Messages,
    testing::Values(NotifyCase{"Ready", Notify::Ready, "READY=1"},
                    NotifyCase{"Reloading", Notify::Reloading, "RELOADING=1\nMONOTONIC_USEC=", true},
                    NotifyCase{"Status", [] { return Notify::Status("3 calls; NYNYC 1/2 outdials"); },
                               "STATUS=3 calls; NYNYC 1/2 outdials"},
                    // A status with a line end in it stays one status: it
                    // cannot say READY=1 or anything else of its own.
                    NotifyCase{"StatusOfSeveralLines", [] { return Notify::Status("calls 1\nREADY=1\r\n"); },
                               "STATUS=calls 1 READY=1  "},
                    NotifyCase{"Stopping", Notify::Stopping, "STOPPING=1"}),
    [](const testing::TestParamInfo<NotifyCase>& I) { return std::string(I.param.Name); });

TEST(Notify, ReloadingGivesTheMonotonicClockNow) {
    NotifySocket S;
    ASSERT_TRUE(S.Ok());
    // Readings of the same clock on either side of the call bracket the value sent, so no
    // tolerance is needed.
    const unsigned long long Before = MonotonicUsec();
    ASSERT_TRUE(Notify::Reloading());
    const unsigned long long After = MonotonicUsec();
    const std::string Got = S.Next(2000);
    const std::string Key = "MONOTONIC_USEC=";
    const size_t At = Got.find(Key);
    // This must stop the test, since the pointer arithmetic below needs a real position.
    ASSERT_NE(At, std::string::npos) << Got;
    const unsigned long long Usec = std::strtoull(Got.c_str() + At + Key.size(), nullptr, 10);
    EXPECT_GE(Usec, Before);
    EXPECT_LE(Usec, After);
}

TEST(Notify, WithoutASocketEachIsANoOp) {
    // The environment belongs to the whole process, so a socket inherited from whatever started
    // the tests is removed first. With none set, each call still returns true.
    unsetenv("NOTIFY_SOCKET");
    EXPECT_TRUE(Notify::Ready());
    EXPECT_TRUE(Notify::Reloading());
    EXPECT_TRUE(Notify::Status("idle"));
    EXPECT_TRUE(Notify::Stopping());
}

}  // namespace
