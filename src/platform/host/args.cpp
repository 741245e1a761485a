/*
 * Keeps the argument array given to SetArgs and hands its entries out as counted texts from 1,
 * skipping the program name at 0.
 */
#include "platform/host/args.h"

#include <cstring>

#include "platform/platform.h"

namespace Host {
namespace {
int ArgTotal = 0;
char** ArgValues = nullptr;
bool UsageAsked = false;
}  // namespace

void UsageIsTheAnswer() { UsageAsked = true; }

bool UsageAnswers() { return UsageAsked; }

void SetArgs(int Count, char** Values) {
    ArgTotal = Count;
    // Only the pointer is kept, so the strings must outlive the texts made from them.
    ArgValues = Values;
}

}  // namespace Host

namespace Platform {

uint16_t ArgCount() { return static_cast<uint16_t>(Host::ArgTotal > 1 ? Host::ArgTotal - 1 : 0); }

Base::Text ArgText(uint16_t Number) {
    if (Number < 1 || Number >= Host::ArgTotal) return {};
    const char* Arg = Host::ArgValues[Number];
    const size_t Length = std::strlen(Arg);
    // Without the cap, a length of 65,536 would wrap to 0.
    return {Arg, static_cast<uint16_t>(Length > 65535 ? 65535 : Length)};
}

}  // namespace Platform
