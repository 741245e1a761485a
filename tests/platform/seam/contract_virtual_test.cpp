// The seam's contract on the virtual PC.
#include "platform/virtual/machine.h"
#include "platform/seam/contract.h"
#include "harness/virtual_run.h"

namespace SeamContract {
namespace {

// Plays one Given on a fresh virtual PC and turns the run's result into the Ended that the shared
// suite judges.
struct VirtualMachine {
    static std::string TextFileName() { return "SEAM.TXT"; }

    static Ended Play(const Given& G, const std::function<void()>& Body) {
        VirtualPc::Machine M;
        M.SetArgs(G.Args);
        if (!G.EnvValue.empty()) M.AddEnv(EnvName, G.EnvValue);
        M.AddFile(TextFileName(), G.FileContents);
        // A Body that simply returns must still count as an exit, so code 0 is given after it; a
        // Body that exits by itself never gets that far.
        const VirtualPc::RunResult R = TestSupport::RunChecked(M, [&] {
            Body();
            Platform::ExitProcess(0);
        });
        Ended E;
        E.Exited = R.How == VirtualPc::RunResult::Ending::Exited;
        E.ExitCode = R.ExitCode;
        E.Output = R.Output.Bytes;
        const std::string ErrorNote = "stderr: ";
        // Standard error comes back among the notes: "stderr: bad" adds "bad", and a note without
        // that prefix at its start is passed over.
        for (const std::string& N : R.Notes)
            if (N.rfind(ErrorNote, 0) == 0) E.Error += N.substr(ErrorNote.size());
        E.Vectors = R.Vectors;
        if (!E.Exited) E.Failure = R.Failure.empty() ? "the process did not end through ExitProcess" : R.Failure;
        return E;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Virtual, SeamContract, VirtualMachine);

}  // namespace
}  // namespace SeamContract
