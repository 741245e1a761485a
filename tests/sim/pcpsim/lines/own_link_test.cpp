// The --link pcpsim made is removed at its end only while it is still its
// own: one remade by a later pcpsim for its line, or something else a user
// put there, stays.
#include "sim/pcpsim/lines/own_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool Exists(const std::string& Path) {
    struct stat St {};
    return lstat(Path.c_str(), &St) == 0;
}

TEST(PcpsimOwnLink, RemovedOnlyWhileItIsOurs) {
    const std::string Dir = testing::TempDir() + "own-link";
    mkdir(Dir.c_str(), 0700);
    const std::string Link = Dir + "/pcp", Ours = "/dev/pts/90001", Theirs = "/dev/pts/90002";
    struct Case {
        const char* Name;
        int Make;  // 0: our link, 1: another pcpsim's, 2: a plain file, 3: a folder, 4: nothing
        bool Removed;
    };
    const Case Cases[] = {
        {"the link to our line", 0, true},
        {"remade by a later pcpsim for its own line", 1, false},
        {"a file put there since", 2, false},
        {"a folder put there since", 3, false},
        {"nothing there", 4, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        int Made = 0;
        if (C.Make == 0) Made = symlink(Ours.c_str(), Link.c_str());
        if (C.Make == 1) Made = symlink(Theirs.c_str(), Link.c_str());
        if (C.Make == 2) std::ofstream(Link) << "x";
        if (C.Make == 3) Made = mkdir(Link.c_str(), 0700);
        ASSERT_EQ(Made, 0);
        EXPECT_EQ(Pcpsim::RemoveOwnLink(Link, Ours), C.Removed);
        EXPECT_EQ(Exists(Link), C.Make != 4 && !C.Removed);
        if (C.Make == 3) rmdir(Link.c_str());
        else std::remove(Link.c_str());
    }
    EXPECT_FALSE(Pcpsim::RemoveOwnLink("", Ours));
    rmdir(Dir.c_str());
}

}  // namespace
