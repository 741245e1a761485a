// pcpsim: the whole far side of Ringmate's line as a program.
#include <cstdio>
#include <memory>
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
    Pcpsim::Options O = *P.Given;
    if (O.What == Pcpsim::Mode::CheckPhonebook) {
        const Pcpsim::PhonebookRead R = Pcpsim::LoadPhonebook(O.PhonebookPath);
        if (!R.Book) {
            std::fprintf(stderr, "pcpsim: %s\n", R.Error.c_str());
            return 1;
        }
        for (const Pcpsim::PhonebookEntry& E : R.Book->Entries) std::printf("%s\n", Pcpsim::Describe(E).c_str());
        return 0;
    }
    if (!O.PhonebookPath.empty()) {
        Pcpsim::PhonebookRead R = Pcpsim::LoadPhonebook(O.PhonebookPath);
        if (!R.Book) {
            std::fprintf(stderr, "pcpsim: %s\n", R.Error.c_str());
            return 2;
        }
        for (const Pcpsim::PhonebookEntry& E : R.Book->Entries)
            std::fprintf(stderr, "pcpsim: phonebook %s\n", Pcpsim::Describe(E).c_str());
        O.Book = std::make_shared<const Pcpsim::Phonebook>(std::move(*R.Book));
    }
    switch (O.What) {
    case Pcpsim::Mode::Help: std::fputs(Pcpsim::Usage(), stdout); return 0;
    case Pcpsim::Mode::Version: std::puts("pcpsim 1.0"); return 0;
    case Pcpsim::Mode::Pty: return Pcpsim::ServePty(O);
    case Pcpsim::Mode::Rfc2217: return Pcpsim::ServeRfc2217(O);
    case Pcpsim::Mode::Modem: return Pcpsim::ServeModem(O);
    case Pcpsim::Mode::NullModem: return Pcpsim::ServeNullModem(O);
    case Pcpsim::Mode::Run: return Pcpsim::DryRun(O);
    case Pcpsim::Mode::CheckPhonebook: return 0;
    case Pcpsim::Mode::Check: return Pcpsim::CheckScript(O);
    }
    return 2;
}
