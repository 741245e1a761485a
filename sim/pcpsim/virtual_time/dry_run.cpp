// A dry run: Ringmate's own logic on the virtual PC against the far side, in
// virtual time, with the real script and the real time of day.
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "hosted/transcript/line_tap.h"
#include "platform/virtual/machine.h"
#include "sim/far_side.h"
#include "sim/pcpsim/bounded_read.h"
#include "sim/pcpsim/modes.h"
#include "sim/pcpsim/virtual_time/run_findings.h"

namespace Pcpsim {

namespace {

std::string Seconds(VirtualPc::Time T) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%lld.%03lld", static_cast<long long>(T / VirtualPc::Second),
                  static_cast<long long>(T % VirtualPc::Second / VirtualPc::Millisecond));
    return Text;
}

// A D: line's command as the Linux program runs it.
std::string AsRun(const VirtualPc::CommandRun& C) {
    const Transcript::ShellCommand Shell = Transcript::AsShellCommand(C.Program, C.Tail);
    return Shell.Path + " " + Shell.Flag + " " + Shell.Command;
}

// The transcript as the run itself writes it, through the same tap as the
// Linux program's: in the child that plays the run, stamped with seconds of
// virtual time, each line written at once to a file that the parent copies
// out once the run is over.
class RunRecord final : public Transcript::Record {
public:
    explicit RunRecord(int Fd) : Fd_(Fd), Lines_(Stamp, [this](const std::string& Line) { Write(Line); }) {}
    void Bytes(char Way, std::string_view Data) override { Lines_.Bytes(Now(), Way, Data); }
    void Note(char Mark, std::string_view Text) override { Lines_.Note(Now(), Mark, Text); }
    void Hide(std::string_view Secret) override { Lines_.Hide(Secret); }
    void Flush() override { Lines_.Flush(); }

private:
    static int64_t Now() { return VirtualPc::Machine::Current()->Now(); }
    static std::string Stamp(int64_t At) {
        char Text[32];
        std::snprintf(Text, sizeof Text, "%8s", Seconds(At).c_str());
        return Text;
    }
    void Write(const std::string& Line) {
        size_t Done = 0;
        while (Done < Line.size()) {
            const ssize_t N = write(Fd_, Line.data() + Done, Line.size() - Done);
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0) return;
            Done += static_cast<size_t>(N);
        }
    }
    int Fd_;
    Transcript::Writer Lines_;
};

// Copies the file From to standard output, a piece at a time; gives whether
// it ended in a line end (true for none at all).
bool CopyOut(int From) {
    bool Ended = true;
    if (lseek(From, 0, SEEK_SET) != 0) return Ended;
    char Piece[65536];
    for (;;) {
        const ssize_t N = read(From, Piece, sizeof Piece);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) break;
        std::fwrite(Piece, 1, static_cast<size_t>(N), stdout);
        Ended = Piece[N - 1] == '\n';
    }
    return Ended;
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
    const int TranscriptFd = O.Transcript ? memfd_create("pcpsim-transcript", MFD_CLOEXEC) : -1;
    if (O.Transcript && TranscriptFd < 0) {
        std::fprintf(stderr, "pcpsim: no file for the transcript: %s\n", std::strerror(errno));
        return 1;
    }
    RunRecord Record(TranscriptFd);
    if (O.Transcript) M.KeepTranscript(&Record);

    const VirtualPc::RunResult R = M.Run();
    if (R.How != VirtualPc::RunResult::Ending::Exited) {
        std::fprintf(stderr, "pcpsim: the run did not end as a process: %s\n",
                     R.How == VirtualPc::RunResult::Ending::Returned ? "it returned" : R.Failure.c_str());
        if (TranscriptFd >= 0) close(TranscriptFd);
        return 1;
    }
    bool Ended = true;
    if (O.Transcript) {
        Ended = CopyOut(TranscriptFd);
        close(TranscriptFd);
    } else {
        std::fwrite(R.Output.Bytes.data(), 1, R.Output.Bytes.size(), stdout);
        Ended = R.Output.Bytes.empty() || R.Output.Bytes.back() == '\n';
    }
    // The summary starts on a line of its own, after a blank one.
    if (!Ended) std::fputc('\n', stdout);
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
