#include "platform/virtual/wire_format.h"

#include <concepts>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

namespace VirtualPc::WireFormat {
namespace {

constexpr uint32_t Magic = 0x52554E31;  // "RUN1"

// The two directions of the pipe, with one face: the records below are
// walked once, by Fields, and each step either writes what it finds or
// reads into it. A field listed there crosses both ways or neither.
//
// Writer: everything fits, so every step succeeds.
class Writer {
public:
    template <typename T>
    bool Plain(const T& Value) {
        Out.append(reinterpret_cast<const char*>(&Value), sizeof Value);
        return true;
    }
    // An enumeration in a byte of its own.
    template <typename Narrow, typename T>
    bool Narrowed(const T& Value) {
        return Plain(static_cast<Narrow>(Value));
    }
    bool Text(const std::string& S) {
        Plain<uint64_t>(S.size());
        Out.append(S);
        return true;
    }
    template <typename T>
    bool Count(const std::vector<T>& V) {
        return Plain<uint64_t>(V.size());
    }
    // Sized by another field, so no count of its own.
    template <typename T>
    bool SizedAs(const std::vector<T>&, size_t) {
        return true;
    }
    template <typename T>
    bool Presence(const std::optional<T>& O) {
        return Plain(O.has_value());
    }
    std::string Out;
};

// Reader: false as soon as the bytes run out or cannot be what they claim.
class Reader {
public:
    explicit Reader(const std::string& In) : In_(In) {}
    template <typename T>
    bool Plain(T& Value) {
        if (Left() < sizeof Value) return false;
        std::memcpy(&Value, In_.data() + At_, sizeof Value);
        At_ += sizeof Value;
        return true;
    }
    template <typename Narrow, typename T>
    bool Narrowed(T& Value) {
        Narrow N{};
        if (!Plain(N)) return false;
        Value = static_cast<T>(N);
        return true;
    }
    bool Text(std::string& S) {
        uint64_t Size = 0;
        if (!Plain(Size) || Left() < Size) return false;
        S.assign(In_, At_, Size);
        At_ += Size;
        return true;
    }
    // Every element takes at least a byte: a count past what is left is a
    // garbled one, refused before it asks for the memory.
    template <typename T>
    bool Count(std::vector<T>& V) {
        uint64_t Size = 0;
        if (!Plain(Size) || Size > Left()) return false;
        V.resize(Size);
        return true;
    }
    template <typename T>
    bool SizedAs(std::vector<T>& V, size_t Size) {
        V.resize(Size);
        return true;
    }
    template <typename T>
    bool Presence(std::optional<T>& O) {
        bool Present = false;
        if (!Plain(Present)) return false;
        if (Present) O.emplace();
        else O.reset();
        return true;
    }
    bool AtEnd() const { return At_ == In_.size(); }

private:
    size_t Left() const { return In_.size() - At_; }
    const std::string& In_;
    size_t At_ = 0;
};

// A record's fields, the same record const when it is written.
template <typename T, typename Record>
concept Is = std::same_as<std::remove_const_t<T>, Record>;

template <typename Wire, typename T>
bool Item(Wire& W, T& Value);

template <typename Wire, typename... T>
bool Items(Wire& W, T&... Values) {
    return (Item(W, Values) && ...);
}

template <typename Wire, Is<TimedBytes> T>
bool Fields(Wire& W, T& B) {
    // A time for each byte.
    if (!Item(W, B.Bytes) || !W.SizedAs(B.Times, B.Bytes.size())) return false;
    for (auto& At : B.Times)
        if (!Item(W, At)) return false;
    return true;
}

template <typename Wire, Is<ModemLineChange> T>
bool Fields(Wire& W, T& C) {
    return Items(W, C.At, C.Dtr, C.Rts);
}

template <typename Wire, Is<CommandRun> T>
bool Fields(Wire& W, T& C) {
    return Items(W, C.At, C.Program, C.Tail);
}

template <typename Wire, Is<PeerEvent> T>
bool Fields(Wire& W, T& E) {
    return Items(W, E.At, E.What);
}

template <typename Wire, Is<RingRecord> T>
bool Fields(Wire& W, T& Ring) {
    return Items(W, Ring.Overflow, Ring.MaxCount);
}

template <typename Wire, Is<ActivityNote> T>
bool Fields(Wire& W, T& A) {
    return Items(W, A.At, A.What, A.Line, A.Value, A.Text);
}

// The order of the fields is the order on the pipe.
template <typename Wire, Is<RunResult> T>
bool Fields(Wire& W, T& R) {
    return W.template Narrowed<uint8_t>(R.How) &&
           Items(W, R.ExitCode, R.Failure, R.EndTime, R.Output, R.LineOut, R.LineIn, R.ModemLines, R.Commands,
                 R.Notes, R.PeerHistory, R.Ring, R.Vectors, R.PicMask, R.PicInService, R.BiosComPorts, R.Uarts,
                 R.InterruptFlag, R.BreakChecking, R.KeysLeft, R.Activities);
}

template <typename T>
constexpr bool IsVector = false;
template <typename T>
constexpr bool IsVector<std::vector<T>> = true;
template <typename T>
constexpr bool IsOptional = false;
template <typename T>
constexpr bool IsOptional<std::optional<T>> = true;

// One field: a record by its own fields, a list by its count and then each
// element, an optional by whether it is there and then itself, and anything
// else (numbers, flags, far addresses, a UART's registers) as its bytes.
template <typename Wire, typename T>
bool Item(Wire& W, T& Value) {
    using Bare = std::remove_const_t<T>;
    if constexpr (requires { Fields(W, Value); }) {
        return Fields(W, Value);
    } else if constexpr (std::is_same_v<Bare, std::string>) {
        return W.Text(Value);
    } else if constexpr (IsVector<Bare>) {
        if (!W.Count(Value)) return false;
        for (auto& Element : Value)
            if (!Item(W, Element)) return false;
        return true;
    } else if constexpr (IsOptional<Bare>) {
        return W.Presence(Value) && (!Value || Item(W, *Value));
    } else if constexpr (std::is_array_v<Bare>) {
        for (auto& Element : Value)
            if (!Item(W, Element)) return false;
        return true;
    } else {
        static_assert(std::is_trivially_copyable_v<Bare>, "a field of its own kind needs its Fields");
        return W.Plain(Value);
    }
}

}  // namespace

std::string Encode(const RunResult& R) {
    Writer W;
    W.Plain(Magic);
    Fields(W, R);
    W.Plain(Magic);
    return W.Out;
}

bool Decode(const std::string& Bytes, RunResult& R) {
    Reader In(Bytes);
    uint32_t Head = 0, Tail = 0;
    return In.Plain(Head) && Head == Magic && Fields(In, R) && In.Plain(Tail) && Tail == Magic && In.AtEnd();
}

}  // namespace VirtualPc::WireFormat
