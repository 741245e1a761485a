// The PC's BIOS keyboard on Linux: keys typed at the controlling terminal,
// turned into BIOS keystrokes (scan code in the high byte, character in the
// low byte). Times are CLOCK_MONOTONIC microseconds, given by the caller so
// that the decoder can be driven without a clock.
#pragma once

#include <cstdint>
#include <deque>

namespace Host::Keyboard {

// A terminal sends Esc both as the Esc key and as the start of the sequence
// of a function or cursor key. Esc followed within EscWait by '[' (CSI) or
// 'O' (SS3) starts a sequence; the whole sequence is one keystroke with
// character 0. Esc followed by nothing for EscWait is the Esc key. Esc
// followed in time by any other byte is the Esc key and then that byte's key.
constexpr int64_t EscWait = 50000;

// The BIOS keystroke of the Esc key.
constexpr uint16_t EscKey = 0x011B;

// The keystroke of one byte typed at the terminal (not Esc).
uint16_t KeyOfByte(uint8_t Byte);

class KeyDecoder {
public:
    void Feed(uint8_t Byte, int64_t Now);
    void Settle(int64_t Now);  // decides a pending Esc whose wait is over
    bool Empty() const;        // no finished keystroke queued
    uint16_t Pop();            // the oldest finished keystroke (only when !Empty)
    int64_t Deadline() const;  // when a pending Esc will be decided, -1 if none
    void Clear();              // forgets everything, pending or finished

private:
    enum class State : uint8_t { Plain, Esc, Csi, Ss3 };
    void Finish(uint16_t Key) { Keys.push_back(Key); }

    State Mode = State::Plain;
    int64_t EscAt = 0;
    std::deque<uint16_t> Keys;
};

// The controlling terminal, opened as /dev/tty: taken only when it opens and
// the process is in the foreground; put in non-canonical mode without echo,
// with Ctrl-C still raising SIGINT and Ctrl-Z a plain byte. False when there
// is no keyboard; then there are simply no keys.
bool Take();
// Puts the terminal settings back exactly as Take found them. Async-signal-
// safe (only tcsetattr on a saved struct), for the signal paths. Does
// nothing if not taken.
void Restore();
// Takes it again after Restore (a command that used the terminal has
// ended); false if it cannot (now in the background, say): then no keys
// until a later Retake.
bool Retake();
// The terminal's descriptor to poll for POLLIN; -1 without a keyboard.
int Fd();
// Reads whatever the terminal has now (non-blocking) into the decoder. A
// read of 0 or EIO (the terminal went away) ends the keyboard for good.
void Poll(int64_t Now);
int64_t Deadline();            // the decoder's
bool KeyWaiting(int64_t Now);  // Settle, then a keystroke queued?
uint16_t ReadKey(int64_t Now); // Settle, then the oldest keystroke; 0 if none

}  // namespace Host::Keyboard
