// COM1 to COM4 on Linux: a software UART on the bus for each, and behind it
// the device the environment names, opened when the driver first touches
// the UART. The bytes read from the device go to the UART one at a time at
// the wire's pace, a batch at each wake. While a wait sleeps, the main flow
// reads the devices and hands over the batches itself, in its one sleep:
// no other thread stands between a byte and its echo. A thread per open
// line does it only where the main flow cannot: while a command runs, in a
// plain Idle (the hang-up wait) and in the start-time wait; there the main
// flow's sleep still watches a quiet line, so the first byte after a quiet
// spell is taken in by whichever thread is first. The line's thread also
// writes what the device could not take at once.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "hosted/findings/script_findings.h"
#include "platform/host/byte_ring.h"
#include "platform/host/clock.h"
#include "platform/host/com_ports.h"
#include "platform/host/line_device.h"
#include "platform/host/machine.h"
#include "platform/host/transcript.h"
#include "platform/host/wake.h"

namespace Host {
namespace {

struct Standard {
    uint16_t Base;
    uint8_t Irq;
    const char* Device;
};
constexpr Standard Standards[4] = {
    {0x3F8, 4, "/dev/ttyS0"}, {0x2F8, 3, "/dev/ttyS1"}, {0x3E8, 4, "/dev/ttyS2"}, {0x2E8, 3, "/dev/ttyS3"}};
constexpr uint16_t BiosComTable = 0x0000;

// The 8250's register offsets as this side of the bus sees them; what the
// registers mean is the UART model's.
constexpr uint8_t DataOffset = 0, ModemStatusOffset = 6, UartSpan = 8;
// The initialisation line, the dial line, and the space and CR that give up
// a dial that had no answer.
constexpr int UnansweredDialLines = 3;
constexpr int BitsPerByte = 10;  // start, eight data, stop: what the line takes for a byte

// Bytes read from the device and not yet delivered. Past this the device is
// left unread and its own buffer (the kernel's, the sender's) holds the rest,
// so nothing is lost however long the program does not read. The ring holds
// this and one more read, so a read made below the limit always fits.
constexpr size_t PendingLimit = 64 * 1024;
constexpr size_t PendingRoom = PendingLimit + LineDevice::ReceiveMost;
// How long an orderly exit waits for queued bytes to leave.
constexpr int64_t ExitFlushMicros = 500 * 1000;
// Received bytes go to the UART in batches: each time the thread wakes it
// hands over every byte that is due by then, each through the UART and its
// interrupt in turn, and while more are still to come it sleeps this long
// rather than one byte time, and reads the device only then: at 115200 bps
// one wake for some 115 bytes instead of one for each, each byte at most
// this much later than it was due. A byte after a quiet spell is due as it
// comes and goes in at once.
constexpr int64_t BatchNanos = 10 * 1000 * 1000;
// How far behind the line's pace deliveries may fall and still catch up at
// once: a batch's worth, and the wake-up's own delay. Past it the lost time
// stays lost, so the line never runs faster than its speed for longer.
constexpr int64_t CatchUpNanos = BatchNanos + 2 * 1000 * 1000;
// A quiet line that the main flow's sleep watches too is left to it for this
// long when it becomes readable: the main flow takes the byte in and echoes
// it at once, without waiting for this thread to let go of the machine.
constexpr int64_t DeferNanos = 1000 * 1000;
// A read that leaves more waiting is followed by this pause before the next
// one, so a far side that never stops sending (data or telnet commands that
// carry none) cannot keep the machine's lock from the main thread. A read
// takes up to 4 KiB: that still reads 4 MB a second, far past any serial
// line's speed, so a real line never meets it.
constexpr int64_t BusyReadGapNanos = 1000 * 1000;


int64_t NowNanos() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return int64_t{T.tv_sec} * 1000000000 + T.tv_nsec;
}

// Who hands the received bytes to the UARTs now. With MachineLock held.
Reader Who = Reader::Main;

class ComLine : public PcModel::LineSide {
public:
    enum class State : uint8_t { Untouched, Open, Failed };

    int Number = 0;
    uint16_t Base = 0;
    uint8_t Irq = 0;
    std::string Name;
    State Now = State::Untouched;
    PcModel::Uart8250 Uart;
    std::unique_ptr<LineDevice> Device;

    bool Covers(uint16_t Port) const { return Port >= Base && Port < Base + UartSpan; }

    // With MachineLock held.
    void Open() {
        std::string Reason;
        Device = OpenLine(Name, Reason);
        if (!Device) {
            Now = State::Failed;
            std::fprintf(stderr, "ringmate: COM%d: %s\n", Number, Reason.c_str());
            Tap.NotOpened(Reason);
            return;
        }
        Now = State::Open;
        bool Dtr = false, Rts = false;
        Device->InitialControl(Dtr, Rts);
        Uart.PresetModemControl(Dtr, Rts);
        const LineInputs In = Device->Inputs();
        CarrierSeen = In.Dcd;
        Uart.SetModemInputs(In);
        Tap.Opened(Name, Dtr, Rts, In);
        // What the program does to the UART passes the tap on its way here.
        Tap.Pass(this);
        Uart.Connect(&Tap);
        Machine().AttachUart(Base, Irq, &Uart);
        PumpWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // The pump takes no signal: they all belong to the main thread,
        // whose wait they must end.
        sigset_t All, Old;
        sigfillset(&All);
        pthread_sigmask(SIG_SETMASK, &All, &Old);
        std::thread(&ComLine::Pump, this).detach();
        pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    }

    LineInputs RefreshInputs() {
        const LineInputs In = Device->Inputs();
        Tap.Inputs(In);
        if (In.Dcd) CarrierSeen = true;
        Uart.SetModemInputs(In);
        return In;
    }

    // The program reads the modem status to test the carrier, and to wait
    // for CTS before each byte it sends; only a look that no byte follows
    // is a carrier test.
    void ModemStatusRead() { CarrierOffAtTest = !RefreshInputs().Dcd; }

    // A line that has never once shown a carrier since it opened, and ends
    // the run on a carrier test, most likely does not report its carrier
    // at all (a network port whose server sends no modem state, a cable
    // without the wire): say so, with the remedy.
    void ExplainCarrierLoss() const {
        if (Now != State::Open || CarrierSeen || !CarrierOffAtTest) return;
        const std::string Variable = "RINGMATE_COM" + std::to_string(Number);
        std::fprintf(stderr,
                     "ringmate: COM%d: the carrier was never seen on since the port opened; a line that "
                     "does not report its carrier is named with ,local (%s=%s,local)\n",
                     Number, Variable.c_str(), Name.c_str());
    }

    void ReceiverRead() {
        if (WaitingForReceiver && !Uart.ReceiverHolding()) {
            WaitingForReceiver = false;
            // The main flow's next turn hands over the rest.
            if (Who == Reader::Lines) WakePump();
        }
    }

    void Release(bool HangUp) {
        if (Now != State::Open) return;
        if (HangUp) Device->HangUp();
        else if (Uart.Dtr()) Device->KeepCallOnClose();
        Tap.Released(HangUp, Uart.Dtr());
        const int64_t Until = MonotonicNow() + ExitFlushMicros;
        while (Device->WantsWrite() && MonotonicNow() < Until) {
            pollfd P{Device->Fd(), POLLOUT, 0};
            if (poll(&P, 1, 10) > 0) Device->Flush();
        }
        // The pump may be in its poll on this descriptor; the process ends
        // right after, before it could look again.
        Device.reset();
        Now = State::Failed;
    }

    // PcModel::LineSide, called from inside the UART with MachineLock held.
    void Transmit(uint8_t Byte) override {
        CarrierOffAtTest = false;
        if (Byte == '\r') NoteLineSent();
        const char C = static_cast<char>(Byte);
        Device->Transmit(std::string_view(&C, 1));
        if (Device->WantsWrite()) WakePump();
    }
    void ModemControlChanged(bool Dtr, bool Rts) override {
        Device->SetControl(Dtr, Rts);
    }
    void LineSettingsChanged(uint16_t Divisor, const LineFormat& F) override {
        if (Divisor == 0) return;  // the latch on its way to a new value
        ByteNanos = int64_t{BitsPerByte} * 1000000000 / F.Baud;
        Device->SetFormat(F);
    }

private:
    std::string Label() const { return "COM" + std::to_string(Number); }

    // The local call sends the modem its initialisation line, then its dial
    // line, and after a dial that got no result within its wait a space and
    // CR: a third line out with not one byte back since the port opened is
    // a modem that has not said a word, however patient the night. A dead
    // or wrong device then no longer looks like a slow one.
    void NoteLineSent() {
        if (++LinesSent != UnansweredDialLines || AnyReceived) return;
        std::fprintf(stderr, "ringmate: no reply from the modem on %s (%s) since it was opened\n", Label().c_str(),
                     Name.c_str());
    }

public:
    void WakePump() {
        const uint64_t One = 1;
        (void)!write(PumpWake, &One, sizeof One);
    }

private:

    // Hands the UART every byte that is due At, one at a time, each read
    // from RBR by the interrupt handler before the next goes in; stops at a
    // byte whose time has not come or that the receiver, still holding the
    // last one, cannot take. With MachineLock held.
    bool Deliver(int64_t At) {
        bool Any = false;
        while (!Pending.Empty() && At >= NextDelivery) {
            if (Uart.ReceiverHolding()) {
                WaitingForReceiver = true;
                break;
            }
            Uart.Receive(Pending.Front());
            Pending.Pop();
            // The wire's own pace, counted from when this byte was due rather
            // than from when it went in: the delay of a wake-up must not add
            // to every byte of a long stream. Bytes held up catch up at once,
            // but never by more than a batch and a wake-up.
            NextDelivery = std::max(NextDelivery + ByteNanos, At - CatchUpNanos);
            PcModel::Pc& Pc = Machine();
            Pc.UpdateRequestLines();
            Pc.ServiceInterrupts();
            Any = true;
        }
        // The main flow hears of a batch once, and only if it sleeps; it
        // needs no word of the batches it hands over itself.
        if (Any && Who == Reader::Lines) BatchDelivered();
        return Any;
    }

    // What the line's thread waits for next, with MachineLock held: the
    // next batch once the due bytes went in, a quiet line's first byte, a
    // write the device could not take at once. While the main flow reads
    // the line, only the write. Gives the timeout, -1 for none.
    int64_t PlanWait(pollfd& Line) {
        Line = {Device->Fd(), 0, 0};
        if (Device->WantsWrite()) Line.events |= POLLOUT;
        if (Who == Reader::Main) return -1;
        const int64_t At = NowNanos();
        Deliver(At);
        const bool Paused = At < ReadAgainAt;
        const bool Deferring = At < DeferUntil;
        // While bytes are still to go in the next batch's wake reads the
        // device; only a quiet line waits for it to be readable.
        if (!Gone && !Paused && !Deferring && Pending.Empty()) Line.events |= POLLIN;
        int64_t Timeout = -1;
        if (!Pending.Empty() && !WaitingForReceiver)
            Timeout = std::max(NextDelivery > At ? NextDelivery - At : 0, BatchNanos);
        if (Paused && (Timeout < 0 || ReadAgainAt - At < Timeout)) Timeout = ReadAgainAt - At;
        if (Deferring && (Timeout < 0 || DeferUntil - At < Timeout)) Timeout = DeferUntil - At;
        return Timeout;
    }

    void Pump() {
        for (;;) {
            pollfd P[2] = {{PumpWake, POLLIN, 0}, {-1, 0, 0}};
            int64_t Timeout = -1;
            {
                MachineHold Hold;
                if (Now != State::Open) return;
                Timeout = PlanWait(P[1]);
            }
            timespec Wait{static_cast<time_t>(Timeout / 1000000000), static_cast<long>(Timeout % 1000000000)};
            // A timeout is the next batch: it reads the device below.
            if (ppoll(P, P[1].events ? 2 : 1, Timeout < 0 ? nullptr : &Wait, nullptr) < 0) continue;
            if (P[0].revents & POLLIN) {
                uint64_t Count = 0;
                (void)!read(PumpWake, &Count, sizeof Count);
            }
            // Readable after a quiet spell (POLLIN is asked for only then)
            // while the main flow watches: its to take, without this thread
            // in its way; this thread looks again once the time is over.
            if ((P[1].events & POLLIN) && (P[1].revents & POLLIN) && Watched.load()) {
                DeferUntil = NowNanos() + DeferNanos;
                continue;
            }
            MachineHold Hold;
            if (Now != State::Open) return;
            if (P[1].revents & POLLOUT) Device->Flush();
            // Handed to the main flow meanwhile: the device is its to read.
            if (Who == Reader::Main) continue;
            const bool Batch = !Gone && !Pending.Empty() && Pending.Size() < PendingLimit && NowNanos() >= ReadAgainAt;
            if ((P[1].revents & (POLLIN | POLLHUP | POLLERR)) || Batch) Fetch();
        }
    }

public:
    // The main flow's turn at the line, in its wait's sleep, with
    // MachineLock held: at a batch's time, or once the device it watched
    // became readable (Readable), what the device has is read and every
    // byte due goes in. Between turns nothing goes in, however many passes
    // the wait makes: a batch at each wake, as the line's thread does it.
    // Gives whether a byte went in.
    bool MainTurn(bool Readable) {
        if (Now != State::Open) return false;
        const int64_t Was = NowNanos();
        const bool Due = WakeAt != 0 && Was >= WakeAt;
        // Bytes left over by the line's thread, or that the receiver, still
        // holding the last one, could not take: their turn is now.
        const bool Left = WakeAt == 0 && !Pending.Empty() && !WaitingForReceiver;
        if (!Readable && !Due && !Left) return false;
        if ((Readable || Due) && !Gone && Pending.Size() < PendingLimit && Was >= ReadAgainAt) Fetch();
        const int64_t At = NowNanos();
        const bool Any = Deliver(At);
        WakeAt = NextTurn(At);
        return Any;
    }
    // A line the main flow's sleep watches for a byte: nothing waits to go
    // in and no turn is set.
    bool MainWatches() const { return Now == State::Open && !Gone && WakeAt == 0 && Pending.Empty(); }
    int64_t TurnAt() const { return Now == State::Open ? WakeAt : 0; }
    // The main flow takes over from the line's thread.
    void MainTakesOver() { WakeAt = 0; }

    // A line with nothing waiting to go in: a byte that comes now is due at
    // once. With MachineLock held.
    bool Quiet() const { return Now == State::Open && !Gone && Pending.Empty() && NowNanos() >= ReadAgainAt; }
    int Fd() const { return Device->Fd(); }
    // What the main flow does when a quiet line it watched became readable.
    void TakeNow() {
        Fetch();
        Deliver(NowNanos());
        // The line's thread may have gone to sleep on a quiet line, with no
        // timer, as this thread read it: what is still to go in is its job.
        if (!Pending.Empty()) WakePump();
    }

    // Reads what the device has now (nothing, when the other thread was
    // first) onto the bytes still to go in. With MachineLock held.
    void Fetch() {
        // After a quiet spell the first byte is due as it comes.
        const bool WasIdle = Pending.Empty();
        // What a read brought past the ring's room goes in before the device
        // is read again; the limit leaves room for a read, so only a device
        // that gave more than it may would leave any.
        if (!KeepGot()) return;
        const bool Alive = Device->Receive(Got);
        if (!Got.empty()) {
            Tap.Received(Got);
            AnyReceived = true;
        }
        if (WasIdle && !Got.empty()) NextDelivery = std::max(NextDelivery, NowNanos());
        if (Alive && Device->ReadFilled()) ReadAgainAt = NowNanos() + BusyReadGapNanos;
        if (!CarrierSeen && Device->Inputs().Dcd) CarrierSeen = true;
        if (!Alive) {
            // Gone for good: the carrier is lost, and nothing is read again.
            Gone = true;
            Tap.ClosedByFarSide();
            RefreshInputs();
            WakeMain();
        }
        KeepGot();
    }

private:
    // Moves what Got holds onto the ring, as much as fits; true when all of
    // it went.
    bool KeepGot() {
        const size_t Kept = Pending.Push(reinterpret_cast<const uint8_t*>(Got.data()), Got.size());
        Got.erase(0, Kept);
        return Got.empty();
    }

    // When the main flow's next turn is due (0: none set): the next batch
    // while bytes are still to go in, the end of a pause after a full read.
    int64_t NextTurn(int64_t At) const {
        if (!Pending.Empty() && !WaitingForReceiver)
            return At + std::max(NextDelivery > At ? NextDelivery - At : 0, BatchNanos);
        if (Pending.Empty() && !Gone && ReadAgainAt > At) return ReadAgainAt;
        return 0;
    }

    std::string Got;
    int PumpWake = -1;
    int64_t WakeAt = 0;  // the main flow's next turn, nanoseconds; 0 for none
    ByteRing<PendingRoom> Pending;
    int64_t NextDelivery = 0;  // nanoseconds, so a byte's time keeps its fraction
    int64_t ReadAgainAt = 0;
    int64_t DeferUntil = 0;  // this thread's own

public:
    std::atomic<bool> Watched{false};  // by the main flow's sleep, as a quiet line

private:
    int64_t ByteNanos = int64_t{BitsPerByte} * 1000000000 / 9600;
    bool WaitingForReceiver = false;
    bool Gone = false;
    bool CarrierSeen = false;       // DCD on at any look since the port opened
    bool AnyReceived = false;       // a byte has come from the device since it opened
    int LinesSent = 0;              // CRs the program has sent
    bool CarrierOffAtTest = false;  // the program's last look at MSR found DCD off, and no byte went after it

public:
    // What passes between the UART and this line, recorded.
    ::Transcript::LineTap Tap{Transcript::AsRecord(), 0};
};

ComLine Lines[4];

}  // namespace

void ReadLinesOn(Reader Reads) {
    if (Reads == Who) return;
    Who = Reads;
    for (ComLine& L : Lines) {
        if (L.Now != ComLine::State::Open) continue;
        if (Reads == Reader::Lines) L.WakePump();
        else L.MainTakesOver();
    }
}

bool TakeLines(pollfd* Into, int Room, int& Count, int64_t& Until) {
    bool Any = false;
    for (ComLine& L : Lines) Any |= L.MainTurn(false);
    Count = 0;
    if (Any) return true;
    for (ComLine& L : Lines) {
        if (L.MainWatches() && Count < Room) Into[Count++] = {L.Fd(), POLLIN, 0};
        const int64_t At = L.TurnAt();
        if (At != 0) Until = std::min(Until, (At + 999) / 1000);
    }
    return false;
}

void TakeLinesAfter(const pollfd* Fds, int Count) {
    for (ComLine& L : Lines) {
        bool Readable = false;
        for (int I = 0; I < Count; ++I)
            if (L.Now == ComLine::State::Open && Fds[I].fd == L.Fd() && (Fds[I].revents & (POLLIN | POLLHUP | POLLERR)))
                Readable = L.MainWatches();
        L.MainTurn(Readable);
    }
}

int QuietLines(pollfd* Into, int Room) {
    int Count = 0;
    for (ComLine& L : Lines) {
        const bool Watch = Count < Room && L.Quiet();
        if (Watch) Into[Count++] = {L.Fd(), POLLIN, 0};
        L.Watched.store(Watch);
    }
    return Count;
}

void ReadQuietLines(const pollfd* Fds, int Count) {
    for (ComLine& L : Lines) L.Watched.store(false);
    for (int I = 0; I < Count; ++I) {
        if (!(Fds[I].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (ComLine& L : Lines) {
            if (!L.Quiet() || L.Fd() != Fds[I].fd) continue;
            L.TakeNow();
        }
    }
}

void SetUpComPorts() {
    for (int I = 0; I < 4; ++I) {
        ComLine& L = Lines[I];
        L.Number = I + 1;
        L.Tap = ::Transcript::LineTap(Transcript::AsRecord(), L.Number);
        L.Base = Standards[I].Base;
        L.Irq = Standards[I].Irq;
        const std::string Variable = "RINGMATE_COM" + std::to_string(I + 1);
        const char* Named = std::getenv(Variable.c_str());
        struct stat Info {};
        // A port the user named is in the table even when its device is
        // missing, so the open fails with the reason instead of the driver
        // quietly falling back to another port. A port that is not in the
        // table is still on the bus: asked for by number, it says why it
        // cannot open.
        const bool InTable = (Named && *Named) || stat(Standards[I].Device, &Info) == 0;
        L.Name = Named && *Named ? Named : Standards[I].Device;
        L.Now = ComLine::State::Untouched;
        Machine().SetBiosWord(static_cast<uint16_t>(BiosComTable + 2 * I), InTable ? L.Base : 0);
    }
}

bool HasCom2() {
    std::lock_guard<std::recursive_mutex> Hold(MachineLock());
    return Machine().BiosWord(BiosComTable + 2) != 0;
}

void SayComTwoFallback() {
    static bool Said = false;
    if (Said) return;
    Said = true;
    std::fprintf(stderr, "ringmate: %s\n", Findings::PortFallback);
}

void BeforeAccess(uint16_t Port) {
    for (ComLine& L : Lines) {
        if (!L.Covers(Port)) continue;
        if (L.Now == ComLine::State::Untouched) L.Open();
        if (L.Now == ComLine::State::Open && Port == L.Base + ModemStatusOffset) L.ModemStatusRead();
    }
}

void ExplainCarrierLoss() {
    std::lock_guard<std::recursive_mutex> Hold(MachineLock());
    for (const ComLine& L : Lines) L.ExplainCarrierLoss();
}

void AfterRead(uint16_t Port) {
    for (ComLine& L : Lines)
        if (L.Now == ComLine::State::Open && Port == L.Base + DataOffset) L.ReceiverRead();
}

void ReleaseLines(bool HangUp) {
    std::lock_guard<std::recursive_mutex> Hold(MachineLock());
    for (ComLine& L : Lines) L.Release(HangUp);
}

}  // namespace Host
