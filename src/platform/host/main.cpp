#include <signal.h>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace Host {
namespace {

volatile sig_atomic_t BreakRequested = 0;

void OnInterrupt(int) { BreakRequested = 1; }

}  // namespace

PcModel::Pc& Machine() {
    static PcModel::Pc Pc;
    return Pc;
}

void InstallSignalHandlers() {
    struct sigaction Action {};
    Action.sa_handler = OnInterrupt;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = 0;  // no SA_RESTART: a sleep must end when Ctrl-C comes
    sigaction(SIGINT, &Action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void DeliverPendingBreak() {
    if (!BreakRequested || !Machine().InterruptFlag()) return;
    BreakRequested = 0;
    // Before the program has its own Ctrl-Break handler the system's is in
    // place, and that one ends the process as a Ctrl-C does.
    if (!Machine().Interrupt(0x1B)) Platform::ExitProcess(255);
}

}  // namespace Host

int main(int argc, char** argv) {
    Host::SetArgs(argc, argv);
    Host::StartClock();
    Host::InstallSignalHandlers();
    Host::Machine().SaveProcessVectors();
    ProgramEntry();
}
