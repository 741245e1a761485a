// What pcpsim's tests share to hear it as systemd would, and to match its
// log lines whatever their numbers: a NOTIFY_SOCKET of the test's own, and
// a pattern whose '#' stands for a number.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace PcpsimTest {

// Whether Text is Pattern, where each '#' in Pattern stands for a run of
// one or more digits and dots (a number, an address, seconds).
inline bool Like(std::string_view Text, std::string_view Pattern) {
    if (Pattern.empty()) return Text.empty();
    if (Pattern[0] != '#') return !Text.empty() && Text[0] == Pattern[0] && Like(Text.substr(1), Pattern.substr(1));
    size_t Run = 0;
    while (Run < Text.size() && (std::isdigit(static_cast<unsigned char>(Text[Run])) || Text[Run] == '.')) ++Run;
    for (size_t Take = Run; Take > 0; --Take)
        if (Like(Text.substr(Take), Pattern.substr(1))) return true;
    return false;
}

// A datagram socket in a folder of its own, named in NOTIFY_SOCKET while it
// lives, so a child started meanwhile finds it.
class NotifySocket {
public:
    NotifySocket() {
        std::string Pattern = testing::TempDir() + "pcpsim-notify.XXXXXX";
        if (!mkdtemp(Pattern.data())) return;
        Dir_ = Pattern;
        Path_ = Dir_ + "/notify";
        Fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un A{};
        A.sun_family = AF_UNIX;
        if (Fd_ < 0 || Path_.size() >= sizeof A.sun_path) return;
        Path_.copy(A.sun_path, Path_.size());
        if (bind(Fd_, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) return;
        setenv("NOTIFY_SOCKET", Path_.c_str(), 1);
        Ok_ = true;
    }
    ~NotifySocket() {
        unsetenv("NOTIFY_SOCKET");
        if (Fd_ >= 0) close(Fd_);
        if (!Path_.empty()) unlink(Path_.c_str());
        if (!Dir_.empty()) rmdir(Dir_.c_str());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    bool Ok() const { return Ok_; }
    // The next datagram, or "" when none comes within Milliseconds.
    std::string Next(int Milliseconds) {
        pollfd P{Fd_, POLLIN, 0};
        if (poll(&P, 1, Milliseconds) <= 0) return {};
        char Buffer[4096];
        const ssize_t N = recv(Fd_, Buffer, sizeof Buffer, 0);
        return N > 0 ? std::string(Buffer, static_cast<size_t>(N)) : std::string();
    }

private:
    std::string Dir_, Path_;
    int Fd_ = -1;
    bool Ok_ = false;
};

}  // namespace PcpsimTest
