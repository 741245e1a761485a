// The far side on the virtual PC's line: the models see a Wire, the machine
// sees a Peer, and time is the machine's. pcpsim's dry run and the scenario
// tables both play the models through it.
#pragma once

#include "platform/virtual/machine.h"
#include "sim/far_side.h"

namespace Pcpsim {

class VirtualLine : public VirtualPc::Peer, public Sim::Wire {
public:
    explicit VirtualLine(Sim::FarSideConfig Config) : Far_(std::move(Config)) {}

    Sim::FarSide& Far() { return Far_; }

    void Start(VirtualPc::Line& L) override;
    void OnByte(VirtualPc::Line& L, uint8_t Byte) override;
    void OnModemControl(VirtualPc::Line& L, bool Dtr, bool Rts) override;
    void OnWake(VirtualPc::Line& L) override;

    Sim::Time Now() const override { return Line_->Now(); }
    void Send(const std::string& Bytes) override { Line_->Send(Bytes); }
    void SetModemInputs(const Sim::ModemInputs& In) override;
    void WakeAt(Sim::Time At) override { Line_->WakeAt(At); }

private:
    Sim::FarSide Far_;
    VirtualPc::Line* Line_ = nullptr;
};

}  // namespace Pcpsim
