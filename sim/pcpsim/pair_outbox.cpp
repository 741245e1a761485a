/*
 * Queues encoded bytes for a descriptor that does not block, writes what it takes now and keeps
 * the rest for the next Flush. Where NullModem::CutsPair says a short write split a pair, the
 * second byte is pushed out before anything else happens, so what stays queued starts on a pair's
 * boundary. A lasting failure empties the queue and sets Failed_.
 */
#include "sim/pcpsim/pair_outbox.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "sim/pcpsim/nullmodem_codec.h"

namespace Pcpsim {

namespace {

// The second byte of a pair whose first is written already.
bool FinishPair(int Fd, char Byte) {
    for (;;) {
        const ssize_t N = write(Fd, &Byte, 1);
        if (N == 1) return true;
        if (N < 0 && errno == EINTR) continue;
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd P{Fd, POLLOUT, 0};
            // PairWaitMs bounds one wait, not the whole loop: a signal or a ready descriptor
            // starts another round, while a timeout gives up on the pair.
            const int Ready = poll(&P, 1, PairOutbox::PairWaitMs);
            if (Ready > 0 || (Ready < 0 && errno == EINTR)) continue;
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
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        Pending_.clear();
        Failed_ = true;
        return false;
    }
    return true;
}

}  // namespace Pcpsim
