// pcpsim's refusals, timed: a known user with a wrong password against an
// unknown user, whose password is checked against the network's decoy, so
// that the time of a refusal tells a guesser nothing of which users exist.
// With accounts of one method and cost ($6$ at its default rounds, then
// yescrypt at the system default), ROUNDS refusals of each (default 40),
// one of each in turn, after one of each to warm up (the first unknown
// user's refusal makes the decoy). Then the network file's parse of COUNT
// accounts (default 10,500) and the network made from it: the start-up's
// and the reload's share of the work.
//
//   login_bench [ROUNDS [COUNT]]   (make bench runs it)
//
// Each refusal is a connect command on a share of its own, timed on the
// wall clock around Share::Connect, which checks the password on the spot
// when the network has no Checker (as in virtual time); the service runs
// the same check in its pool.

#include <crypt.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/pcpsim/exchange/network_file.h"
#include "sim/pcpsim/exchange/passwords.h"
#include "sim/pcpsim/exchange/shared_network.h"

namespace {

using namespace Pcpsim;

double Seconds() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) / 1e9;
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    const size_t N = V.size();
    return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

std::string HashLike(const char* Prefix) {
    char Setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(Prefix, 0, nullptr, 0, Setting, sizeof Setting)) return "";
    crypt_data Data{};
    const char* Hash = crypt_rn("sesame", Setting, &Data, sizeof Data);
    return Hash && Hash[0] != '*' ? Hash : "";
}

std::string Accounts(const char* Prefix, int Count) {
    std::string Text = "city NYNYC outdials 1\n";
    for (int I = 0; I < Count; ++I) Text += "account user" + std::to_string(I) + " " + HashLike(Prefix) + "\n";
    return Text;
}

double Refusal(SharedNetwork& Net, const char* User) {
    auto Share = Net.Open("127.0.0.1:1");
    const double Start = Seconds();
    const Sim::Verdict V = Share->Connect("NYNYC", User, "wrong");
    const double Took = Seconds() - Start;
    if (V.What != Sim::Admission::Refused) std::fprintf(stderr, "login_bench: %s was not refused\n", User);
    return Took;
}

SharedNetwork::Clocks Standing() {
    return {[] { return Sim::Time{0}; }, [] { return WeekTime{1, 12 * 60}; }};
}

void Refusals(const char* Name, const char* Prefix, int Rounds) {
    const NetworkRead R = ParseNetwork(Accounts(Prefix, 3));
    if (!R.File) {
        std::printf("%s: no network (%s)\n", Name, R.Errors.empty() ? "?" : R.Errors[0].c_str());
        return;
    }
    SharedNetwork Net(*R.File, Standing());
    const double FirstUnknown = Refusal(Net, "mallory");
    Refusal(Net, "user1");
    std::vector<double> Known, Unknown;
    for (int I = 0; I < Rounds; ++I) {
        Known.push_back(Refusal(Net, "user1"));
        Unknown.push_back(Refusal(Net, "mallory"));
    }
    const double K = Median(Known) * 1e3, U = Median(Unknown) * 1e3;
    std::printf("%-9s known user %8.3f ms  unknown user %8.3f ms  difference %7.3f ms  (first unknown %.3f ms)\n",
                Name, K, U, U - K, FirstUnknown * 1e3);
}

}  // namespace

int main(int Argc, char** Argv) {
    const int Rounds = Argc > 1 ? std::atoi(Argv[1]) : 40;
    const int Count = Argc > 2 ? std::atoi(Argv[2]) : 10500;
    std::printf("medians of %d refusals each, one of each in turn:\n", Rounds);
    Refusals("$6$", "$6$", Rounds);
    Refusals("yescrypt", "$y$", Rounds);

    // One hash for all: the parse is timed, not the making of the file.
    const std::string One = HashLike(nullptr);
    std::string Text = "city NYNYC outdials 1\n";
    for (int I = 0; I < Count; ++I) Text += "account user" + std::to_string(I) + " " + One + "\n";
    const uint64_t Hashes = HashesRun();
    const double Start = Seconds();
    const NetworkRead R = ParseNetwork(Text);
    const double Parsed = Seconds();
    if (!R.File) return 1;
    SharedNetwork Net(*R.File, Standing());
    const double Made = Seconds();
    std::printf("%d accounts: parse %.3f s, network made %.3f s, hashes run %llu\n", Count, Parsed - Start,
                Made - Parsed, static_cast<unsigned long long>(HashesRun() - Hashes));
    return 0;
}
