#include "sim/pcpsim/service/notify.h"

#include <systemd/sd-daemon.h>

#include <ctime>

namespace Pcpsim::Notify {

namespace {

bool Send(const std::string& Message) { return sd_notify(0, Message.c_str()) >= 0; }

}  // namespace

bool Ready() { return Send("READY=1"); }

bool Reloading() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    const unsigned long long Usec =
        static_cast<unsigned long long>(T.tv_sec) * 1000000ULL + static_cast<unsigned long long>(T.tv_nsec) / 1000ULL;
    return Send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(Usec));
}

bool Status(const std::string& Text) {
    std::string Line = Text;
    for (char& C : Line)
        if (C == '\n' || C == '\r' || C == '\0') C = ' ';
    return Send("STATUS=" + Line);
}

bool Stopping() { return Send("STOPPING=1"); }

}  // namespace Pcpsim::Notify
