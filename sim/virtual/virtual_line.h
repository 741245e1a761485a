// The far side on the virtual PC's line: the machine sees a Peer, the models
// see the line itself, which is a Wire, and time is the machine's. pcpsim's
// dry run and the scenario tables both play the models through it.
#pragma once

#include "platform/virtual/machine.h"
#include "sim/far_side.h"

namespace Pcpsim {

class VirtualLine : public VirtualPc::Peer {
public:
    explicit VirtualLine(Sim::FarSideConfig Config) : Far_(std::move(Config)) {}

    Sim::FarSide& Far() { return Far_; }

    void Start(VirtualPc::Line& L) override;
    void OnByte(VirtualPc::Line& L, uint8_t Byte) override;
    void OnModemControl(VirtualPc::Line& L, bool Dtr, bool Rts) override;
    void OnWake(VirtualPc::Line& L) override;

private:
    Sim::FarSide Far_;
};

}  // namespace Pcpsim
