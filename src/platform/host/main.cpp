#include <thread>

#include "platform/host/host.h"
#include "platform/host/keys/keyboard.h"
#include "platform/platform.h"

namespace Host {

std::thread::id MainThread;

PcModel::Pc& Machine() {
    static PcModel::Pc Pc;
    return Pc;
}

std::recursive_mutex& MachineLock() {
    static std::recursive_mutex Lock;
    return Lock;
}

bool OnMainThread() { return std::this_thread::get_id() == MainThread; }

}  // namespace Host

int main(int argc, char** argv) {
    Host::MainThread = std::this_thread::get_id();
    Host::SetArgs(argc, argv);
    Host::StartClock();
    Host::InstallSignalHandlers();
    Host::Keyboard::Take();
    {
        std::lock_guard<std::recursive_mutex> Hold(Host::MachineLock());
        Host::SetUpComPorts();
        Host::Machine().SaveProcessVectors();
    }
    ProgramEntry();
}
