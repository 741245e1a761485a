// A dry run: Ringmate's own logic on the virtual PC against the far side, in
// virtual time, with the real script and the real time of day.
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/pcpsim/modes.h"
#include "sim/pcpsim/run_findings.h"
#include "sim/pcpsim/virtual_line.h"

namespace Pcpsim {

namespace {

std::string Seconds(VirtualPc::Time T) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%lld.%03lld", static_cast<long long>(T / VirtualPc::Second),
                  static_cast<long long>(T % VirtualPc::Second / VirtualPc::Millisecond));
    return Text;
}

// Control bytes shown so a reader can tell them apart.
std::string Readable(const std::string& Bytes) {
    std::string Out;
    for (const char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        if (B == '\r') Out += "\\r";
        else if (B == '\n') Out += "\\n";
        else if (B == '\t') Out += "\\t";
        else if (B == '\\') Out += "\\\\";
        else if (B >= 0x20 && B < 0x7f) Out.push_back(C);
        else {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "\\x%02x", B);
            Out += Hex;
        }
    }
    return Out;
}

// Both directions of the line in time order, a line of transcript for each
// run of bytes one way that ends at a line end, a turn or a pause.
std::string Transcript(const VirtualPc::RunResult& R) {
    struct Byte {
        VirtualPc::Time At;
        char Value;
        char Way;
    };
    std::vector<Byte> All;
    for (size_t I = 0; I < R.LineOut.Bytes.size(); ++I) All.push_back({R.LineOut.Times[I], R.LineOut.Bytes[I], '>'});
    for (size_t I = 0; I < R.LineIn.Bytes.size(); ++I) All.push_back({R.LineIn.Times[I], R.LineIn.Bytes[I], '<'});
    std::stable_sort(All.begin(), All.end(), [](const Byte& A, const Byte& B) { return A.At < B.At; });
    constexpr VirtualPc::Time Pause = 100 * VirtualPc::Millisecond;
    std::string Out;
    for (size_t I = 0; I < All.size();) {
        const size_t First = I;
        std::string Run(1, All[I].Value);
        ++I;
        // A line end closes a line of transcript once the line holds more than
        // line ends, so "\r\nOK\r\n" stays together.
        auto Ended = [&Run](char Next) {
            if (Run.find_first_not_of("\r\n") == std::string::npos) return false;
            return Run.back() == '\n' || (Run.back() == '\r' && Next != '\n');
        };
        while (I < All.size() && All[I].Way == All[First].Way && All[I].At - All[I - 1].At <= Pause &&
               !Ended(All[I].Value)) {
            Run.push_back(All[I].Value);
            ++I;
        }
        char Stamp[32];
        std::snprintf(Stamp, sizeof Stamp, "%8s %c ", Seconds(All[First].At).c_str(), All[First].Way);
        Out += Stamp + Readable(Run) + "\n";
    }
    return Out;
}

}  // namespace

int DryRun(const Options& O) {
    VirtualPc::Machine M;
    timeval Tv{};
    gettimeofday(&Tv, nullptr);
    tm Local{};
    localtime_r(&Tv.tv_sec, &Local);
    M.SetTimeOfDay(Local.tm_hour, Local.tm_min, Local.tm_sec, static_cast<int>(Tv.tv_usec / 10000));
    std::vector<std::string> Args{O.Script};
    if (!O.StartTime.empty()) Args.push_back(O.StartTime);
    M.SetArgs(Args);
    // A script that cannot be read is left out, so Ringmate meets it as missing.
    std::ifstream In(O.Script, std::ios::binary);
    std::string Script;
    if (In) {
        std::stringstream Text;
        Text << In.rdbuf();
        Script = Text.str();
        M.AddFile(O.Script, Script);
    }
    M.AddEnv("COMSPEC", "/bin/sh");
    M.SetWallLimit(10);
    VirtualLine Far(ConfigFor(O));
    M.ConnectPeer(&Far);

    const VirtualPc::RunResult R = M.Run();
    if (R.How != VirtualPc::RunResult::Ending::Exited) {
        std::fprintf(stderr, "pcpsim: the run did not end as a process: %s\n",
                     R.How == VirtualPc::RunResult::Ending::Returned ? "it returned" : R.Failure.c_str());
        return 1;
    }
    const std::string Shown = O.Transcript ? Transcript(R) : R.Output.Bytes;
    std::fwrite(Shown.data(), 1, Shown.size(), stdout);
    // The summary starts on a line of its own, after a blank one.
    if (!Shown.empty() && Shown.back() != '\n') std::fputc('\n', stdout);
    std::printf("\nvirtual duration: %s s\nexit code: %d\n", Seconds(R.EndTime).c_str(), R.ExitCode);
    if (R.Commands.empty()) {
        std::printf("commands that would have run: none\n");
    } else {
        std::printf("commands that would have run:\n");
        for (const VirtualPc::CommandRun& C : R.Commands)
            std::printf("%8s %s%s%s\n", Seconds(C.At).c_str(), C.Program.c_str(), C.Tail.empty() ? "" : " ",
                        C.Tail.c_str());
    }
    if (In) PrintRunFindings(O, Script, R);
    std::fflush(stdout);
    return R.ExitCode;
}

}  // namespace Pcpsim
