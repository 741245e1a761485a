// What an account's hash costs is read from its text: a hash too costly to
// check (minutes of CPU, gigabytes of memory) is refused when the file is
// read, without running it; reading a file runs no hash at all; an unknown
// user is checked against a decoy of the accounts' own cost; and a check
// whose caller has gone is never run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness/pcpsim/child.h"
#include "sim/pcpsim/exchange/hash_cost.h"
#include "sim/pcpsim/exchange/network_file.h"
#include "sim/pcpsim/exchange/passwords.h"
#include "sim/pcpsim/exchange/shared_network.h"

namespace {

using namespace Pcpsim;

const std::string Sum43(43, 'A'), Sum86(86, 'A'), Bcrypt53(53, 'A');
const std::string Salt = "ZWi7KQr8Tmx.Rbvhh2k4w1";  // one crypt_gensalt made

struct CostCase {
    const char* Name;
    std::string Hash;
    std::string Ceiling;  // a hash-ceiling line, or ""
    std::string Error;    // after "line 2: "; "" when taken
};

std::string TimeOver(const char* Times, const char* Ceiling = "4") {
    return std::string("the hash takes about ") + Times +
           " times as long to check as the system's default, over the ceiling of " + Ceiling +
           " times (a hash-ceiling line raises it)";
}

const char* const Garbled = "the hash is garbled (make a new one with pcpsim passwd USER)";

std::vector<CostCase> CostCases() {
    return {
        {"YescryptDefault", "$y$j9T$" + Salt + "$" + Sum43, "", ""},
        {"GostYescrypt", "$gy$j9T$" + Salt + "$" + Sum43, "", ""},
        {"YescryptFourTimes", "$y$jBT$" + Salt + "$" + Sum43, "", ""},
        {"YescryptEightTimes", "$y$jCT$" + Salt + "$" + Sum43, "",
         "the hash takes 128 MB to check, over the ceiling of 64 MB (4 times the system's default; a hash-ceiling "
         "line raises it)"},
        {"YescryptTwoGigabytes", "$y$jGT$" + Salt + "$" + Sum43, "",
         "the hash takes 2048 MB to check, over the ceiling of 64 MB (4 times the system's default; a hash-ceiling "
         "line raises it)"},
        {"YescryptT3", "$y$j9T/0$" + Salt + "$" + Sum43, "", ""},
        {"Sha512Default", "$6$saltsalt$" + Sum86, "", ""},
        {"Sha512Million", "$6$rounds=1000000$saltsalt$" + Sum86, "", ""},
        {"Sha512TwoMillion", "$6$rounds=2000000$saltsalt$" + Sum86, "", TimeOver("5.8")},
        {"Sha512MostRounds", "$6$rounds=999999999$saltsalt$" + Sum86, "", TimeOver("2913")},
        {"Sha512MostRoundsUnderARaisedCeiling", "$6$rounds=999999999$saltsalt$" + Sum86, "hash-ceiling 10000", ""},
        {"Bcrypt12", "$2b$12$" + Bcrypt53, "", ""},
        {"Bcrypt13", "$2b$13$" + Bcrypt53, "", TimeOver("5.7")},
        {"Bcrypt31", "$2b$31$" + Bcrypt53, "", TimeOver("1489455")},
        {"Bcrypt31UnderTheHighestCeiling", "$2b$31$" + Bcrypt53, "hash-ceiling 10000",
         TimeOver("1489455", "10000")},
        {"Bcrypt2a", "$2a$10$" + Bcrypt53, "", ""},
        {"Bcrypt2y", "$2y$10$" + Bcrypt53, "", ""},
        {"ScryptDefault", "$7$CU..../....abcdefgh$" + Sum43, "", TimeOver("4.7")},
        {"ScryptDefaultUnderARaisedCeiling", "$7$CU..../....abcdefgh$" + Sum43, "hash-ceiling 5", ""},
        {"YescryptChecksumShort", "$y$j9T$" + Salt + "$" + Sum43.substr(1), "", Garbled},
        {"YescryptChecksumLong", "$y$j9T$" + Salt + "$" + Sum43 + "A", "", Garbled},
        {"YescryptChecksumAlphabet", "$y$j9T$" + Salt + "$" + Sum43.substr(1) + "-", "", Garbled},
        {"YescryptChecksumControl", "$y$j9T$" + Salt + "$" + Sum43.substr(1) + "!", "",
         "the password is no crypt(3) hash (make the line with pcpsim passwd USER)"},
        {"YescryptCut", "$y$j9T$cut", "", Garbled},
        {"YescryptNoSalt", "$y$j9T$$" + Sum43, "", Garbled},
        // Its last two characters leave bits over that yescrypt wants clear.
        {"YescryptSaltUndecodable", "$y$j9T$abcdefghijklmnopqrstuv$" + Sum43, "", Garbled},
        {"YescryptSaltOneCharacterOver", "$y$j9T$" + Salt + "w$" + Sum43, "", Garbled},
        {"Sha512ChecksumShort", "$6$saltsalt$" + Sum86.substr(1), "", Garbled},
        {"Sha512RoundsNotANumber", "$6$rounds=12x4$saltsalt$" + Sum86, "", Garbled},
        {"BcryptChecksumShort", "$2b$10$" + Bcrypt53.substr(1), "", Garbled},
        {"BcryptCostOutOfRange", "$2b$32$" + Bcrypt53, "", Garbled},
        {"ScryptCut", "$7$C", "", Garbled},
    };
}

class CostlyHashes : public testing::TestWithParam<CostCase> {};

// Each case as a file, parsed; then the costliest through check-network,
// which must end at once where it ran the hash before.
TEST_P(CostlyHashes, AreRefusedFromTheirTextAlone) {
    const CostCase& C = GetParam();
    const uint64_t Before = HashesRun();
    const std::string Text =
        "city NYNYC outdials 1\naccount alice " + C.Hash + "\n" + (C.Ceiling.empty() ? "" : C.Ceiling + "\n");
    const NetworkRead R = ParseNetwork(Text);
    EXPECT_EQ(HashesRun(), Before);
    if (C.Error.empty()) {
        EXPECT_TRUE(R.File) << (R.Errors.empty() ? "" : R.Errors[0]);
    } else {
        EXPECT_FALSE(R.File);
        EXPECT_EQ(R.Errors, std::vector<std::string>{"line 2: " + C.Error});
    }
}

INSTANTIATE_TEST_SUITE_P(Accounts, CostlyHashes, testing::ValuesIn(CostCases()),
                         [](const testing::TestParamInfo<CostCase>& I) { return std::string(I.param.Name); });

TEST(CostlyHashes, CheckNetworkRefusesThemAtOnce) {
    const std::string Path = testing::TempDir() + "costly_hashes.txt";
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(F, nullptr);
    std::fputs(("city NYNYC outdials 1\naccount a $6$rounds=999999999$saltsalt$" + Sum86 + "\naccount b $2b$31$" +
                Bcrypt53 + "\naccount c $y$jHT$" + Salt + "$" + Sum43 + "\n")
                   .c_str(),
               F);
    std::fclose(F);
    const auto Start = std::chrono::steady_clock::now();
    const PcpsimTest::Finished Check = PcpsimTest::RunToEnd({"check-network", Path});
    const double Took = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_EQ(Check.Status, 1);
    EXPECT_EQ(Check.Out, "");
    EXPECT_EQ(Check.Err, "pcpsim: " + Path + ": line 2: " + TimeOver("2913") + "\n" + "pcpsim: " + Path +
                             ": line 3: " + TimeOver("1489455") + "\n" + "pcpsim: " + Path +
                             ": line 4: the hash takes 4096 MB to check, over the ceiling of 64 MB (4 times the "
                             "system's default; a hash-ceiling line raises it)\n");
    // RunToEnd's own deadline is far longer: this says "at once", not "in the end".
    EXPECT_LT(Took, 5.0);
    std::remove(Path.c_str());
}

TEST(CostlyHashes, TheCeilingIsASettingOfItsOwn) {
    for (const char* Bad : {"hash-ceiling 0", "hash-ceiling 10001", "hash-ceiling", "hash-ceiling 4 4"}) {
        SCOPED_TRACE(Bad);
        const NetworkRead R = ParseNetwork(std::string("city A outdials 1\n") + Bad + "\n");
        EXPECT_EQ(R.Errors, std::vector<std::string>{
                                "line 2: hash-ceiling wants TIMES the system default's cost, 1 to 10000"});
    }
    EXPECT_EQ(ParseNetwork("city A outdials 1\nhash-ceiling 8\nhash-ceiling 8\n").Errors,
              std::vector<std::string>{"line 3: hash-ceiling is given twice"});
    const NetworkRead R = ParseNetwork("city A outdials 1\nhash-ceiling 8\n");
    ASSERT_TRUE(R.File);
    EXPECT_EQ(R.File->HashCeiling, 8);
    EXPECT_EQ(Describe(*R.File).back(), "hash-ceiling 8");
    EXPECT_EQ(ParseNetwork("city A outdials 1\n").File->HashCeiling, DefaultHashCeiling);
}

// The system default is what pcpsim passwd makes: its own hash's cost.
TEST(CostlyHashes, TheDefaultIsWhatPasswdMakes) {
    const std::string Hash = *HashPassword("sesame");
    const CostRead R = ReadHashCost(Hash);
    ASSERT_EQ(R.Problem, "");
    EXPECT_EQ(R.Cost.Setting, DefaultHashCost().Setting);
    EXPECT_EQ(OverCeiling(R.Cost, 1), "");
    // A fresh setting like a hash has its cost and a salt of its own.
    for (const std::string& Like : {"$y$j7T$" + Salt + "$" + Sum43, "$6$rounds=20000$saltsalt$" + Sum86,
                                    "$2b$06$" + Bcrypt53, "$7$AU..../....abcdefgh$" + Sum43}) {
        SCOPED_TRACE(Like);
        const std::optional<std::string> Setting = SettingLike(Like);
        ASSERT_TRUE(Setting);
        const std::optional<std::string> Made = HashPasswordAt(*Setting, "x");
        ASSERT_TRUE(Made);
        EXPECT_EQ(ReadHashCost(*Made).Cost.Setting, ReadHashCost(Like).Cost.Setting);
        EXPECT_NE(*SettingLike(Like), *Setting);
    }
}

std::string Accounts(const std::string& Hash, int Count) {
    std::string Text = "city NYNYC outdials 1\n";
    for (int I = 0; I < Count; ++I) Text += "account user" + std::to_string(I) + " " + Hash + "\n";
    return Text;
}

SharedNetwork::Clocks Fixed() {
    return {[] { return Sim::Time{0}; }, [] { return WeekTime{1, 12 * 60}; }};
}

// Start-up and reload read the file and set the network up: no hash, not
// even the decoy's, which waits for the first unknown user.
TEST(Decoy, NeitherTheFileNorTheNetworkRunsAHash) {
    const std::string Hash = *HashPassword("sesame");
    const uint64_t Before = HashesRun();
    NetworkRead R = ParseNetwork(Accounts(Hash, 500));
    ASSERT_TRUE(R.File);
    SharedNetwork Net(*R.File, Fixed());
    Net.Replace(*ParseNetwork(Accounts(Hash, 3)).File);
    EXPECT_EQ(HashesRun(), Before);
    // Checked at once (no Checker): an unknown user's first refusal makes
    // the decoy and checks against it; the next only checks.
    auto Share = Net.Open("127.0.0.1:1");
    EXPECT_EQ(Share->Connect("NYNYC", "mallory", "guess").What, Sim::Admission::Refused);
    EXPECT_EQ(HashesRun(), Before + 2);
    EXPECT_EQ(Share->Connect("NYNYC", "mallory", "guess").What, Sim::Admission::Refused);
    EXPECT_EQ(HashesRun(), Before + 3);
}

// The checks a network hands to its Checker, kept to run when the test
// says.
struct Kept {
    std::vector<HashCheck> Checks;
    std::vector<std::function<void(bool)>> Dones;
    void Into(SharedNetwork& Net) {
        Net.Check = [this](HashCheck C, std::function<void(bool)> Done) {
            Checks.push_back(std::move(C));
            Dones.push_back(std::move(Done));
            return true;
        };
    }
};

std::string DecoySetting(HashCheck& C) {
    EXPECT_TRUE(C.Decoy);
    return C.Decoy ? ReadHashCost(C.Decoy->Get()).Cost.Setting : "";
}

// The decoy has the cost most accounts have, not the system default's, and
// a reload that changes that cost makes a new one.
TEST(Decoy, HasTheAccountsOwnCost) {
    const std::string Sha = *HashPasswordAt("$6$rounds=20000$abcdefgh", "sesame");
    const std::string Other = *HashPasswordAt("$6$rounds=30000$abcdefgh", "sesame");
    NetworkFile File = *ParseNetwork(Accounts(Sha, 3) + "account odd " + Other + "\n").File;
    SharedNetwork Net(File, Fixed());
    Kept K;
    K.Into(Net);
    auto Share = Net.Open("127.0.0.1:1");
    EXPECT_EQ(Share->Connect("NYNYC", "mallory", "guess").What, Sim::Admission::Pending);
    ASSERT_EQ(K.Checks.size(), 1u);
    EXPECT_EQ(K.Checks[0].Hash, "");
    EXPECT_EQ(DecoySetting(K.Checks[0]), "$6$rounds=20000");
    // A known user is checked against its own hash.
    EXPECT_EQ(Share->Connect("NYNYC", "user1", "guess").What, Sim::Admission::Pending);
    EXPECT_EQ(K.Checks[1].Hash, Sha);
    EXPECT_FALSE(K.Checks[1].Decoy);

    // The same cost again: the decoy stays (it is not made twice).
    Net.Replace(*ParseNetwork(Accounts(*HashPasswordAt("$6$rounds=20000$zyxwvuts", "x"), 2)).File);
    EXPECT_EQ(Share->Connect("NYNYC", "mallory", "guess").What, Sim::Admission::Pending);
    EXPECT_EQ(K.Checks[2].Decoy, K.Checks[0].Decoy);
    // Another cost: a new decoy, of that cost.
    Net.Replace(*ParseNetwork(Accounts(*HashPassword("x"), 2)).File);
    EXPECT_EQ(Share->Connect("NYNYC", "mallory", "guess").What, Sim::Admission::Pending);
    EXPECT_EQ(DecoySetting(K.Checks[3]), DefaultHashCost().Setting);
}

// A check still queued when its call ends, or when the call sends another
// connect command, is given up: running it would cost a hash for nobody.
TEST(Decoy, ACheckWhoseCallHasGoneIsNotRun) {
    const std::string Hash = *HashPassword("sesame");
    SharedNetwork Net(*ParseNetwork(Accounts(Hash, 1)).File, Fixed());
    Kept K;
    K.Into(Net);
    auto First = Net.Open("127.0.0.1:1");
    auto Second = Net.Open("127.0.0.1:2");
    EXPECT_EQ(First->Connect("NYNYC", "user0", "sesame").What, Sim::Admission::Pending);
    EXPECT_EQ(Second->Connect("NYNYC", "user0", "wrong").What, Sim::Admission::Pending);
    EXPECT_EQ(Second->Connect("NYNYC", "user0", "sesame").What, Sim::Admission::Pending);
    First->Close();
    ASSERT_EQ(K.Checks.size(), 3u);
    const uint64_t Before = HashesRun();
    EXPECT_FALSE(K.Checks[0].Run());  // its call closed
    EXPECT_FALSE(K.Checks[1].Run());  // another command came after it
    EXPECT_EQ(HashesRun(), Before);
    EXPECT_TRUE(K.Checks[2].Run());  // the one still awaited
    EXPECT_EQ(HashesRun(), Before + 1);
    K.Dones[2](true);
    EXPECT_EQ(Second->City(), "NYNYC");
}

}  // namespace
