#include "sim/pcpsim/lines/pair_outbox.h"

#include <unistd.h>

#include <cerrno>

#include "sim/pcpsim/lines/nullmodem_codec.h"
#include "sim/pcpsim/realtime.h"

namespace Pcpsim {

void PairOutbox::Put(int Fd, const std::string& Encoded) {
    Pending_ += Encoded;
    Flush(Fd);
}

bool PairOutbox::Flush(int Fd) {
    if (Failed_) return false;
    while (!Pending_.empty()) {
        const ssize_t N = write(Fd, Pending_.data(), Pending_.size());
        if (N > 0) {
            auto Written = static_cast<size_t>(N);
            // A write the socket cut inside a pair: its second byte goes
            // first of all, at once if the socket takes it, else as soon as
            // it has room, and nothing else goes before it.
            Cut_ = NullModem::CutsPair(Pending_, Written);
            Pending_.erase(0, Written);
            if (Cut_) {
                CutAt_ = Now();
                const ssize_t Second = write(Fd, Pending_.data(), 1);
                if (Second == 1) {
                    Pending_.erase(0, 1);
                    Cut_ = false;
                    continue;
                }
                if (Second < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
                return true;
            }
            continue;
        }
        if (N < 0 && errno == EINTR) continue;
        if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (Cut_ && Now() - CutAt_ >= PairWaitMs * Sim::Millisecond) break;
            return true;
        }
        break;
    }
    if (Pending_.empty()) {
        Cut_ = false;
        return true;
    }
    Pending_.clear();
    Failed_ = true;
    return false;
}

Sim::Time PairOutbox::GivesUpAt() const { return Cut_ ? CutAt_ + PairWaitMs * Sim::Millisecond : -1; }

}  // namespace Pcpsim
