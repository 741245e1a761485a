// The COM ports: a software UART on the bus for each, and behind it the
// line the environment names.
#pragma once

#include <poll.h>

#include <cstdint>

namespace Host {

// The BIOS table and the UARTs on the bus, from the environment.
void SetUpComPorts();
// Before the program touches Port: the line behind a UART is opened the first
// time the driver touches it, and its modem inputs are fresh for an MSR read.
void BeforeAccess(uint16_t Port);
// After a read of Port: a read of RBR frees the receiver for the next byte.
void AfterRead(uint16_t Port);
// Lets go of every open line as the process ends. Orderly: a line whose DTR
// the program left up keeps its call after the close; one it dropped stays
// down. HangUp: every line hangs up, whatever the program left.
void ReleaseLines(bool HangUp);
// At an error exit, before the lines are let go: a line that never showed a
// carrier since it opened and ended the run on a carrier test gets a word
// on standard error, with the remedy for a line that does not report it.
void ExplainCarrierLoss();

// Whether the BIOS table has COM2, as the driver will find it: without it a
// header's port 2 is COM1.
bool HasCom2();
// The driver found no COM2 for a header's port 2 and uses COM1: said on
// standard error, once.
void SayComTwoFallback();

// Who hands the lines' received bytes to the UARTs. Main: the main flow,
// in a wait's sleep (IdleUntil), which reads the devices itself, a batch at
// each wake, paced as the line's thread paces them; it needs no thread's
// wake-up and no second look at the machine's lock. Lines: each line's own
// thread, while the main flow is where it cannot read them (a command
// running, a plain Idle, the start-time wait). With MachineLock held.
enum class Reader : uint8_t { Main, Lines };
void ReadLinesOn(Reader Who);
// The main flow's turn at the lines before it sleeps, with MachineLock
// held: every line whose batch is due is read and hands its UART the bytes
// due now. True when a byte went in: the wait must look before it sleeps.
// Otherwise Into gets the quiet lines to watch for a byte (POLLIN, at most
// Room; Count of them), and Until (monotonic microseconds) comes down to
// the next line's batch. TakeLinesAfter, once the sleep is over: the turn
// of each line that the sleep found readable or whose batch has come.
bool TakeLines(pollfd* Into, int Room, int& Count, int64_t& Until);
void TakeLinesAfter(const pollfd* Fds, int Count);

// The open lines with nothing waiting to go in, for the main flow's own
// sleep to watch (at most Room of them, POLLIN): a byte after a quiet spell
// then wakes the main flow itself, and goes in and is echoed without a
// second thread's wake-up in between; the line's thread leaves such a line
// to it while it watches. ReadQuietLines takes in what such a line has once
// the poll says so, and ends the watch (Count 0: nothing came). Both with
// MachineLock held.
int QuietLines(pollfd* Into, int Room);
void ReadQuietLines(const pollfd* Fds, int Count);

}  // namespace Host
