// What pcpsim tells systemd of itself, for a unit of Type=notify: that it is
// listening, that a reload has begun and ended, what it is doing, and that
// it is stopping. Each is one datagram on $NOTIFY_SOCKET through libsystemd;
// without that socket (not started by systemd) each does nothing.
#pragma once

#include <string>

namespace Pcpsim::Notify {

// Each is true when the message was sent or there was nowhere to send it.
bool Ready();
// With MONOTONIC_USEC=, as systemd wants from a unit that reloads itself.
bool Reloading();
// One line that systemctl status shows (line ends become blanks, so a
// status never adds a message of its own).
bool Status(const std::string& Text);
bool Stopping();

}  // namespace Pcpsim::Notify
