/*
 * Reads input files up to a byte limit and splits their text into numbered lines. ReadAtMost takes
 * whatever fopen opens, while ReadRegularFile checks the type and size of the open descriptor
 * before it reads a byte. Both leave the outcome in a BoundedRead, which ReadProblem turns into a
 * sentence for the user. The lines TextLines returns are views into the text it was given, so that
 * text must outlive them.
 */
#include "sim/pcpsim/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Pcpsim {

// A regular file would fall through to the last answer, so callers test S_ISREG first.
const char* KindOfMode(unsigned Mode) {
    if (S_ISLNK(Mode)) return "a symbolic link";
    if (S_ISFIFO(Mode)) return "a FIFO";
    if (S_ISCHR(Mode) || S_ISBLK(Mode)) return "a device";
    if (S_ISSOCK(Mode)) return "a socket";
    if (S_ISDIR(Mode)) return "a folder";
    return "not a plain file";
}

namespace {

// Reads Fd up to one byte past Limit, which tells a file of exactly the
// limit from a longer one.
void ReadUpTo(int Fd, size_t Limit, BoundedRead& R) {
    char Block[4096];
    while (R.Text.size() <= Limit) {
        // With a Limit of 10000, a long file is read as 4096, 4096 and 1809 bytes: the 10001st
        // byte proves it too long and is then cut off.
        const size_t Want = std::min(sizeof Block, Limit + 1 - R.Text.size());
        const ssize_t Got = read(Fd, Block, Want);
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0) {
            R.Error = errno;
            return;
        }
        if (Got == 0) break;
        R.Text.append(Block, static_cast<size_t>(Got));
    }
    if (R.Text.size() > Limit) {
        R.TooLong = true;
        R.Text.resize(Limit);
    }
}

}  // namespace

BoundedRead ReadAtMost(const std::string& Path, size_t Limit) {
    BoundedRead R;
    std::FILE* In = std::fopen(Path.c_str(), "rb");
    if (!In) {
        R.Error = errno;
        return R;
    }
    R.Opened = true;
    char Block[4096];
    while (R.Text.size() <= Limit) {
        const size_t Want = std::min(sizeof Block, Limit + 1 - R.Text.size());
        const size_t Got = std::fread(Block, 1, Want, In);
        if (Got == 0) break;
        R.Text.append(Block, Got);
    }
    if (R.Text.size() > Limit) {
        R.TooLong = true;
        R.Text.resize(Limit);
    } else if (std::ferror(In)) {
        // EIO fills in when errno is 0, so a failed read still leaves Error nonzero.
        R.Error = errno ? errno : EIO;
    }
    std::fclose(In);
    return R;
}

BoundedRead ReadRegularFile(const std::string& Path, size_t Limit) {
    BoundedRead R;
    // O_NONBLOCK: a FIFO opens at once, with or without a writer, and is
    // then refused; O_NOFOLLOW: a link is refused rather than followed.
    const int Fd = open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0) {
        // Kept before lstat, which may overwrite errno.
        const int Why = errno;
        struct stat S {};
        // A link (ELOOP under O_NOFOLLOW) or a socket (ENXIO) is named as
        // what it is, not by the open's errno.
        if ((Why == ELOOP || Why == ENXIO) && lstat(Path.c_str(), &S) == 0 && !S_ISREG(S.st_mode))
            R.NotRegular = KindOfMode(S.st_mode);
        else
            R.Error = Why;
        return R;
    }
    R.Opened = true;
    struct stat S {};
    if (fstat(Fd, &S) != 0) R.Error = errno;
    else if (!S_ISREG(S.st_mode)) R.NotRegular = KindOfMode(S.st_mode);
    else if (static_cast<unsigned long long>(S.st_size) > Limit) R.TooLong = true;
    else ReadUpTo(Fd, Limit, R);
    close(Fd);
    // A file that grew past Limit after fstat keeps its first Limit bytes; one refused for its
    // size has no Text at all.
    if (!R.NotRegular.empty() || R.Error) R.Text.clear();
    return R;
}

std::string ReadProblem(const BoundedRead& R, const std::string& What, const std::string& Path) {
    if (!R.NotRegular.empty()) return "the " + What + " " + Path + " is " + R.NotRegular + ", not a regular file";
    if (R.TooLong) return "the " + What + " " + Path + " is over 1 MB";
    if (R.Error) return "cannot read the " + What + " " + Path + ": " + std::strerror(R.Error);
    return {};
}

std::vector<TextLine> TextLines(std::string_view Text) {
    std::vector<TextLine> Lines;
    int Number = 0;
    size_t At = 0;
    // A final newline adds no empty line: "a\nb\n" gives two lines, "a\n\nb" three.
    while (At < Text.size()) {
        size_t End = Text.find('\n', At);
        if (End == std::string_view::npos) End = Text.size();
        std::string_view Line = Text.substr(At, End - At);
        At = End + 1;
        if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
        if (const size_t Hash = Line.find('#'); Hash != std::string_view::npos) Line = Line.substr(0, Hash);
        // Blank and comment-only lines are kept as empty text, so Number still matches the line in
        // the file.
        Lines.push_back({++Number, Line});
    }
    return Lines;
}

}  // namespace Pcpsim
