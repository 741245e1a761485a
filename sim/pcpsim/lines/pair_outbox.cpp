/*
 * Queues encoded bytes in order: Put appends and tries to write at once, and Flush writes until
 * the queue is empty or the descriptor is full. When a short write splits a pair, FinishPair waits
 * to send the second byte, so what stays queued starts at a whole pair or byte.
 */
#include "sim/pcpsim/lines/pair_outbox.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "sim/pcpsim/lines/nullmodem_codec.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

namespace {

// The second byte of a pair whose first is written already.
bool FinishPair(int Fd, char Byte) {
    for (;;) {
        const ssize_t N = write(Fd, &Byte, 1);
        if (N == 1) return true;
        if (N < 0 && errno == EINTR) continue;
        // A signal ends the wait: SIGTERM ends pcpsim at once, pair or no pair.
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !Stopping()) {
            pollfd P[2] = {{Fd, POLLOUT, 0}, {SignalFd(), POLLIN, 0}};
            const int Ready = poll(P, 2, PairOutbox::PairWaitMs);
            // Room or an interrupted wait leads to another try; a timeout falls through to
            // failure.
            if ((Ready > 0 || (Ready < 0 && errno == EINTR)) && !Stopping()) continue;
        }
        return false;
    }
}

}  // namespace

void PairOutbox::Put(int Fd, const std::string& Encoded) {
    Pending_ += Encoded;
    Flush(Fd);
}

bool PairOutbox::Flush(int Fd) {
    while (!Pending_.empty()) {
        const ssize_t N = write(Fd, Pending_.data(), Pending_.size());
        if (N > 0) {
            auto Written = static_cast<size_t>(N);
            if (NullModem::CutsPair(Pending_, Written)) {
                if (!FinishPair(Fd, Pending_[Written])) {
                    // Half a pair is out already, so the queue cannot be resumed.
                    Pending_.clear();
                    Failed_ = true;
                    return false;
                }
                ++Written;
            }
            Pending_.erase(0, Written);
            continue;
        }
        if (N < 0 && errno == EINTR) continue;
        // A full descriptor is no failure: the rest stays queued for a later Flush.
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        Pending_.clear();
        Failed_ = true;
        return false;
    }
    return true;
}

}  // namespace Pcpsim
