// The virtual clock and what it brings: keys and breaks at their times, a
// peer's wake-ups, and the wires of the serial lines, paced at the speed the
// program set.
#include <algorithm>

#include "platform/pcmodel/bios_clock.h"
#include "platform/virtual/process.h"

namespace VirtualPc {
namespace {

// Where a divisor was never programmed, the wire runs as at 9600 bps.
constexpr uint16_t UnprogrammedDivisor = 12;

}  // namespace

// ---- The UART's line side -----------------------------------------------------

void Process::UartSlot::Transmit(uint8_t Byte) {
    Process& P = *Owner;
    if (Index == 0) P.Result_.LineOut.Add(P.Now_, static_cast<char>(Byte));
    // A byte written while an earlier one is still leaving starts when that one ends, not at once.
    // With divisor 12 a byte takes 1041 microseconds, so two bytes written at 0 and 100 on an idle
    // line leave at 1041 and 2082.
    TxFreeAt = std::max(TxFreeAt, P.Now_) + P.ByteTime(Index);
    P.Schedule({TxFreeAt, 0, Event::Kind::PeerByte, Index, Byte, {}});
}

void Process::UartSlot::ModemControlChanged(bool Dtr, bool Rts) {
    Process& P = *Owner;
    if (Index == 0) P.Result_.ModemLines.push_back({P.Now_, Dtr, Rts});
    // The far end hears of this at once, inside the program's port write, while transmitted bytes
    // reach it later as events.
    if (Index == 0 && P.Owner_.Peer_) P.Owner_.Peer_->OnModemControl(Wire, Dtr, Rts);
}

void Process::UartSlot::LineSettingsChanged(uint16_t NewDivisor, const SerialLine::Format& Frame) {
    Divisor = NewDivisor;
    if (Index == 0 && Owner->Owner_.Peer_) Owner->Owner_.Peer_->OnLineSettings(Wire, Frame);
}

// ---- Line -------------------------------------------------------------------

Time Line::Now() const { return Owner_->Now_; }
Time Line::ByteTime() const { return Owner_->ByteTime(Index_); }
bool Line::Dtr() const { return Owner_->Uarts_.at(Index_)->Uart.Dtr(); }
bool Line::Rts() const { return Owner_->Uarts_.at(Index_)->Uart.Rts(); }

void Line::Send(const std::string& Bytes) { SendAt(Owner_->Now_, Bytes); }

void Line::SendAt(Time At, const std::string& Bytes) {
    Process::UartSlot& Slot = *Owner_->Uarts_.at(Index_);
    for (char C : Bytes) Slot.Outbound.push_back({At, static_cast<uint8_t>(C)});
    // WireBusy stands for one chain of WireStart and WireByte events per line. While it is set,
    // new bytes are only appended and the chain picks them up; a second chain would overlap bytes
    // on the wire. Bytes keep the order in which they were queued, even if a later call names an
    // earlier time.
    if (!Slot.WireBusy && !Slot.Outbound.empty()) {
        Slot.WireBusy = true;
        Owner_->Schedule({std::max(Slot.Outbound.front().first, Owner_->Now_), 0, Process::Event::Kind::WireStart,
                          Index_, 0, {}});
    }
}

void Line::SetModemInputs(const PcModel::ModemInputs& Inputs) { SetModemInputsAt(Owner_->Now_, Inputs); }

// Also a change for the present moment goes through the queue, so the UART sees it when events are
// next applied and not inside this call.
void Line::SetModemInputsAt(Time At, const PcModel::ModemInputs& Inputs) {
    Owner_->Schedule({At, 0, Process::Event::Kind::ModemInputs, Index_, 0, Inputs});
}

void Line::WakeAt(Time At) { Owner_->Schedule({At, 0, Process::Event::Kind::PeerWake, Index_, 0, {}}); }

// ---- Time -------------------------------------------------------------------

Platform::TimeOfDay Process::TimeOfDayNow() const {
    // Wraps at midnight: a run started at 23:59:59 reads 0:00:01 two seconds later.
    const int64_t Of = (Owner_.StartOfDay_ + Now_) % Day;
    return {static_cast<uint8_t>(Of / Hour), static_cast<uint8_t>(Of / Minute % 60),
            static_cast<uint8_t>(Of / Second % 60), static_cast<uint8_t>(Of % Second / (10 * Millisecond))};
}

uint32_t Process::TicksNow() const { return PcModel::TicksAt(Owner_.StartOfDay_ + Now_); }

Time Process::NextTickAt() const { return Now_ + PcModel::MicrosToNextTick(Owner_.StartOfDay_ + Now_); }

Time Process::ByteTime(int LineIndex) const {
    // The division drops the fraction: divisor 12 gives 1041 microseconds, divisor 1 gives 86. The
    // product needs 64 bits, as a large divisor times ten million does not fit in 32.
    const uint16_t D = Uarts_.at(LineIndex)->Divisor;
    // Ten bits at 115200 / D bits a second.
    return int64_t{D ? D : UnprogrammedDivisor} * 10 * Second / 115200;
}

// ---- Events -----------------------------------------------------------------

void Process::PressKeyLater(Time At, uint16_t Key) { Schedule({std::max(At, Now_), 0, Event::Kind::Key, 0, Key, {}}); }
void Process::PressBreakLater(Time At) { Schedule({std::max(At, Now_), 0, Event::Kind::Break, 0, 0, {}}); }

void Process::Schedule(Event E) {
    E.Sequence = Sequence_++;
    // Counts the keys and breaks still in the queue. ReadKey waits only while this is above zero
    // or a break is pending, so each one counted here must be taken off again in Apply.
    if (E.What == Event::Kind::Key || E.What == Event::Kind::Break) ++KeysToCome_;
    Events_.push(E);
}

void Process::Apply(const Event& E) {
    SerialLine::FarEnd* const Far = Owner_.Peer_;
    switch (E.What) {
    case Event::Kind::Key:
        --KeysToCome_;
        PressKey(E.Value);
        break;
    case Event::Kind::Break:
        --KeysToCome_;
        // Only noted here; Settle delivers it once interrupts are enabled. Two breaks that fall
        // due while they are disabled become one.
        BreakPending_ = true;
        break;
    case Event::Kind::PeerWake:
        if (Far) Far->OnWake(Uarts_.at(E.LineIndex)->Wire);
        break;
    case Event::Kind::PeerByte:
        if (Far && E.LineIndex == 0) Far->OnByte(Uarts_.at(E.LineIndex)->Wire, static_cast<uint8_t>(E.Value));
        break;
    case Event::Kind::WireStart:
        // A byte takes ten bit times at the speed set when it starts.
        Schedule({Now_ + ByteTime(E.LineIndex), 0, Event::Kind::WireByte, E.LineIndex, 0, {}});
        break;
    case Event::Kind::WireByte: {
        UartSlot& Slot = *Uarts_.at(E.LineIndex);
        // The byte leaves the queue when its time on the wire is over, not when it starts, so
        // Outbound is never empty while a byte is under way.
        const uint8_t Byte = Slot.Outbound.front().second;
        Slot.Outbound.pop_front();
        Slot.Uart.Receive(Byte);
        if (E.LineIndex == 0) Result_.LineIn.Add(Now_, static_cast<char>(Byte));
        if (E.LineIndex == 0 && Tap_) {
            const char C = static_cast<char>(Byte);
            Tap_->Received(std::string_view(&C, 1));
        }
        // The receiver's state has just changed, so the request lines must follow before Settle
        // services interrupts.
        Pc_.UpdateRequestLines();
        // The wire stays busy across a gap between queued bytes. If it falls free at 3000 and the
        // next byte is due at 5000, the next WireStart waits until 5000.
        if (Slot.Outbound.empty())
            Slot.WireBusy = false;
        else
            Schedule({std::max(Slot.Outbound.front().first, Now_), 0, Event::Kind::WireStart, E.LineIndex, 0, {}});
        break;
    }
    case Event::Kind::ModemInputs:
        Uarts_.at(E.LineIndex)->Uart.SetModemInputs(E.Inputs);
        if (E.LineIndex == 0 && Tap_) Tap_->Inputs(E.Inputs);
        Pc_.UpdateRequestLines();
        break;
    }
}

void Process::ProcessDue() {
    if (!Processing_) {
        // Events are applied one after the other, never from inside one another.
        Processing_ = true;
        while (!Events_.empty() && Events_.top().At <= Now_) {
            // Copied and removed before it is applied, because Apply may push new events into the
            // queue. One that is already due is taken in this same loop.
            const Event E = Events_.top();
            Events_.pop();
            Apply(E);
        }
        Processing_ = false;
    }
    // Runs in a nested call too, so interrupts are looked at even when the events have to wait for
    // the outer loop.
    Settle();
}

void Process::Settle() {
    // A break waits while the program has interrupts disabled, and goes ahead of the other
    // requests once they are enabled.
    if (BreakPending_ && Pc_.InterruptFlag()) DeliverBreak();
    Pc_.ServiceInterrupts();
}

void Process::Step() {
    // The cost of a call moves the clock on, so a loop that polls without ever idling still meets
    // its events and the time limit.
    Now_ += Microsecond;
    if (Now_ > Owner_.TimeLimit_) Fail("the virtual time limit was reached");
    ProcessDue();
}

void Process::IdleUntilSomethingHappens() {
    Time Next = NextTickAt();
    if (!Events_.empty()) Next = std::min(Next, Events_.top().At);
    // At least one microsecond passes even if the next event is already overdue, so a waiting loop
    // cannot stand still.
    Now_ = std::max(Next, Now_ + Microsecond);
    if (Now_ > Owner_.TimeLimit_) Fail("the virtual time limit was reached");
    ProcessDue();
}

// Time passing with the program away (a child program running): interrupts
// and events go on, the time limit does not count it.
void Process::IdleUntil(Time End) {
    // With End not after the present, as for a command of duration 0, no time passes and no event
    // is applied here.
    while (Now_ < End) {
        Time Next = std::min(NextTickAt(), End);
        if (!Events_.empty()) Next = std::min(Next, Events_.top().At);
        Now_ = std::max(Next, Now_ + Microsecond);
        ProcessDue();
    }
}

}  // namespace VirtualPc
