// The null-modem line's bytes that could not be written yet. DOSBox reads an
// escape whose second byte has not come yet as a line state of its own, so
// no write may end inside a pair.
#pragma once

#include <string>

#include "sim/wire.h"

namespace Pcpsim {

class PairOutbox {
public:
    // Encoded is whole pairs and bytes (see NullModem::AppendData).
    void Put(int Fd, const std::string& Encoded);
    // Writes what it can without blocking. A write the descriptor cut
    // inside a pair is finished first, as soon as there is room; false when
    // the descriptor failed for good, or made no room for the pair's second
    // byte within PairWaitMs (Flush called again past GivesUpAt says so).
    bool Flush(int Fd);
    // When a cut pair's wait runs out (-1: no pair is cut).
    Sim::Time GivesUpAt() const;
    bool Waiting() const { return !Pending_.empty(); }
    size_t Size() const { return Pending_.size(); }
    // A write failed, here or in Put: the line is no good any more.
    bool Failed() const { return Failed_; }

    static constexpr int PairWaitMs = 2000;

private:
    std::string Pending_;  // starts at a whole pair or byte
    bool Failed_ = false;
    bool Cut_ = false;  // the first byte of Pending_ is the second of a pair half written
    Sim::Time CutAt_ = 0;
};

}  // namespace Pcpsim
