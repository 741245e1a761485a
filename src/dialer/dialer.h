// The three call stages: the local modem calls the network's access node,
// the network connects through to an outdial modem in the remote city, and
// that modem dials the remote system.
#pragma once

#include <cstdint>

namespace Dialer {

// The one retry counter of all three stages: stage 1 counts dial lines,
// stage 2 failed connect commands, stage 3 dial commands, and stage 2 goes on
// counting from whatever stage 3 leaves in it.
extern int16_t RetryCount;
// The latest result of a wait for several texts.
extern int16_t MatchIndex;

// Places the whole call. It returns only with the remote system answering and
// the port open; every other way out ends the process.
void Dial();

// Stage 1. Returns on the local modem's connect, with Online set.
void LocalCall();

// Stage 2. Login logs in to the node first; Attempt goes straight to the next
// connect command with the count as it stands. Returns on the network's
// connect.
enum class CityEntry : uint8_t { Login, Attempt };
void CityConnect(CityEntry Entry);

// Stage 3. Answered: the remote system is on line, and what followed its
// answer is still in the ring. BackToCity: the outdial modem was let go and
// stage 2 is to send a new connect command.
enum class RemoteOutcome : uint8_t { Answered, BackToCity };
RemoteOutcome RemoteDial();

// Steps shared by the stages.
// Empties the ring to standard output without waiting for anything more: at
// most a ring's worth of bytes, however fast more arrive.
void DrainReceived();
// Has the network hang up the call.
void HangupNode();
// Leaves the outdial modem for the network's prompt.
void DisconnectCity();

}  // namespace Dialer
