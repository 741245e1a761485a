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

// The controlling terminal, opened as /dev/tty. Its settings are ours only
// while the process is the terminal's foreground process group: then it is
// in non-canonical mode without echo, with Ctrl-C still raising SIGINT and
// Ctrl-Z a plain byte. In the background it is neither read nor changed, so
// job control never stops the process with SIGTTIN or SIGTTOU; the shell has
// it as it wants it, and there are no keys. Without a controlling terminal
// (cron) there are never any keys.
//
// Take opens it and takes it if the process is in the foreground; false
// when there are no keys now (none at all, or in the background).
bool Take();
// Puts the terminal settings back exactly as they were when last taken.
// Async-signal-safe (tcgetpgrp, sigaction and tcsetattr on a saved struct),
// for the signal paths. Does nothing if not taken or no longer in the
// foreground.
void Restore();
// Takes it again after Restore (a command that used the terminal has
// ended); false if it cannot (now in the background, say): then no keys
// until Follow finds the process in the foreground again.
bool Retake();
// Async-signal-safe, from the SIGCONT handler: the process was stopped and
// goes on, perhaps in the background, perhaps with the shell's own settings
// put back on the terminal while it was stopped.
void Resumed();
// Matches the terminal to where the process stands now: taken again in our
// mode if the process is in the foreground and does not have it (or has
// been continued since the last look), let go as it is if in the background.
// While the keys are ours and no continue came it asks nothing of the
// terminal; otherwise one ioctl while nothing changes.
void Follow();
// The terminal's descriptor to poll for POLLIN; -1 without a keyboard.
int Fd();
// There is a terminal, but it is not ours now (the process is in the
// background): fg without a stop sends no signal, so only a look from time
// to time (Follow) finds the process brought to the foreground.
bool Aside();
// Reads whatever the terminal has now (non-blocking) into the decoder. A
// read of 0 or EIO (the terminal went away) ends the keyboard for good; a
// read refused because the process is now in the background lets go of it.
void Poll(int64_t Now);
int64_t Deadline();            // the decoder's
void Settle(int64_t Now);      // decides a pending Esc whose wait is over
bool KeyWaiting(int64_t Now);  // Settle, then a keystroke queued?
uint16_t ReadKey(int64_t Now); // Settle, then the oldest keystroke; 0 if none

}  // namespace Host::Keyboard
