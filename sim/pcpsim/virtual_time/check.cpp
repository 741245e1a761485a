// pcpsim check: what a script will not do as it seems to ask, found without
// a far side, one line each, in the form editors jump to; and, given the
// night's phonebook or network file, what the set-up will do to its call.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "hosted/findings/script_findings.h"
#include "sim/pcpsim/bounded_read.h"
#include "sim/pcpsim/modes.h"
#include "sim/pcpsim/virtual_time/setup_check.h"

namespace Pcpsim {

namespace {

// A board that does not take a connection within this is as good as down
// for the night.
constexpr int ProbeMillis = 2000;

// COM2 as Ringmate on this machine finds it: named by RINGMATE_COM2, or
// its standard device present. Without it a header's port 2 is COM1.
bool HasCom2() {
    const char* Named = std::getenv("RINGMATE_COM2");
    struct stat Info {};
    return (Named && *Named) || stat("/dev/ttyS1", &Info) == 0;
}

// Each board tried once, however many scripts dial it.
std::string ProbeOnce(const std::string& Host, uint16_t Port) {
    static std::map<std::string, std::string> Tried;
    const std::string Key = Host + ":" + std::to_string(Port);
    const auto Known = Tried.find(Key);
    if (Known != Tried.end()) return Known->second;
    return Tried[Key] = TryConnect(Host, Port, ProbeMillis);
}

// One script's findings on standard output; whether it had any.
bool CheckOne(const std::string& Path, const Options& O, const SetUp& S) {
    const BoundedRead In = ReadAtMost(Path);
    if (In.TooLong) {
        std::printf("%s: cannot be read: it is over 1 MB, which no script is\n", Path.c_str());
        return true;
    }
    if (In.Error != 0) {
        std::printf("%s: cannot be read: %s\n", Path.c_str(), std::strerror(In.Error));
        return true;
    }
    std::vector<Findings::Finding> Found = Findings::CheckScript(In.Text, !O.StartTime.empty(), O.StartTime, HasCom2());
    const std::vector<Findings::Finding> Night = CheckSetUp(In.Text, S);
    Found.insert(Found.end(), Night.begin(), Night.end());
    std::stable_sort(Found.begin(), Found.end(),
                     [](const Findings::Finding& A, const Findings::Finding& B) { return A.Line < B.Line; });
    for (const Findings::Finding& F : Found) {
        if (F.Line == 0)
            std::printf("%s: %s\n", Path.c_str(), F.Text.c_str());
        else
            std::printf("%s:%u: %s\n", Path.c_str(), F.Line, F.Text.c_str());
    }
    return !Found.empty();
}

}  // namespace

int CheckScript(const Options& O) {
    SetUp S;
    std::optional<Phonebook> Book;
    std::optional<NetworkFile> Network;
    if (!O.PhonebookPath.empty()) {
        PhonebookRead R = LoadPhonebook(O.PhonebookPath);
        if (!R.Book) {
            std::fprintf(stderr, "pcpsim: %s\n", R.Error.c_str());
            return 2;
        }
        Book = std::move(R.Book);
        S.Book = &*Book;
    }
    if (!O.NetworkPath.empty()) {
        NetworkRead R = LoadNetwork(O.NetworkPath);
        for (const std::string& E : R.Errors) std::fprintf(stderr, "pcpsim: %s\n", E.c_str());
        if (!R.File) return 2;
        Network = std::move(R.File);
        S.Network = &*Network;
        S.Book = &Network->Book;
    }
    S.Unlisted = O.Unlisted.value_or(Sim::UnlistedNumber::Busy);
    S.StartTime = O.StartTime;
    if (!O.StartTime.empty()) S.At = NextStart(O.StartTime, LocalWeekTime());
    if (O.Probe) S.Probe = ProbeOnce;
    bool Any = false;
    for (const std::string& Path : O.Scripts.empty() ? std::vector<std::string>{O.Script} : O.Scripts)
        Any = CheckOne(Path, O, S) || Any;
    std::fflush(stdout);
    return Any ? 1 : 0;
}

}  // namespace Pcpsim
