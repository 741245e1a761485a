#include "sim/virtual/virtual_line.h"

namespace Pcpsim {

// The line is the models' Wire: they send, set the modem inputs and ask for
// wake-ups on it directly.
void VirtualLine::Start(VirtualPc::Line& L) { Far_.Start(L); }
void VirtualLine::OnByte(VirtualPc::Line& L, uint8_t Byte) { Far_.OnByte(L, Byte); }
void VirtualLine::OnModemControl(VirtualPc::Line& L, bool Dtr, bool Rts) { Far_.OnModemControl(L, Dtr, Rts); }
void VirtualLine::OnWake(VirtualPc::Line& L) { Far_.OnWake(L); }

}  // namespace Pcpsim
