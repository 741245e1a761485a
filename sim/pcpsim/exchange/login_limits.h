// How long and how many: a caller that has not logged in yet holds a call
// the club's members may need, so such calls are bounded per address and
// in time, as an ssh daemon bounds its unauthenticated connections. A call
// counts from its connection until a connect command's login is granted
// (any login, on a network without accounts); past the per-address bound a
// new connection is refused, and past the deadline the call is ended.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace Pcpsim {

// Refusals and limits count by the caller's host, whatever port each call
// comes from: "127.0.0.1:4000" and "[::1]:4000" count as 127.0.0.1 and
// [::1]; a name without a port (a pseudo-terminal's) is taken whole.
std::string HostOf(const std::string& Caller);

// Unless the network file says otherwise: a few calls at a time from one
// address, enough for a member's machines and a retry, and two minutes
// from the connection to a granted login, which bytes do not restart.
inline constexpr int DefaultPerSource = 4;
inline constexpr int DefaultLoginSeconds = 120;

// What the caller hears before the connection closes. No word a dialer
// takes for the result of a dial or a connect command.
inline constexpr std::string_view TooManyFromAddress = "\r\nTOO MANY CALLS FROM YOUR ADDRESS\r\n";
inline constexpr std::string_view LoginTimedOut = "\r\nNO LOGIN IN TIME\r\n";

// The calls of each host that have not logged in yet.
class NotLoggedIn {
public:
    // Why one more call from Caller is refused, or "" when there is room.
    std::string Crowded(const std::string& Caller, int PerSource) const;
    void Began(const std::string& Caller);
    // The call logged in, or ended before it did.
    void Left(const std::string& Caller);
    int Of(const std::string& Caller) const;

private:
    std::map<std::string, int> ByHost_;  // no entry for a host with none
};

}  // namespace Pcpsim
