// The command interpreter: "/C command" is what the DOS interpreter is told,
// and "-c command" what a Linux shell is. The line stays open and its thread
// keeps filling the ring while the command runs.

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/host/com_ports.h"
#include "platform/host/machine.h"
#include "platform/host/signals.h"
#include "platform/host/transcript.h"
#include "platform/platform.h"

extern char** environ;

namespace Platform {
namespace {

constexpr uint16_t CommandTailLimit = 126;

std::string Bytes(Base::Text T) { return std::string(T.Data, T.Length); }

void SwapVectors() {
    std::lock_guard<std::recursive_mutex> Hold(Host::MachineLock());
    Host::Machine().SwapProcessVectors();
}

// The processes Root has started and they in turn, as /proc shows them now.
std::vector<pid_t> Descendants(pid_t Root) {
    std::multimap<pid_t, pid_t> Children;
    if (DIR* Proc = opendir("/proc")) {
        while (const dirent* Entry = readdir(Proc)) {
            const pid_t Pid = static_cast<pid_t>(std::atoi(Entry->d_name));
            if (Pid <= 0) continue;
            const std::string Stat = "/proc/" + std::string(Entry->d_name) + "/stat";
            FILE* F = std::fopen(Stat.c_str(), "re");
            if (!F) continue;
            // "PID (NAME) STATE PPID ...": the name may hold blanks and brackets.
            char Line[512];
            const size_t N = std::fread(Line, 1, sizeof Line - 1, F);
            std::fclose(F);
            Line[N] = 0;
            const char* Close = std::strrchr(Line, ')');
            int Parent = 0;
            if (Close && std::sscanf(Close + 1, " %*c %d", &Parent) == 1) Children.emplace(Parent, Pid);
        }
        closedir(Proc);
    }
    std::vector<pid_t> Found;
    std::vector<pid_t> Next = {Root};
    while (!Next.empty()) {
        const pid_t P = Next.back();
        Next.pop_back();
        auto [From, To] = Children.equal_range(P);
        for (auto I = From; I != To; ++I) {
            Found.push_back(I->second);
            Next.push_back(I->second);
        }
    }
    return Found;
}

// The command is the shell and whatever it started: a stop meant for the
// command reaches them all, or a sleep the shell was waiting for would be
// left running after the shell and this program had gone.
void SignalCommand(pid_t Shell, int Signal) {
    const std::vector<pid_t> Started = Descendants(Shell);
    kill(Shell, Signal);
    for (const pid_t P : Started) kill(P, Signal);
}

}  // namespace

uint16_t RunCommand(Base::Text Program, Base::Text Tail) {
    ::Transcript::ShellCommand Shell = ::Transcript::AsShellCommand(Bytes(Program), Bytes(Tail.Head(CommandTailLimit)));
    std::string& Command = Shell.Command;
    std::string& Flag = Shell.Flag;
    std::string& Path = Shell.Path;
    // A name with a NUL in it names no program, whatever its first part would.
    if (Path.empty() || Path.find('\0') != std::string::npos) return ENOENT;
    char* Argv[] = {Path.data(), Flag.data(), Command.data(), nullptr};

    // The child starts with every signal as the system sets it, not as this
    // program handles or ignores them.
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t Defaults, None;
    sigemptyset(&Defaults);
    for (int S : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTTIN, SIGTSTP, SIGCONT}) sigaddset(&Defaults, S);
    sigemptyset(&None);
    posix_spawnattr_setsigdefault(&Attributes, &Defaults);
    posix_spawnattr_setsigmask(&Attributes, &None);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    Host::Transcript::Event(::Transcript::CommandStarted(Shell));
    {
        // The main flow waits for the command: the lines' threads take the
        // bytes in meanwhile.
        Host::MachineHold Hold;
        Host::ReadLinesOn(Host::Reader::Lines);
    }
    SwapVectors();
    Host::EnterCommand();
    pid_t Child = 0;
    const int Failed = posix_spawn(&Child, Path.c_str(), nullptr, &Attributes, Argv, environ);
    posix_spawnattr_destroy(&Attributes);
    std::string Ended;
    if (Failed != 0) Ended = std::string("command not started: ") + std::strerror(Failed);
    if (Failed == 0) {
        int Status = 0;
        bool Passed = false;
        while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
            // Told to stop meanwhile: the command is told too, and the stop
            // comes once it has gone, so no child is left behind.
            if (Host::PendingExitSignal() && !Passed) {
                SignalCommand(Child, Host::PendingExitSignal());
                Passed = true;
            }
        }
        if (WIFEXITED(Status)) Ended = ::Transcript::CommandEnded(WEXITSTATUS(Status));
        else if (WIFSIGNALED(Status)) Ended = "command ended: killed by signal " + std::to_string(WTERMSIG(Status));
        else Ended = "command ended";
    }
    Host::Transcript::Event(Ended);
    Host::LeaveCommand();
    SwapVectors();
    return static_cast<uint16_t>(Failed);
}

}  // namespace Platform
