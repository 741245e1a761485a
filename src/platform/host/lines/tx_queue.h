// What a line could not take yet. Bounded, so a stalled far side costs memory
// up to a limit and then loses bytes instead of stalling the program.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace Host::Lines {

class TxQueue {
public:
    static constexpr size_t Limit = size_t{1} << 20;

    bool Empty() const { return Head_ == Bytes_.size(); }
    size_t Size() const { return Bytes_.size() - Head_; }
    std::string_view Front() const { return std::string_view(Bytes_).substr(Head_); }

    // Keeps what fits under the limit; Whole keeps all of it (a short frame
    // that must not be cut).
    void Append(std::string_view Data, bool Whole = false) {
        if (!Whole && Size() + Data.size() > Limit) Data = Data.substr(0, Limit > Size() ? Limit - Size() : 0);
        Bytes_.append(Data);
    }
    void Consume(size_t Count) {
        Head_ += Count;
        if (Head_ == Bytes_.size()) {
            Clear();
        } else if (Head_ > 4096 && Head_ > Bytes_.size() / 2) {
            Bytes_.erase(0, Head_);
            Head_ = 0;
        }
    }
    void Clear() {
        Bytes_.clear();
        Head_ = 0;
    }

    // Hands the queue to Write (a write(2)-like call) until it takes no more.
    // Gives false on a hard error; the queue is then dropped.
    template <typename WriteFn>
    bool Drain(WriteFn Write) {
        while (!Empty()) {
            std::string_view Chunk = Front();
            long Done = Write(Chunk.data(), Chunk.size());
            if (Done > 0) {
                Consume(static_cast<size_t>(Done));
                continue;
            }
            if (Done < 0 && errno == EINTR) continue;
            if (Done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            Clear();
            return false;
        }
        return true;
    }

private:
    std::string Bytes_;
    size_t Head_ = 0;
};

}  // namespace Host::Lines
