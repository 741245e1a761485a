// A folder of a test's own for the files it writes (scripts, transcripts,
// FIFOs), under GoogleTest's temporary folder. Its name is new each time,
// since runs of the same tests from other trees may be at work there too,
// and it goes with everything in it when the test is done with it, however
// the test ends: a run leaves nothing behind.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace TestFiles {

class Folder {
public:
    explicit Folder(const std::string& Stem) {
        std::string Template = testing::TempDir() + Stem + "-XXXXXX";
        if (mkdtemp(Template.data()) != nullptr) Path_ = Template;
        else ADD_FAILURE() << "no folder could be made from " << Template;
    }
    ~Folder() {
        std::error_code Ignored;
        if (!Path_.empty()) std::filesystem::remove_all(Path_, Ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& Path() const { return Path_; }
    // Where a file of that name goes in the folder.
    std::string In(const std::string& Name) const { return Path_ + "/" + Name; }
    // Writes Bytes, as they are, to a file of that name in the folder; its path.
    std::string Write(const std::string& Name, const std::string& Bytes) const {
        const std::string File = In(Name);
        std::ofstream Out(File, std::ios::binary);
        Out << Bytes;
        if (!Out) ADD_FAILURE() << "could not write " << File;
        return File;
    }

private:
    std::string Path_;
};

}  // namespace TestFiles
