// pcpsim's input files (a script, a phonebook, the network file) are short
// texts. One named by mistake may be a device that never ends (/dev/zero),
// a FIFO that no writer ever feeds, or something huge: it is read only up
// to a limit, never to its end. The phonebook and the network file, read
// again while calls go on, must be plain files: anything else is refused
// at once rather than waited for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Pcpsim {

// The most of an input file pcpsim reads.
inline constexpr size_t InputLimit = 1024 * 1024;

struct BoundedRead {
    bool Opened = false;
    int Error = 0;         // errno of the failed open or read, or 0
    bool TooLong = false;  // more than the limit; Text holds the first part
    std::string Text;
    // What it is when it is not a regular file ("a FIFO", "a folder"...);
    // only ReadRegularFile looks.
    std::string NotRegular;
};

BoundedRead ReadAtMost(const std::string& Path, size_t Limit = InputLimit);

// A regular file of at most Limit bytes, and nothing else: a symbolic
// link, a FIFO, a device, a socket or a folder is refused without a byte
// read and without waiting (O_NOFOLLOW | O_NONBLOCK, then fstat).
BoundedRead ReadRegularFile(const std::string& Path, size_t Limit = InputLimit);

// What a file of this st_mode is, as a refusal names it ("a FIFO").
const char* KindOfMode(unsigned Mode);

// Why the file What ("the network file") at Path was not read, for its
// user, or "" when it was. Never any of its lines.
std::string ReadProblem(const BoundedRead& R, const std::string& What, const std::string& Path);

// A line of a text file as the line-based files read it: its number from
// 1, without its CR LF or LF and without a "#" comment.
struct TextLine {
    int Number = 0;
    std::string_view Text;
};
std::vector<TextLine> TextLines(std::string_view Text);

}  // namespace Pcpsim
