// A dry run: Ringmate's own logic on the virtual PC against the far side, in
// virtual time, with the real script and the real time of day.
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "hosted/findings/script_findings.h"
#include "platform/virtual/machine.h"
#include "sim/far_side.h"
#include "sim/pcpsim/bounded_read.h"
#include "sim/pcpsim/modes.h"
#include "sim/pcpsim/virtual_time/run_findings.h"
#include "hosted/transcript/transcript.h"

namespace Pcpsim {

namespace {

std::string Seconds(VirtualPc::Time T) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%lld.%03lld", static_cast<long long>(T / VirtualPc::Second),
                  static_cast<long long>(T % VirtualPc::Second / VirtualPc::Millisecond));
    return Text;
}

// A D: line's command as the Linux program runs it: the interpreter's
// "/C" is a shell's "-c", and the rest is the command.
std::string AsRun(const VirtualPc::CommandRun& C) {
    std::string Command = C.Tail;
    if (Command.size() >= 2 && Command[0] == '/' && (Command[1] == 'C' || Command[1] == 'c'))
        Command.erase(0, Command.size() > 2 && Command[2] == ' ' ? 3 : 2);
    return C.Program + " -c " + Command;
}

// Both directions of the line in time order, through the transcript writer
// the Linux program's own transcript uses.
std::string LineTranscript(const VirtualPc::RunResult& R) {
    struct Byte {
        VirtualPc::Time At;
        char Value;
        char Way;
    };
    std::vector<Byte> All;
    for (size_t I = 0; I < R.LineOut.Bytes.size(); ++I)
        All.push_back({R.LineOut.Times[I], R.LineOut.Bytes[I], Transcript::Sent});
    for (size_t I = 0; I < R.LineIn.Bytes.size(); ++I)
        All.push_back({R.LineIn.Times[I], R.LineIn.Bytes[I], Transcript::Received});
    std::stable_sort(All.begin(), All.end(), [](const Byte& A, const Byte& B) { return A.At < B.At; });
    std::string Out;
    Transcript::Writer W(
        [](int64_t At) {
            char Stamp[32];
            std::snprintf(Stamp, sizeof Stamp, "%8s", Seconds(At).c_str());
            return std::string(Stamp);
        },
        [&Out](const std::string& Line) { Out += Line; });
    // The network password, as the Linux program's transcript hides it.
    for (const VirtualPc::ActivityNote& A : R.Activities)
        if (A.What == Platform::Activity::ConnectCommand) W.Hide(Transcript::ConnectPassword(A.Text));
    // What the script did that may not be what was meant, among the bytes
    // as it happened, as the Linux program's transcript has it.
    auto Note = R.Activities.begin();
    auto NotesUpTo = [&](VirtualPc::Time At) {
        for (; Note != R.Activities.end() && Note->At <= At; ++Note) {
            const std::string Said = Findings::ActivityFinding(Note->What, Note->Line, Note->Value, Note->Text);
            if (!Said.empty()) W.Note(Note->At, Transcript::Finding, Said);
        }
    };
    for (const Byte& B : All) {
        NotesUpTo(B.At);
        W.Bytes(B.At, B.Way, std::string_view(&B.Value, 1));
    }
    NotesUpTo(R.EndTime);
    W.Flush();
    return Out;
}

}  // namespace

int DryRun(const Options& O) {
    VirtualPc::Machine M;
    if (O.At >= 0) {
        // A chosen start: the same run, to the tick, every time.
        M.SetTimeOfDay(O.At / 3600, O.At / 60 % 60, O.At % 60);
    } else {
        timeval Tv{};
        gettimeofday(&Tv, nullptr);
        tm Local{};
        localtime_r(&Tv.tv_sec, &Local);
        M.SetTimeOfDay(Local.tm_hour, Local.tm_min, Local.tm_sec, static_cast<int>(Tv.tv_usec / 10000));
    }
    std::vector<std::string> Args{O.Script};
    if (!O.StartTime.empty()) Args.push_back(O.StartTime);
    M.SetArgs(Args);
    // A script that cannot be opened is left out, so Ringmate meets it as
    // missing. One that opens but fails to read (a directory) fails for
    // Ringmate where it failed here; one past any sane size is one whose
    // first read fails, as Ringmate itself refuses it.
    const BoundedRead In = ReadAtMost(O.Script);
    const std::string& Script = In.Text;
    const bool Whole = In.Opened && !In.TooLong && In.Error == 0;
    if (In.TooLong) M.AddFile(O.Script, {}, 0);
    else if (In.Opened && In.Error != 0) M.AddFile(O.Script, Script, static_cast<int64_t>(Script.size()));
    else if (In.Opened) M.AddFile(O.Script, Script);
    M.AddEnv("COMSPEC", "/bin/sh");
    M.SetWallLimit(10);
    Sim::FarSide Far(ConfigFor(O));
    M.ConnectPeer(&Far);

    const VirtualPc::RunResult R = M.Run();
    if (R.How != VirtualPc::RunResult::Ending::Exited) {
        std::fprintf(stderr, "pcpsim: the run did not end as a process: %s\n",
                     R.How == VirtualPc::RunResult::Ending::Returned ? "it returned" : R.Failure.c_str());
        return 1;
    }
    const std::string Shown = O.Transcript ? LineTranscript(R) : R.Output.Bytes;
    std::fwrite(Shown.data(), 1, Shown.size(), stdout);
    // The summary starts on a line of its own, after a blank one.
    if (!Shown.empty() && Shown.back() != '\n') std::fputc('\n', stdout);
    std::printf("\nvirtual duration: %s s\nexit code: %d\n", Seconds(R.EndTime).c_str(), R.ExitCode);
    if (R.Commands.empty()) {
        std::printf("commands that would have run: none\n");
    } else {
        std::printf("commands that would have run:\n");
        for (const VirtualPc::CommandRun& C : R.Commands)
            std::printf("%8s %s\n", Seconds(C.At).c_str(), AsRun(C).c_str());
    }
    if (Whole) PrintRunFindings(O, Script, R);
    std::fflush(stdout);
    return R.ExitCode;
}

}  // namespace Pcpsim
