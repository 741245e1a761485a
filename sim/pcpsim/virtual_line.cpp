/*
 * Joins the virtual machine's line to the far side's models by passing calls both ways. Each event
 * from the machine first stores the line it came on, then goes to Far_ with this object as the
 * wire; what the models send, ask or set during that call goes back out through the stored
 * pointer. Line_ is null until the first event, so the wire's methods must not be used before
 * Start or another event has run.
 */
#include "sim/pcpsim/virtual_line.h"

namespace Pcpsim {

void VirtualLine::Start(VirtualPc::Line& L) {
    // Stored before Far_ is called, because the models may send bytes, read the time or ask for a
    // wake while still inside Start.
    Line_ = &L;
    Far_.Start(*this);
}

void VirtualLine::OnByte(VirtualPc::Line& L, uint8_t Byte) {
    Line_ = &L;
    Far_.OnByte(*this, Byte);
}

void VirtualLine::OnModemControl(VirtualPc::Line& L, bool Dtr, bool Rts) {
    Line_ = &L;
    Far_.OnModemControl(*this, Dtr, Rts);
}

void VirtualLine::OnWake(VirtualPc::Line& L) {
    Line_ = &L;
    Far_.OnWake(*this);
}

void VirtualLine::SetModemInputs(const Sim::ModemInputs& In) {
    // The models and the machine each have their own ModemInputs type, so the signals are copied
    // one by one; a signal added to both needs a line here, or it would not reach the machine.
    PcModel::ModemInputs Out;
    Out.Cts = In.Cts;
    Out.Dsr = In.Dsr;
    Out.Ri = In.Ri;
    Out.Dcd = In.Dcd;
    Line_->SetModemInputs(Out);
}

}  // namespace Pcpsim
