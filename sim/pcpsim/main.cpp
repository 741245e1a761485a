// pcpsim: the whole far side of Ringmate's line as a program.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/pcpsim/modes.h"
#include "sim/pcpsim/options.h"

int main(int argc, char** argv) {
    const Pcpsim::Parsed P = Pcpsim::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!P.Given) {
        std::fprintf(stderr, "pcpsim: %s (pcpsim --help tells more)\n", P.Error.c_str());
        return 2;
    }
    switch (P.Given->What) {
    case Pcpsim::Mode::Help: std::fputs(Pcpsim::Usage(), stdout); return 0;
    case Pcpsim::Mode::Pty: return Pcpsim::ServePty(*P.Given);
    case Pcpsim::Mode::Rfc2217: return Pcpsim::ServeRfc2217(*P.Given);
    case Pcpsim::Mode::Modem: return Pcpsim::ServeModem(*P.Given);
    case Pcpsim::Mode::NullModem: return Pcpsim::ServeNullModem(*P.Given);
    case Pcpsim::Mode::Run: return Pcpsim::DryRun(*P.Given);
    case Pcpsim::Mode::Check: return Pcpsim::CheckScript(*P.Given);
    }
    return 2;
}
