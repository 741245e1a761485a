#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/host/args.h"
#include "platform/host/clock.h"
#include "platform/host/com_ports.h"
#include "platform/host/keys/keyboard.h"
#include "platform/host/machine.h"
#include "platform/host/signals.h"
#include "platform/host/transcript.h"
#include "platform/host/wake.h"
#include "platform/platform.h"

namespace {

// --help and --version (-h and -V) as every Linux command has them, but a
// script of that name is still a script.
bool AsksFor(int argc, char** argv, const char* Option, const char* Short) {
    return argc == 2 && (std::strcmp(argv[1], Option) == 0 || std::strcmp(argv[1], Short) == 0) &&
           access(argv[1], F_OK) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksFor(argc, argv, "--version", "-V")) {
        std::puts("ringmate 1.0");
        return 0;
    }
    Host::BecomeMainThread();
    // Help is the program's own usage text, as it gives it when started
    // without a script, but as an answer rather than an error.
    if (AsksFor(argc, argv, "--help", "-h")) {
        Host::UsageIsTheAnswer();
        argc = 1;
    }
    Host::SetArgs(argc, argv);
    Host::StartClock();
    Host::Transcript::Open(argc, argv);
    Host::InstallSignalHandlers();
    Host::Keyboard::Take();
    {
        std::lock_guard<std::recursive_mutex> Hold(Host::MachineLock());
        Host::SetUpWake();
        Host::SetUpComPorts();
        Host::Machine().SaveProcessVectors();
    }
    ProgramEntry();
}
