/*
 * Builds the one PC and its lock at their first use, whatever the order of static initialisation.
 */
#include "platform/host/machine.h"

#include <thread>

namespace Host {
namespace {

// Equals no running thread's id until BecomeMainThread sets it.
std::thread::id MainThread;

}  // namespace

PcModel::Pc& Machine() {
    static PcModel::Pc Pc;
    return Pc;
}

std::recursive_mutex& MachineLock() {
    static std::recursive_mutex Lock;
    return Lock;
}

void BecomeMainThread() { MainThread = std::this_thread::get_id(); }

bool OnMainThread() { return std::this_thread::get_id() == MainThread; }

}  // namespace Host
