#include "sim/pcpsim/virtual_time/run_findings.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "hosted/findings/script_findings.h"

namespace Pcpsim {

void PrintRunFindings(const Options& O, const std::string& Script, const VirtualPc::RunResult& R) {
    std::vector<Findings::Finding> Found = Findings::CheckScript(Script, !O.StartTime.empty(), O.StartTime);
    // A line that looks like a command but is a comment is in the check's
    // findings already, whether or not the run came to it; a text that did not
    // come only the run can tell.
    for (const VirtualPc::ActivityNote& A : R.Activities)
        if (A.What == Platform::Activity::WaitTimedOut)
            Found.push_back({A.Line, Findings::WaitTimedOutFinding(A.Value, A.Text)});
    std::stable_sort(Found.begin(), Found.end(),
                     [](const Findings::Finding& A, const Findings::Finding& B) { return A.Line < B.Line; });
    if (Found.empty()) {
        std::printf("script findings: none\n");
        return;
    }
    std::printf("script findings:\n");
    for (const Findings::Finding& F : Found) std::printf("  %s\n", Findings::Format(F).c_str());
}

}  // namespace Pcpsim
