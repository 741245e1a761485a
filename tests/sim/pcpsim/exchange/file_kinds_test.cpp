// The network file and the phonebook are read again while calls go on, so
// only a short regular file is read: a FIFO nobody writes, a device, a
// link, a folder or a huge file is refused at once, by name and reason,
// by the loaders and by pcpsim's check commands alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness/pcpsim/child.h"
#include "sim/pcpsim/bounded_read.h"
#include "sim/pcpsim/exchange/network_file.h"
#include "sim/pcpsim/exchange/phonebook.h"

namespace {

using namespace Pcpsim;
using Clock = std::chrono::steady_clock;

const std::string NetworkText = "city NYNYC outdials 1\nboard NYNYC 5551212 127.0.0.1:2323\n";
const std::string PhonebookText = "NYNYC 5551212 127.0.0.1:2323\n";

class Kinds : public testing::Test {
protected:
    void SetUp() override {
        std::string Pattern = testing::TempDir() + "file_kinds.XXXXXX";
        ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
        Dir = Pattern;
    }
    void TearDown() override { (void)!std::system(("rm -rf '" + Dir + "'").c_str()); }
    void Write(const std::string& Path, const std::string& Text) {
        std::FILE* F = std::fopen(Path.c_str(), "wb");
        ASSERT_NE(F, nullptr);
        std::fwrite(Text.data(), 1, Text.size(), F);
        std::fclose(F);
    }
    std::string Dir;
};

struct KindCase {
    const char* Name;
    // Makes the file at Path from the good text; "" for the real file to use
    // instead of Path (a device).
    std::string (*Make)(Kinds& K, const std::string& Path, const std::string& Good);
    const char* Why;  // after "the network file PATH " / "the phonebook PATH "; "" when read
};

std::string Regular(Kinds&, const std::string& Path, const std::string& Good) {
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    std::fwrite(Good.data(), 1, Good.size(), F);
    std::fclose(F);
    return Path;
}

std::string Fifo(Kinds&, const std::string& Path, const std::string&) {
    // Nobody ever writes it: a reader that waited for a writer would hang.
    return mkfifo(Path.c_str(), 0600) == 0 ? Path : "";
}

std::string Symlink(Kinds& K, const std::string& Path, const std::string& Good) {
    // To a good file: the link itself is what is refused.
    const std::string Target = Regular(K, Path + ".target", Good);
    return symlink(Target.c_str(), Path.c_str()) == 0 ? Path : "";
}

std::string DevNull(Kinds&, const std::string&, const std::string&) { return "/dev/null"; }

std::string Folder(Kinds&, const std::string& Path, const std::string&) {
    return mkdir(Path.c_str(), 0700) == 0 ? Path : "";
}

// Good lines, then comment lines up to Size bytes.
std::string Padded(const std::string& Path, const std::string& Good, size_t Size) {
    std::string Text = Good;
    while (Text.size() + 128 <= Size) Text += "#" + std::string(62, '-') + "\n";
    Text += "#" + std::string(Size - Text.size() - 2, '-') + "\n";
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    std::fwrite(Text.data(), 1, Text.size(), F);
    std::fclose(F);
    return Path;
}

std::string OneMebibyte(Kinds&, const std::string& Path, const std::string& Good) {
    return Padded(Path, Good, InputLimit);
}

std::string OverOneMebibyte(Kinds&, const std::string& Path, const std::string& Good) {
    return Padded(Path, Good, InputLimit + 1);
}

class FileKinds : public Kinds, public testing::WithParamInterface<KindCase> {};

TEST_P(FileKinds, OnlyAShortRegularFileIsReadAndTheRestRefusedAtOnce) {
    const KindCase C = GetParam();
    const std::string Network = C.Make(*this, Dir + "/network", NetworkText);
    const std::string Book = C.Make(*this, Dir + "/phonebook", PhonebookText);
    ASSERT_FALSE(Network.empty());
    ASSERT_FALSE(Book.empty());
    const bool Good = std::string(C.Why).empty();

    const auto Start = Clock::now();
    const NetworkRead N = LoadNetwork(Network);
    const PhonebookRead P = LoadPhonebook(Book);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - Start).count(), 2.0);
    if (Good) {
        EXPECT_TRUE(N.File.has_value()) << (N.Errors.empty() ? "" : N.Errors[0]);
        EXPECT_TRUE(P.Book.has_value()) << P.Error;
    } else {
        EXPECT_FALSE(N.File.has_value());
        EXPECT_EQ(N.Errors, std::vector<std::string>{"the network file " + Network + " " + C.Why});
        EXPECT_FALSE(P.Book.has_value());
        EXPECT_EQ(P.Error, "the phonebook " + Book + " " + C.Why);
    }

    // The same through the commands an operator (or ExecReload) runs, which
    // must end by themselves: each has a deadline of its own in RunToEnd.
    const PcpsimTest::Finished CheckNetwork = PcpsimTest::RunToEnd({"check-network", Network});
    const PcpsimTest::Finished CheckBook = PcpsimTest::RunToEnd({"check-phonebook", Book});
    EXPECT_EQ(CheckNetwork.Status, Good ? 0 : 1) << CheckNetwork.Err;
    EXPECT_EQ(CheckBook.Status, Good ? 0 : 1) << CheckBook.Err;
    if (!Good) {
        EXPECT_EQ(CheckNetwork.Err, "pcpsim: the network file " + Network + " " + C.Why + "\n");
        EXPECT_EQ(CheckNetwork.Out, "");
        EXPECT_EQ(CheckBook.Err, "pcpsim: the phonebook " + Book + " " + C.Why + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    NetworkFile, FileKinds,
    testing::Values(KindCase{"Regular", Regular, ""}, KindCase{"OneMebibyte", OneMebibyte, ""},
                    KindCase{"FifoWithNoWriter", Fifo, "is a FIFO, not a regular file"},
                    KindCase{"Symlink", Symlink, "is a symbolic link, not a regular file"},
                    KindCase{"DevNull", DevNull, "is a device, not a regular file"},
                    KindCase{"Folder", Folder, "is a folder, not a regular file"},
                    KindCase{"OverOneMebibyte", OverOneMebibyte, "is over 1 MB"}),
    [](const testing::TestParamInfo<KindCase>& I) { return std::string(I.param.Name); });

TEST_F(Kinds, AMissingFileSaysWhy) {
    const NetworkRead N = LoadNetwork(Dir + "/none");
    EXPECT_EQ(N.Errors, std::vector<std::string>{"cannot read the network file " + Dir + "/none: No such file or directory"});
}

// The one line splitter both files share: numbers count every line, CR LF
// and comments go.
TEST(TextLines, NumberEveryLineAndDropLineEndsAndComments) {
    const std::vector<TextLine> L = TextLines("a b\r\n\n# all comment\nc # note\nlast");
    ASSERT_EQ(L.size(), 5u);
    EXPECT_EQ(L[0].Number, 1);
    EXPECT_EQ(L[0].Text, "a b");
    EXPECT_EQ(L[1].Text, "");
    EXPECT_EQ(L[2].Text, "");
    EXPECT_EQ(L[3].Number, 4);
    EXPECT_EQ(L[3].Text, "c ");
    EXPECT_EQ(L[4].Text, "last");
}

}  // namespace
