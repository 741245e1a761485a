// pcpsim: the whole far side of Ringmate's line as a program.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/pcpsim/exchange/network_file.h"
#include "sim/pcpsim/exchange/passwords.h"
#include "sim/pcpsim/exchange/shared_network.h"
#include "sim/pcpsim/lines/tcp_server.h"
#include "sim/pcpsim/modes.h"
#include "sim/pcpsim/options.h"
#include "sim/pcpsim/realtime.h"
#include "sim/pcpsim/records.h"

int main(int argc, char** argv) {
    const Pcpsim::Parsed P = Pcpsim::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!P.Given) {
        std::fprintf(stderr, "pcpsim: %s (pcpsim --help tells more)\n", P.Error.c_str());
        return 2;
    }
    Pcpsim::Options O = *P.Given;
    // Asked before anything is read or opened: help is had whatever else
    // the command line names.
    if (O.What == Pcpsim::Mode::Help) return std::fputs(Pcpsim::Usage(), stdout), 0;
    if (O.What == Pcpsim::Mode::Version) return std::puts("pcpsim 1.0"), 0;
    if (O.What == Pcpsim::Mode::CheckPhonebook) {
        const Pcpsim::PhonebookRead R = Pcpsim::LoadPhonebook(O.PhonebookPath);
        if (!R.Book) {
            std::fprintf(stderr, "pcpsim: %s\n", R.Error.c_str());
            return 1;
        }
        for (const Pcpsim::PhonebookEntry& E : R.Book->Entries) std::printf("%s\n", Pcpsim::Describe(E).c_str());
        return 0;
    }
    if (O.What == Pcpsim::Mode::CheckNetwork) {
        const Pcpsim::NetworkRead R = Pcpsim::LoadNetwork(O.NetworkPath);
        for (const std::string& E : R.Errors) std::fprintf(stderr, "pcpsim: %s\n", E.c_str());
        if (!R.File) return 1;
        for (const std::string& Line : Pcpsim::Describe(*R.File)) std::printf("%s\n", Line.c_str());
        return 0;
    }
    if (O.What == Pcpsim::Mode::Passwd) return Pcpsim::PrintAccountLine(O.User);
    if (O.What == Pcpsim::Mode::Check) return Pcpsim::CheckScript(O);  // reads its own files
    if (O.What == Pcpsim::Mode::Records) return Pcpsim::PrintSummary(O.RecordsPath);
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
    if (!O.NetworkPath.empty()) {
        Pcpsim::NetworkRead R = Pcpsim::LoadNetwork(O.NetworkPath);
        for (const std::string& E : R.Errors) std::fprintf(stderr, "pcpsim: %s\n", E.c_str());
        if (!R.File) return 2;
        for (const std::string& Line : Pcpsim::Describe(*R.File)) std::fprintf(stderr, "pcpsim: network %s\n", Line.c_str());
        O.Network = std::make_shared<Pcpsim::SharedNetwork>(std::move(*R.File), Pcpsim::RealClocks());
        Pcpsim::SharedNetwork* Net = O.Network.get();
        Pcpsim::OnStateSignal([Net] { Pcpsim::Log("state " + Net->Describe()); });
        const std::string Path = O.NetworkPath, Host = O.ListenHost;
        Pcpsim::OnReloadSignal([Net, Path, Host] {
            Pcpsim::NetworkRead Again = Pcpsim::LoadNetwork(Path);
            if (!Again.File) {
                for (const std::string& E : Again.Errors) Pcpsim::Log("sighup: " + E);
                Pcpsim::Log("sighup: the network file has bad lines; the old one stays");
                return;
            }
            // A file without its accounts would open the network to anyone
            // who can reach the port, as a start with it is refused.
            if (!Pcpsim::IsLoopback(Host) && Again.File->Accounts.empty()) {
                Pcpsim::Log("sighup: the network file has no accounts, and pcpsim listens on " + Host +
                            ", beyond this machine; the old one stays");
                return;
            }
            Net->Replace(std::move(*Again.File));
            Pcpsim::Log("sighup: network file read again; " + Net->Describe());
        });
    }
    // Beyond this machine only a network with accounts: anyone who can reach
    // the port would otherwise have the network, and the boards behind it.
    if (!Pcpsim::IsLoopback(O.ListenHost) && (!O.Network || O.Network->Snapshot()->Accounts.empty())) {
        std::fprintf(stderr,
                     "pcpsim: --listen %s is not a loopback address: pcpsim listens beyond this machine only "
                     "with accounts in a network file (--network)\n",
                     O.ListenHost.c_str());
        return 2;
    }
    static Pcpsim::RecordFile Records;  // lives as long as the calls that write to it
    if (!O.RecordsPath.empty()) {
        if (const std::string Why = Records.Open(O.RecordsPath); !Why.empty()) {
            std::fprintf(stderr, "pcpsim: %s\n", Why.c_str());
            return 1;
        }
        O.Network->OnRecord = [](const Pcpsim::CallRecord& R) { Records.Write(R); };
    }
    switch (O.What) {
    case Pcpsim::Mode::Pty: return Pcpsim::ServePty(O);
    case Pcpsim::Mode::Rfc2217: return Pcpsim::ServeRfc2217(O);
    case Pcpsim::Mode::Modem: return Pcpsim::ServeModem(O);
    case Pcpsim::Mode::NullModem: return Pcpsim::ServeNullModem(O);
    case Pcpsim::Mode::Run: return Pcpsim::DryRun(O);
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
