// The script read once more, at once, when a start time is given. The
// program reads it only when the time comes, as on DOS, and a file that is
// missing, refused by the header test or written with LF line ends would
// otherwise be found at 02:30 by nobody. What is found goes to standard
// error before the wait; the wait and the run stay as they are, and the
// file is read again, as ever, when the time comes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "hosted/findings/script_findings.h"
#include "platform/host/com_ports.h"
#include "platform/host/device_check.h"
#include "platform/host/script_preview.h"
#include "platform/platform.h"

namespace Host {

namespace {

// Enough for any script the program can mean; a larger file is looked at
// in its first part, and nothing waits on a file that never ends.
constexpr size_t PreviewLimit = 1 << 20;

void Say(const std::string& Line) {
    const std::string Out = "ringmate: " + Line + "\n";
    Platform::WriteStandardError(Out.data(), static_cast<uint16_t>(std::min<size_t>(Out.size(), 65535)));
}

}  // namespace

void PreviewScript() {
    const Base::Text Name = Platform::ArgText(1);
    const std::string Path(Name.Data, Name.Length);
    // Not blocking: a FIFO opened here would wait for a writer before the
    // wait has even begun.
    const int Fd = Path.find('\0') == std::string::npos ? open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (Fd < 0) {
        const int Error = Path.find('\0') == std::string::npos ? errno : ENOENT;
        Say("the script " + Path + " cannot be opened: " + std::strerror(Error) +
            "; when the start time comes the run stops with \"ERROR opening Script file !\" (exit 2), unless "
            "it is there by then");
        return;
    }
    struct stat Info {};
    // Only a plain file says now what it will say then.
    if (fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
        close(Fd);
        return;
    }
    std::string Text;
    char Block[4096];
    while (Text.size() < PreviewLimit) {
        const ssize_t Got = read(Fd, Block, std::min(sizeof Block, PreviewLimit - Text.size()));
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) break;
        Text.append(Block, static_cast<size_t>(Got));
    }
    close(Fd);
    const std::vector<Findings::Finding> Found = Findings::CheckScript(Text, false, {}, HasCom2());
    for (const Findings::Finding& F : Found) Say(Path + ":" + std::to_string(F.Line) + ": " + F.Text);
    if (!Found.empty())
        Say("the script is read again when the start time comes: a file mended meanwhile is the one the run takes");
    PreviewDevice(Text);
}

}  // namespace Host
