// pcpsim --help.
#include "sim/pcpsim/options.h"

#include <string>
#include <string_view>

namespace Pcpsim {

namespace {

// The text by its sections, in order; each but the last ends with its blank
// line, so they join as they stand.
constexpr std::string_view Sections[] = {
    // The synopsis and what pcpsim is.
    R"(Usage: pcpsim [OPTIONS] pty [--lines N] [--link PATH]
       pcpsim [OPTIONS] rfc2217 [--port N]
       pcpsim [OPTIONS] modem [--port N]
       pcpsim [OPTIONS] nullmodem [--port N]
       pcpsim [OPTIONS] [pty] --listen MODE=ADDR:PORT [--listen MODE=ADDR:PORT]...
       pcpsim [OPTIONS] run [--transcript] [--at HH:MM:SS] SCRIPT [HHMM]
       pcpsim check SCRIPT [HHMM]
       pcpsim check SCRIPT... [--phonebook FILE | --network FILE] [--at HHMM] [--probe]
       pcpsim check-phonebook FILE
       pcpsim check-network FILE
       pcpsim passwd USER
       pcpsim records FILE
       pcpsim --help
       pcpsim --version

The far side of Ringmate's line: a Hayes-style local modem, the packet
network's access node, the remote city's outdial modem and a small bulletin
board, in real time on a line a dialer can open, or in virtual time against
Ringmate's own logic.

)",
    // The modes.
    R"(Modes:
  pty             make a pseudo-terminal and print its slave path on the first
                  line of standard output; each open of the slave is a call,
                  and setting its speed to 0 (B0) drops DTR.
    --lines N     N pseudo-terminals, each its own caller (see below)
    --link PATH   also make PATH a symlink to the slave (removed at exit
                  while it still names this pcpsim's line)
  rfc2217         serve the telnet COM port option (RFC 2217) on 127.0.0.1 and
                  print "rfc2217://127.0.0.1:PORT"; each connection is a call,
                  with DTR, RTS, CTS, DSR and DCD carried.
    --port N      listen on port N (0 or absent: any free port)
  modem           the network behind DOSBox's soft modem (serial1=modem):
                  listen on 127.0.0.1 and print "127.0.0.1:PORT"; the script
                  dials ATDT127.0.0.1:PORT. DOSBox's modem answers CONNECT and
                  raises the carrier itself, so each connection is a call
                  already through to the network node, raw 8-bit data both
                  ways and no modem lines. When the far side ends the call,
                  pcpsim closes the connection (DOSBox says NO CARRIER).
                  --local-busy, --local-silent and --modem-ignores-dtr are
                  refused here.
    --port N      as for rfc2217
  nullmodem       DOSBox's null-modem line, for serial1=nullmodem
                  server:127.0.0.1 port:PORT usedtr:1 transparent:0: listen on
                  127.0.0.1 and print "127.0.0.1:PORT"; each connection is a
                  call with the whole far side, local modem included. DTR and
                  RTS come from DOSBox, CTS and DSR go to it; DCD cannot be
                  sent in this protocol, and DOSBox holds it on (usedtr:1).
    --port N      as for rfc2217
  run SCRIPT [HHMM]
                  a dry run: Ringmate's own logic plays SCRIPT in virtual time
                  against the same far side; prints what Ringmate showed, then
                  the virtual duration, the exit code, the commands that
                  would have run and the script's findings (as check finds
                  them, and each W: line that timed out in this run). Exits
                  with the run's exit code.
    --transcript  print a timed transcript of the line instead of the output
    --at HH:MM:SS start at this time of day instead of the real one, so the
                  run and its duration come out the same every time

  check SCRIPT [HHMM]
                  say of each script line that will not do what it seems to
                  ask, as "SCRIPT:LINE: finding": the header fields and their
                  limits, a port 2 that falls back to COM1, the start time,
                  a line that looks like a command but is a comment (one
                  without its colon among them), a text or command cut
                  short, a farewell waited for on line just before Q:, LF
                  line ends. With the night's --phonebook or --network,
                  also on the header's own lines: a city the network does
                  not have or that is down, a city or account whose hours
                  do not cover the start time (HHMM, or --at HHMM with
                  more than one script), a user ID that is no account, a
                  password that does not match the account's (said no
                  more than that), a number no board answers; with
                  --probe, a board host:port that refuses a connection
                  (one attempt of 2 s). Exits 0 when there is nothing to
                  say, 1 otherwise, 2 for a phonebook or network file it
                  cannot read.

  check-phonebook FILE
                  read a phonebook (see --phonebook), list its entries and
                  exit 0, or name the first bad line and exit 1.

  check-network FILE
                  read a network file (see --network), list its entries
                  (never a hash) and exit 0, or name every bad line on
                  standard error and exit 1.

  passwd USER     read a password (asked twice on the terminal without
                  echo, or the first line of standard input) and print the
                  account line for the network file, "account USER HASH",
                  hashed by the system's crypt(3) with its strongest method.

  records FILE    sum up a file of call records: calls, how they ended,
                  busy rates, longest waits and most in use per city and
                  board.

)",
    // Real boards.
    R"(Real boards (pty, rfc2217, modem and nullmodem modes):
  --phonebook FILE     the outdial modem dials the numbers FILE maps through
                       to real boards over TCP (other numbers: see
                       --unlisted). A line of FILE is
                         CITY NUMBER HOST[:PORT] [telnet|raw]
                       CITY as in the connect command (C D/NYNYC/2400 names
                       NYNYC), or * for any city; PORT 23 and telnet unless
                       given; an IPv6 address in brackets; # starts a
                       comment. A connect command to a city that no line
                       names gets NOT OPERATING; a number that no line maps
                       gets what --unlisted says, and is logged. The dial reports DIALING...
                       and RINGING..., then ANSWER TONE and ON LINE once the
                       board is up, BUSY when it refuses, FAILED CALL when its
                       name leads nowhere, and nothing when it does not come
                       up within 30 seconds (of the far side's clock).
  --log-bytes          also log the bytes of each call to a real board (they
                       hold what the script types, passwords included)
  --unlisted busy|failed|builtin
                       what the dial of a number that no line of the
                       phonebook maps gets: BUSY (the default, as a number
                       out of service gives a reorder tone, so a mistyped
                       number ends the run by the dial loop's limit: 100
                       dials, "Could not connect to Remote BBS, retries
                       exhausted", exit 1), FAILED CALL (the dial loop gives
                       that outdial modem up and the city gives a new one,
                       whose "*" prompt starts the count again: a cycle
                       without end) or the built-in board

In pty, rfc2217, modem and nullmodem modes pcpsim serves every call at
once, all of them in one process on one network, until SIGINT or SIGTERM,
and logs each event on standard error as "pcpsim: SECONDS EVENT", an event
of a call as "pcpsim: SECONDS call N: EVENT".
  --max-calls N        at most N calls at once, on every line together
                       (1 to 100000, default 64); one more is closed at once,
                       with a log line
  --listen ADDR[:PORT] (rfc2217, modem, nullmodem) the numeric address to
                       listen on (default 127.0.0.1); beyond loopback only
                       with accounts in the network file
  --listen MODE=ADDR:PORT
                       a listener of its own kind (MODE modem, rfc2217 or
                       nullmodem), repeatable and without a mode word, or
                       beside pty's lines: every kind of member on one
                       network. Each is printed as "MODE=ADDR:PORT" once all
                       listen
  --lines N            (pty) N pseudo-terminals, each its own caller,
                       printed as "N PATH"; --link PATH makes PATH.1 ..

)",
    // The network many callers share.
    R"(The network many callers share (the real-time modes):
  --network FILE       cities with their outdials and hours, boards with
                       their lines, accounts (see pcpsim(1)): BUSY and NOT
                       OPERATING come from the network's state
  --records FILE       one JSON line a call as it ends (with --network)
  SIGUSR1 logs the live state and every live call (number, peer, kind of
  line, account, stage, city, board, since when); with --network, SIGHUP
  reads the network file again, off the calls' way.

)",
    // The far side, and the exit status.
    R"(The far side (all modes; counts are attempts, per call):
  --seed N             seed for the random choices (default 1)
  --local-busy N       the first N local dials answer BUSY
  --local-silent N     the next N local dials get no answer
  --node-busy N        the first N connect commands answer BUSY
  --node-down N        the next N connect commands answer NOT OPERATING
  --outdial-busy N     the first N remote dials answer BUSY
  --outdial-fail N     the next N remote dials answer FAILED CALL
  --drop-carrier SECS  the board drops the carrier SECS after it answers
  --burst BYTES        "B" at the board's menu sends BYTES bytes at once
                       (lines "BURST nnnnn ..."), then "End of burst."
  --talk EVENT[#N]:SECS:BYTES
                       BYTES bytes of burst lines (as --burst) go out on the
                       line on their own, SECS (the far side's clock, see
                       --speed) after the Nth (default the first) EVENT of
                       each call, EVENT a name of the log (board.answered,
                       outdial.dial ...); may be repeated
  --noise              the first attempt of each stage (local dial, connect
                       command, remote dial) gets a line of noise instead of
                       an answer
  --byte-at-a-time     every reply comes a byte at a time (200 ms a byte)
  --split              the word of every reply is split across two lines
  --random P           after the attempts above, each attempt fails with
                       probability P percent (for 32 attempts)
  --modem-ignores-dtr  the local modem keeps its call when DTR drops
  --speed F            the far side's clock runs F times faster than real
                       time (F above 0, up to 1000; default 1): each of its
                       delays, the ones above included, takes 1/F of its
                       time; the log's times stay real seconds. Not for run
                       mode, which is in virtual time already

Exit status: 0 after a signal in the real-time modes; the run's exit code in
run mode; in check mode 0 for no findings, 1 for findings or a script that
cannot be read; 2 for bad usage or a bad phonebook; 1 when the line cannot be
set up; for check-phonebook, 0 for a good phonebook and 1 for a bad one.
)",
};

}  // namespace

// Builds the help text on the first call by joining Sections, and hands out the same pointer on
// that call and on each later one. The characters belong to a string inside the function, so a
// caller must neither free nor change them, and need not copy them to keep them while the program
// runs. The pointer goes bad only when static objects are destroyed at exit: a destructor of a
// static object finished before the first call runs after the string's own, and must not use it.
const char* Usage() {
    // The string is static because the pointer given out must outlive the call; an ordinary local
    // would leave the caller with freed memory. The language runs this initialiser once, when
    // control first gets here, and makes other threads that arrive meanwhile wait for it, so no
    // lock is needed. If an allocation throws, the string counts as not yet made and the next call
    // tries again. Being const, it is never changed afterwards, which keeps the pointer valid. The
    // lambda captures nothing, since Sections has static storage and can be named directly.
    static const std::string Text = [] {
        // Starts empty and grows with each section. Nothing is reserved, so a few reallocations
        // happen on the way, but only during the one run of this lambda. No pointer into the
        // string may be taken here, as the next append can move its characters.
        std::string All;
        // The order of the array is the order of the printed text, and nothing is put between two
        // sections. The synopsis, for example, ends in two line ends and the next section starts
        // with "Modes:", which gives exactly one blank line between them. The last section ends in
        // a single line end, so a section added after it would follow with no gap unless that one
        // gains a blank line first. Each view takes its length from its literal up to the first
        // zero byte, so a zero byte inside a section would silently cut off the rest of it. An
        // empty section would add nothing.
        for (std::string_view Section : Sections) All += Section;
        // Returns the string by value, so its characters pass to the static object by a move or
        // with no transfer at all, and nothing refers to this local once the lambda ends. A view
        // or a pointer returned here instead would be left pointing at a destroyed string. The
        // lambda is called on the spot, so what the static object holds is the finished text and
        // not the function that makes it.
        return All;
    }();
    // Points straight into the static string, with no copy made, and the text ends in the zero
    // byte that C output functions look for. It already closes with a line end, so fputs prints it
    // as laid out, while puts would add an empty line after it. It is plain text and no format
    // string: given to printf, it belongs behind "%s", or a percent sign added to the help one day
    // would be read as a conversion.
    return Text.c_str();
}

}  // namespace Pcpsim
