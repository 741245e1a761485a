// The network file and the records file are what they claim to be: a FIFO
// or a symbolic link in either's place is refused by name and reason, at
// start-up, at a reload and by check-network, at once and without a line
// of it, or of what a link points to, in the log; a link's target is never
// written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness/pcpsim/child.h"

namespace {

enum class Which { Network, Records };
enum class When { StartUp, Reload, CheckNetwork };

struct FileCase {
    const char* Name;
    Which File;
    When At;
    bool Fifo;  // else a symbolic link to a file pcpsim should not read
};

const std::string Secret = "SECRETWORD";

class RefusedFiles : public testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        std::string Pattern = testing::TempDir() + "refused_files.XXXXXX";
        ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
        Dir = Pattern;
        Network = Dir + "/network";
        Records = Dir + "/records.jsonl";
        Target = Dir + "/private";
        // What a link may point to: lines that would be bad network lines,
        // each naming the secret, and records that would be appended to it.
        Write(Target, Secret + " one\n" + Secret + ":x:0:0\ncity " + Secret + " outdials x\n");
        Write(Network, "city NYNYC outdials 1\n");
    }
    void TearDown() override { (void)!std::system(("rm -rf '" + Dir + "'").c_str()); }

    static void Write(const std::string& Path, const std::string& Text) {
        std::FILE* F = std::fopen(Path.c_str(), "wb");
        ASSERT_NE(F, nullptr);
        std::fputs(Text.c_str(), F);
        std::fclose(F);
    }
    // Puts the case's kind of file at Path, in place of what was there.
    void Spoil(const std::string& Path, bool Fifo) {
        std::remove(Path.c_str());
        const int Made = Fifo ? mkfifo(Path.c_str(), 0600) : symlink(Target.c_str(), Path.c_str());
        ASSERT_EQ(Made, 0);
    }
    long TargetSize() const {
        struct stat S {};
        return stat(Target.c_str(), &S) == 0 ? static_cast<long>(S.st_size) : -1;
    }

    std::string Dir, Network, Records, Target;
};

TEST_P(RefusedFiles, AreRefusedAtOnceAndNoLineOfThemIsLogged) {
    const FileCase& C = GetParam();
    const std::string& Path = C.File == Which::Network ? Network : Records;
    const std::string Why = std::string(C.File == Which::Network ? "the network file " : "the records ") + Path +
                            (C.Fifo ? " is a FIFO" : " is a symbolic link") + ", not a regular file";
    const long Before = TargetSize();
    std::string Log;
    if (C.At == When::CheckNetwork) {
        Spoil(Path, C.Fifo);
        const PcpsimTest::Finished F = PcpsimTest::RunToEnd({"check-network", Path});
        EXPECT_EQ(F.Status, 1);
        EXPECT_EQ(F.Out, "");
        EXPECT_EQ(F.Err, "pcpsim: " + Why + "\n");
        Log = F.Err;
    } else if (C.At == When::StartUp) {
        Spoil(Path, C.Fifo);
        PcpsimTest::Child P({"--network", Network, "--records", Records, "modem"});
        const int Status = P.EndedWithin();
        ASSERT_NE(Status, -1) << "pcpsim did not end at once";
        ASSERT_TRUE(WIFEXITED(Status));
        EXPECT_EQ(WEXITSTATUS(Status), C.File == Which::Network ? 2 : 1);
        EXPECT_TRUE(P.LogHas("pcpsim: " + Why + "\n")) << P.LogText();
        Log = P.LogText();
    } else {
        PcpsimTest::Child P({"--network", Network, "--records", Records, "modem"});
        ASSERT_FALSE(P.StdoutLine().empty()) << P.LogText();
        Spoil(Path, C.Fifo);
        kill(P.Pid(), SIGHUP);
        const std::string Stays = C.File == Which::Network ? "sighup: the network file has bad lines; the old one stays"
                                                           : "sighup: " + Why + "; the old records file stays";
        EXPECT_TRUE(P.LogHas(Stays)) << P.LogText();
        if (C.File == Which::Network) {
            EXPECT_TRUE(P.LogHas("sighup: " + Why + "\n")) << P.LogText();
        }
        // Still serving, and it stops at once.
        kill(P.Pid(), SIGUSR1);
        EXPECT_TRUE(P.LogHas("state calls 0; NYNYC 0/1")) << P.LogText();
        EXPECT_EQ(P.Stop(), 0);
        Log = P.LogText();
    }
    EXPECT_EQ(Log.find(Secret), std::string::npos) << Log;
    EXPECT_EQ(TargetSize(), Before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFiles,
    testing::Values(FileCase{"NetworkFifoAtStartUp", Which::Network, When::StartUp, true},
                    FileCase{"NetworkLinkAtStartUp", Which::Network, When::StartUp, false},
                    FileCase{"NetworkFifoAtReload", Which::Network, When::Reload, true},
                    FileCase{"NetworkLinkAtReload", Which::Network, When::Reload, false},
                    FileCase{"NetworkFifoInCheckNetwork", Which::Network, When::CheckNetwork, true},
                    FileCase{"NetworkLinkInCheckNetwork", Which::Network, When::CheckNetwork, false},
                    FileCase{"RecordsFifoAtStartUp", Which::Records, When::StartUp, true},
                    FileCase{"RecordsLinkAtStartUp", Which::Records, When::StartUp, false},
                    FileCase{"RecordsFifoAtReload", Which::Records, When::Reload, true},
                    FileCase{"RecordsLinkAtReload", Which::Records, When::Reload, false}),
    [](const testing::TestParamInfo<FileCase>& I) { return std::string(I.param.Name); });

}  // namespace
