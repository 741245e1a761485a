// A timed transcript of a serial line: one line of text for each run of
// bytes one way, and one for each event beside them (a modem line that
// changed, a command run, the exit). pcpsim's dry run and the Linux program
// write their transcripts with it, so both read alike; each gives the time
// of a line in its own way (seconds of virtual time, the local clock).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Transcript {

// The bytes as a reader can tell them apart: printable ASCII as it is, CR
// and LF as <CR> and <LF>, every other byte as two hexadecimal digits in
// angle brackets (<1B>).
std::string Readable(std::string_view Bytes);

constexpr char Sent = '>';
constexpr char Received = '<';
constexpr char Event = '*';
constexpr char Finding = '!';

class Writer {
public:
    // Stamp gives the time column for a time in microseconds; Line takes
    // each finished line, LF included.
    using Stamper = std::function<std::string(int64_t At)>;
    using Sink = std::function<void(const std::string& Line)>;
    Writer(Stamper Stamp, Sink Line) : Stamp_(std::move(Stamp)), Line_(std::move(Line)) {}

    // Bytes one way (Sent or Received) at At. A run of bytes one way stays
    // on one line until the line turns, a pause of more than 100 ms comes,
    // or a line end closes it; a line end closes a run only once the run
    // holds more than line ends, so "<CR><LF>OK<CR><LF>" stays together.
    void Bytes(int64_t At, char Way, std::string_view Data);
    // A line of its own (Event, Finding), after the bytes so far.
    void Note(int64_t At, char Mark, std::string_view Text);
    // Writes the run of bytes still open, and every line held back; bytes
    // held because they may begin a secret are shown as "<hidden>".
    void Flush();
    // From now on Secret is shown as "<hidden>" wherever its bytes go by in
    // one direction, sent or received (a network that echoes what is typed
    // echoes the password too), even where the line turned or paused in the
    // middle of it: each line then shows "<hidden>" for its part. An echo is
    // not always byte for byte, so these are hidden too: the secret in
    // other capitals; with one byte of it lost, but for the first, of a
    // secret of four bytes or more (an echo cut one byte short among them);
    // with CR, LF or NUL between its bytes (an echo wrapped or padded); with
    // its bytes doubled. While the last bytes one way could be the start of
    // a secret, the lines from there on are held back until they are known.
    // An empty one hides nothing.
    void Hide(std::string_view Secret);

private:
    struct Pending {
        uint64_t Serial;
        int64_t At;
        char Mark;
        std::string Text;          // a note's text, or the bytes of a run
        std::vector<bool> Hidden;  // for a run: which of its bytes are a secret's
        bool Open;                 // a run that more bytes may still join
    };
    struct Position {
        uint64_t Serial;
        size_t Offset;
    };
    // An echo of one secret under way one way: Got of its bytes seen (one
    // of them perhaps Lost), its first at the byte counted From, the last of
    // them at Last.
    struct Echo {
        size_t Secret;
        size_t Got;
        bool Lost;
        uint64_t From;
        uint64_t Last;
    };
    // The last bytes one way, as far back as an echo may reach, where each
    // stands, and the echoes under way.
    struct Tail {
        std::string Bytes;
        std::vector<Position> Where;
        uint64_t Count = 0;  // bytes seen that way
        std::vector<Echo> Echoes;
    };

    void Close();
    void Track(char Way, Position At, char C);
    bool Whole(const Echo& E) const;
    // Hides the bytes From to To (as counted one way) but the line ends.
    void HideBytes(Tail& T, uint64_t From, uint64_t To);
    void Release(bool All);
    Pending* Find(uint64_t Serial);
    std::string Shown(const Pending& P) const;

    Stamper Stamp_;
    Sink Line_;
    std::vector<Pending> Lines_;  // not yet written, oldest first
    uint64_t NextSerial_ = 0;
    std::vector<std::string> Hidden_;
    size_t Reach_ = 0;  // the most bytes an echo may span
    Tail Tails_[2];  // Sent, Received
    int64_t Last_ = 0;  // when the open run's last byte came
};

}  // namespace Transcript
