// The null-modem outbox through a socket that fills: partial writes keep
// every pair whole and lose nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "sim/pcpsim/lines/nullmodem_codec.h"
#include "sim/pcpsim/lines/pair_outbox.h"

namespace {

TEST(PcpsimPairOutbox, AStreamThroughAFullSocketArrivesWhole) {
    int Ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Ends), 0);
    const int Small = 4096;
    setsockopt(Ends[0], SOL_SOCKET, SO_SNDBUF, &Small, sizeof Small);
    fcntl(Ends[0], F_SETFL, fcntl(Ends[0], F_GETFL) | O_NONBLOCK);

    // Pairs at odd and even offsets alike, so some partial write lands
    // inside one.
    // Batches larger than the socket takes at once, so writes come back short.
    std::string Encoded;
    std::vector<std::string> Batches;
    for (int B = 0; B < 40; ++B) {
        std::string Batch;
        for (int I = 0; I < 1000; ++I) {
            Pcpsim::NullModem::AppendData(Batch, std::string(static_cast<size_t>(I % 3), 'x') + "\xff");
            Pcpsim::NullModem::AppendState(Batch, static_cast<uint8_t>(I % 4));
        }
        Encoded += Batch;
        Batches.push_back(Batch);
    }

    std::string Got;
    std::thread Reader([&] {
        char Buffer[8192];
        ssize_t N;
        while ((N = read(Ends[1], Buffer, sizeof Buffer)) > 0) Got.append(Buffer, static_cast<size_t>(N));
    });
    Pcpsim::PairOutbox Out;
    for (const std::string& Batch : Batches) {
        Out.Put(Ends[0], Batch);
        while (Out.Waiting() && !Out.Failed()) {
            pollfd P{Ends[0], POLLOUT, 0};
            poll(&P, 1, 1000);
            Out.Flush(Ends[0]);
        }
    }
    EXPECT_FALSE(Out.Failed());
    close(Ends[0]);
    Reader.join();
    close(Ends[1]);
    EXPECT_EQ(Got.size(), Encoded.size());
    EXPECT_TRUE(Got == Encoded);
}

}  // namespace
