// pcpsim: the whole far side of Ringmate's line as a program.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/pcpsim/exchange/passwords.h"
#include "sim/pcpsim/modes.h"
#include "sim/pcpsim/options.h"
#include "sim/pcpsim/records.h"
#include "sim/pcpsim/service.h"

// Turns the command line into one of pcpsim's modes and makes that mode's result the exit code, 2
// when parsing fails. Modes that need no shared inputs return early; the serving modes and the dry
// run go through ReadInputs first.
int main(int argc, char** argv) {
    const Pcpsim::Parsed P = Pcpsim::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!P.Given) {
        std::fprintf(stderr, "pcpsim: %s (pcpsim --help tells more)\n", P.Error.c_str());
        return 2;
    }
    // A copy that can be changed, since P is const and the phonebook or network is put into the
    // options after parsing.
    Pcpsim::Options O = *P.Given;
    // Asked before anything is read or opened: help is had whatever else
    // the command line names.
    if (O.What == Pcpsim::Mode::Help) return std::fputs(Pcpsim::Usage(), stdout), 0;
    if (O.What == Pcpsim::Mode::Version) return std::puts("pcpsim 1.0"), 0;
    if (O.What == Pcpsim::Mode::CheckPhonebook) return Pcpsim::CheckPhonebookFile(O.PhonebookPath);
    if (O.What == Pcpsim::Mode::CheckNetwork) return Pcpsim::CheckNetworkFile(O.NetworkPath);
    if (O.What == Pcpsim::Mode::Passwd) return Pcpsim::PrintAccountLine(O.User);
    if (O.What == Pcpsim::Mode::Check) return Pcpsim::CheckScript(O);  // reads its own files
    if (O.What == Pcpsim::Mode::Records) return Pcpsim::PrintSummary(O.RecordsPath);
    // A negative code means carry on; zero or above ends the program with that code.
    if (const int Code = Pcpsim::ReadInputs(O); Code >= 0) return Code;
    switch (O.What) {
    case Pcpsim::Mode::Pty:
    case Pcpsim::Mode::Rfc2217:
    case Pcpsim::Mode::Modem:
    case Pcpsim::Mode::NullModem:
    case Pcpsim::Mode::Serve: return Pcpsim::ServeLines(O);
    case Pcpsim::Mode::Run: return Pcpsim::DryRun(O);
    // These modes have already returned above.
    case Pcpsim::Mode::Help:
    case Pcpsim::Mode::Version:
    case Pcpsim::Mode::CheckPhonebook:
    case Pcpsim::Mode::CheckNetwork:
    case Pcpsim::Mode::Passwd:
    case Pcpsim::Mode::Records: return 0;
    case Pcpsim::Mode::Check: return Pcpsim::CheckScript(O);
    }
    return 2;
}
