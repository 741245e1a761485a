// pcpsim check: what a script will not do as it seems to ask, found without
// a far side, one line each, in the form editors jump to.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hosted/findings/script_findings.h"
#include "sim/pcpsim/bounded_read.h"
#include "sim/pcpsim/modes.h"

namespace Pcpsim {

namespace {

// COM2 as Ringmate on this machine finds it: named by RINGMATE_COM2, or
// its standard device present. Without it a header's port 2 is COM1.
bool HasCom2() {
    const char* Named = std::getenv("RINGMATE_COM2");
    struct stat Info {};
    return (Named && *Named) || stat("/dev/ttyS1", &Info) == 0;
}

}  // namespace

int CheckScript(const Options& O) {
    const BoundedRead In = ReadAtMost(O.Script);
    if (In.TooLong) {
        std::printf("%s: cannot be read: it is over 1 MB, which no script is\n", O.Script.c_str());
        return 1;
    }
    if (In.Error != 0) {
        std::printf("%s: cannot be read: %s\n", O.Script.c_str(), std::strerror(In.Error));
        return 1;
    }
    const std::string& Text = In.Text;
    const std::vector<Findings::Finding> Found = Findings::CheckScript(Text, !O.StartTime.empty(), O.StartTime, HasCom2());
    for (const Findings::Finding& F : Found) {
        if (F.Line == 0)
            std::printf("%s: %s\n", O.Script.c_str(), F.Text.c_str());
        else
            std::printf("%s:%u: %s\n", O.Script.c_str(), F.Line, F.Text.c_str());
    }
    std::fflush(stdout);
    return Found.empty() ? 0 : 1;
}

}  // namespace Pcpsim
