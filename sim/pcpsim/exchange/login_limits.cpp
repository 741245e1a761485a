/*
 * Counts, for each host, the calls still waiting for a login: Began adds one, Left takes one away,
 * and Crowded holds the count against the bound. A call that Began wants one Left.
 */
#include "sim/pcpsim/exchange/login_limits.h"

namespace Pcpsim {

std::string HostOf(const std::string& Caller) {
    const size_t Colon = Caller.rfind(':');
    if (Colon == std::string::npos) return Caller;
    // What follows the last colon is a port only behind a bracketed host or a lone colon; a bare
    // "::1" stays whole.
    if (Caller.front() == '[' || Caller.find(':') == Colon) return Caller.substr(0, Colon);
    return Caller;
}

std::string NotLoggedIn::Crowded(const std::string& Caller, int PerSource) const {
    const int Now = Of(Caller);
    if (Now < PerSource) return {};
    return std::to_string(Now) + " calls from " + HostOf(Caller) + " not logged in yet (per-source " +
           std::to_string(PerSource) + ")";
}

void NotLoggedIn::Began(const std::string& Caller) { ++ByHost_[HostOf(Caller)]; }

void NotLoggedIn::Left(const std::string& Caller) {
    const auto It = ByHost_.find(HostOf(Caller));
    if (It == ByHost_.end()) return;
    if (--It->second <= 0) ByHost_.erase(It);
}

int NotLoggedIn::Of(const std::string& Caller) const {
    const auto It = ByHost_.find(HostOf(Caller));
    return It == ByHost_.end() ? 0 : It->second;
}

}  // namespace Pcpsim
