// How much faster than real time the whole-run scenario tables play: every
// row of both tables, each a whole process on the virtual PC against the far
// side's models. The figure that matters is virtual seconds per wall second.

#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/harness/scenario.h"

namespace {

void ScenarioTables(benchmark::State& State) {
    std::vector<Scenario::Case> Rows = Scenario::DialScenarios();
    for (Scenario::Case& C : Scenario::ScriptScenarios()) Rows.push_back(std::move(C));
    double VirtualSeconds = 0;
    for (auto _ : State) {
        for (const Scenario::Case& C : Rows) {
            const Scenario::Outcome O = Scenario::Play(C.Given);
            VirtualSeconds += static_cast<double>(O.Run.EndTime) / VirtualPc::Second;
        }
    }
    State.counters["rows"] = static_cast<double>(Rows.size());
    State.counters["virtual_s_per_pass"] = VirtualSeconds / static_cast<double>(State.iterations());
    // Virtual seconds played per second of wall time.
    State.counters["speedup"] = benchmark::Counter(VirtualSeconds, benchmark::Counter::kIsRate);
}

// Each row runs in a child process, so only wall time means anything here.
BENCHMARK(ScenarioTables)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
