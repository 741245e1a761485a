// What WaitForAny costs per received byte as its line fills: ten entries of
// up to 20 bytes, lines of 32 to 255 bytes, and bytes past the 255th. A wait
// that searched the whole line for every entry on every byte would cost more
// per byte the longer the line; the figure must stay flat.
//
// The ring is filled through the interrupt handler outside the timed part;
// each timed wait takes one line whose last byte completes entry 10.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_platform.h"
#include "comport/comport.h"
#include "wait/wait.h"

namespace {

constexpr int RingRoom = ComPort::RxBufferSize - 1;

void Receive(const std::string& Bytes) {
    for (const char C : Bytes) {
        BenchPlatform::Received = static_cast<uint8_t>(C);
        ComPort::RxInterrupt();
    }
}

struct Load {
    std::string List;   // ten entries
    std::string Line;   // ends with entry 10 and holds no other
};

// Replies as the three dial stages wait for them, with a line of banner text.
Load Realistic(size_t Length) {
    Load L;
    L.List = "DIAL TONE;BUSY;ANSWER TONE;FAILED;INVALID COMMAND;NO CARRIER;CONNECT 2400;NOT OPERATING;"
             "VOICE;DISCONNECTED BY HOST";
    const std::string Last = "DISCONNECTED BY HOST";
    const std::string Text = "Welcome to the board. Last caller from Boston; 14 nodes; files updated nightly. ";
    while (L.Line.size() + Last.size() < Length) L.Line.push_back(Text[L.Line.size() % Text.size()]);
    L.Line += Last;
    return L;
}

// The worst the end-of-line test can meet: every entry agrees with the line
// on all but its first byte, at every position.
Load Adversarial(size_t Length) {
    Load L;
    for (char First = '0'; First <= '9'; ++First) {
        if (First != '0') L.List += ';';
        L.List += First + std::string(19, 'A');
    }
    L.Line = std::string(Length - 20, 'A') + '9' + std::string(19, 'A');
    return L;
}

// The figure that must stay flat: nanoseconds per received byte.
void Report(benchmark::State& State, double Seconds, double BytesPerIteration) {
    const double Bytes = BytesPerIteration * static_cast<double>(State.iterations());
    State.SetBytesProcessed(static_cast<int64_t>(Bytes));
    State.counters["ns_per_byte"] = Bytes > 0 ? Seconds * 1e9 / Bytes : 0;
}

// The yardstick: the same wait done the plain way, searching the whole line
// for every entry after every byte. Only here, to show what the figure of a
// wait that rescans would look like.
uint8_t RescanningWaitForAny(Base::Text List) {
    Wait::MakeEntries(List);
    char Line[255];
    uint16_t Length = 0;
    for (;;) {
        uint8_t B = 0;
        if (!ComPort::ReadChar(B)) return Wait::TimedOut;
        BenchPlatform::BytesWritten += 1;
        if (B == 13 || B == 10) {
            Length = 0;
            continue;
        }
        if (Length < sizeof Line) Line[Length++] = static_cast<char>(B);
        uint8_t Result = 0;
        for (uint8_t e = 0; e < Wait::EntryCount; ++e) {
            const Base::Text Entry = Wait::Entries[e];
            for (uint16_t At = 0; At + Entry.Length <= Length; ++At) {
                if (Base::SameBytes({Line + At, Entry.Length}, Entry)) {
                    Result = static_cast<uint8_t>(e + 1);
                    break;
                }
            }
        }
        if (Result) return Result;
    }
}

uint8_t RealWaitForAny(Base::Text List) { return Wait::WaitForAny(List, 30, true, true); }

template <Load (*Make)(size_t), uint8_t (*Waiter)(Base::Text) = RealWaitForAny>
void WaitForAnyPerByte(benchmark::State& State) {
    const Load L = Make(static_cast<size_t>(State.range(0)));
    const Base::Text List{L.List.data(), static_cast<uint16_t>(L.List.size())};
    const int Lines = RingRoom / static_cast<int>(L.Line.size());
    std::string Batch;
    for (int i = 0; i < Lines; ++i) Batch += L.Line;

    double Seconds = 0;
    for (auto _ : State) {
        Receive(Batch);
        const auto Start = std::chrono::steady_clock::now();
        for (int i = 0; i < Lines; ++i) {
            const uint8_t Result = Waiter(List);
            if (Result != 10) State.SkipWithError("the line did not end with entry 10");
        }
        const double Took = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        State.SetIterationTime(Took);
        Seconds += Took;
    }
    Report(State, Seconds, static_cast<double>(Lines) * static_cast<double>(L.Line.size()));
}

// Bytes past the 255th of a line are echoed and not kept: a full line, a
// long tail behind it, then a line end and entry 10.
void WaitForAnyPastAFullLine(benchmark::State& State) {
    const Load L = Realistic(255);
    const Base::Text List{L.List.data(), static_cast<uint16_t>(L.List.size())};
    const std::string Tail(static_cast<size_t>(State.range(0)), 'x');
    const std::string Line = std::string(255, '.') + Tail + "\r" + "DISCONNECTED BY HOST";
    const int Lines = RingRoom / static_cast<int>(Line.size());
    std::string Batch;
    for (int i = 0; i < Lines; ++i) Batch += Line;

    double Seconds = 0;
    for (auto _ : State) {
        Receive(Batch);
        const auto Start = std::chrono::steady_clock::now();
        for (int i = 0; i < Lines; ++i)
            if (Wait::WaitForAny(List, 30, true, true) != 10) State.SkipWithError("no match");
        const double Took = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        State.SetIterationTime(Took);
        Seconds += Took;
    }
    Report(State, Seconds, static_cast<double>(Lines) * static_cast<double>(Line.size()));
}

}  // namespace

BENCHMARK_TEMPLATE(WaitForAnyPerByte, Realistic)->Arg(32)->Arg(64)->Arg(128)->Arg(192)->Arg(255)->UseManualTime();
BENCHMARK_TEMPLATE(WaitForAnyPerByte, Adversarial)->Arg(32)->Arg(64)->Arg(128)->Arg(192)->Arg(255)->UseManualTime();
BENCHMARK_TEMPLATE(WaitForAnyPerByte, Realistic, RescanningWaitForAny)
    ->Name("Yardstick_RescanEveryByte<Realistic>")
    ->Arg(32)->Arg(64)->Arg(128)->Arg(192)->Arg(255)->UseManualTime();
BENCHMARK(WaitForAnyPastAFullLine)->Arg(256)->Arg(1024)->Arg(3000)->UseManualTime();

BENCHMARK_MAIN();
