/*
 * Runs test code in a child process on the virtual PC and brings its assertion failures back to
 * the parent's test. RunChecked intercepts them in the child, writes each failure as a text note
 * when the process exits, and raises it again in the parent at its own file and line. Checks
 * queued with AtExit run in that same exit hook, so their failures travel the same way.
 */
#include "harness/virtual_run.h"

#include <gtest/gtest-spi.h>

#include <memory>
#include <vector>

namespace TestSupport {
namespace {

// A failure line: "file\nline\nmessage".
constexpr const char* FailurePrefix = "test failure\n";

// The child's exit checks; each run is a fresh child, so they start empty.
std::vector<std::function<void()>>& ExitChecks() {
    static std::vector<std::function<void()>> Checks;
    return Checks;
}

}  // namespace

VirtualPc::RunResult RunChecked(VirtualPc::Machine& M, const std::function<void()>& Body) {
    VirtualPc::RunResult R = M.Run([&] {
        // In the child: every assertion is caught here and sent back as a note
        // when the process ends, however it ends.
        static ::testing::TestPartResultArray Results;
        // Both objects are static because the exit hook uses them after Body, or when Body never
        // returns; as locals they could be gone by then.
        static std::unique_ptr<::testing::ScopedFakeTestPartResultReporter> Reporter;
        Reporter = std::make_unique<::testing::ScopedFakeTestPartResultReporter>(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &Results);
        ExitChecks().clear();
        VirtualPc::Machine::Current()->SetExitHook([] {
            // These run before the loop below, since a failure they add must already be in Results
            // to be sent.
            for (const std::function<void()>& Check : ExitChecks()) Check();
            for (int i = 0; i < Results.size(); ++i) {
                const ::testing::TestPartResult& P = Results.GetTestPartResult(i);
                if (!P.failed()) continue;
                VirtualPc::Machine::Current()->Note(std::string(FailurePrefix) + (P.file_name() ? P.file_name() : "?") +
                                                    "\n" + std::to_string(P.line_number()) + "\n" + P.message());
            }
        });
        Body();
    });
    for (const std::string& N : R.Notes) {
        // Notes without the prefix belong to the body itself and stay in R.Notes for the caller.
        if (N.rfind(FailurePrefix, 0) != 0) continue;
        const size_t FileEnd = N.find('\n', strlen(FailurePrefix));
        const size_t LineEnd = N.find('\n', FileEnd + 1);
        const std::string File = N.substr(strlen(FailurePrefix), FileEnd - strlen(FailurePrefix));
        const int Line = std::stoi(N.substr(FileEnd + 1, LineEnd - FileEnd - 1));
        ADD_FAILURE_AT(File.c_str(), Line) << "(in the virtual process) " << N.substr(LineEnd + 1);
    }
    if (R.How == VirtualPc::RunResult::Ending::Failed) ADD_FAILURE() << "the run failed: " << R.Failure;
    return R;
}

void AtExit(std::function<void()> Check) { ExitChecks().push_back(std::move(Check)); }

std::string Visible(const std::string& Bytes) {
    std::string Out;
    for (unsigned char C : Bytes) {
        switch (C) {
        case 13: Out += "<CR>"; break;
        case 10: Out += "<LF>\n"; break;
        case 7: Out += "<BEL>"; break;
        case 27: Out += "<ESC>"; break;
        default:
            if (C < 32 || C >= 127) {
                char Hex[8];
                snprintf(Hex, sizeof Hex, "<%02X>", C);
                Out += Hex;
            } else {
                Out += static_cast<char>(C);
            }
        }
    }
    return Out;
}

}  // namespace TestSupport
