// The null-modem line's bytes that could not be written yet. DOSBox reads an
// escape whose second byte has not come yet as a line state of its own, so
// no write may end inside a pair.
#pragma once

#include <string>

namespace Pcpsim {

class PairOutbox {
public:
    // Encoded is whole pairs and bytes (see NullModem::AppendData).
    void Put(int Fd, const std::string& Encoded);
    // Writes what it can without blocking, but a write the descriptor cut
    // inside a pair is finished at once, waiting at most PairWaitMs for
    // room. False when the descriptor failed for good or never made room.
    bool Flush(int Fd);
    bool Waiting() const { return !Pending_.empty(); }
    size_t Size() const { return Pending_.size(); }
    // A write failed, here or in Put: the line is no good any more.
    bool Failed() const { return Failed_; }

    static constexpr int PairWaitMs = 2000;

private:
    std::string Pending_;  // starts at a whole pair or byte
    bool Failed_ = false;
};

}  // namespace Pcpsim
