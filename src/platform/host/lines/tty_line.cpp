// A tty as the line: a serial port, a USB adapter or a pseudo-terminal.
//
// The port stays in raw mode with CLOCAL on throughout: the UART model reads
// DCD itself, and a kernel that watched carrier would turn a lost call into a
// dead descriptor. HUPCL stays on while the program runs, so that a crash or
// a kill still drops DTR at the close; only the release that keeps the call
// clears it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/host/lines/lines.h"
#include "platform/host/lines/tty_speed.h"
#include "platform/host/lines/tx_queue.h"
#include "platform/host/lines/uucp_lock.h"

namespace Host::Lines {

namespace {

class TtyLine final : public LineDevice {
public:
    TtyLine(int Fd, bool Local, std::unique_ptr<UucpLock> Lock) : Fd_(Fd), Local_(Local), Lock_(std::move(Lock)) {}

    // Gives the reason's cause when the device is not a usable tty.
    std::string Start() {
        termios T;
        if (tcgetattr(Fd_, &T) != 0) return std::strerror(errno);
        cfmakeraw(&T);
        T.c_cflag |= CLOCAL | CREAD | HUPCL;
        T.c_cc[VMIN] = 1;
        T.c_cc[VTIME] = 0;
        if (tcsetattr(Fd_, TCSANOW, &T) != 0) return std::strerror(errno);

        int Bits = 0;
        if (ioctl(Fd_, TIOCMGET, &Bits) == 0) {
            Dtr_ = (Bits & TIOCM_DTR) != 0;
            Rts_ = (Bits & TIOCM_RTS) != 0;
        } else {
            // A pty (ENOTTY) or a driver without modem lines. The kernel
            // raised DTR and RTS at the open, as far as it has them.
            NoLines_ = true;
            Dtr_ = Rts_ = true;
        }
        InitialDtr_ = Dtr_;
        InitialRts_ = Rts_;

        uint32_t Baud = 0;
        if (GetTtySpeed(Fd_, Baud) == 0 && Baud != 0) {
            Speed_ = Baud;
        } else {
            // Left at B0 by someone: nothing would go out and DTR would stay down.
            SetTtySpeed(Fd_, Speed_);
        }
        Last_ = Inputs();
        return {};
    }

    ~TtyLine() override {
        Flush();
        close(Fd_);  // the flock goes with it; the lock file after it, once the port is free
    }

    int Fd() const override { return Fd_; }

    // One read a call, however much more waits: a far side that never
    // stops sending must not keep the line side reading while the rest of
    // the program waits for its turn.
    bool Receive(std::string& Data) override {
        if (Gone_) return false;
        char Buffer[ReceiveMost];
        ssize_t Count;
        do Count = read(Fd_, Buffer, sizeof Buffer);
        while (Count < 0 && errno == EINTR);
        Filled_ = Count == static_cast<ssize_t>(sizeof Buffer);
        if (Count > 0) {
            Data.append(Buffer, static_cast<size_t>(Count));
            return true;
        }
        if (Count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // End of file or EIO: the far side closed, or the kernel hung the
        // port up. The descriptor is of no more use.
        Gone_ = true;
        Out_.Clear();
        return false;
    }

    void Transmit(std::string_view Data) override {
        if (Gone_) return;
        Out_.Append(Data);
        Flush();
    }

    bool ReadFilled() const override { return Filled_; }

    bool WantsWrite() const override { return !Gone_ && !Out_.Empty(); }

    void Flush() override {
        if (Gone_) return;
        Out_.Drain([this](const char* Bytes, size_t Count) { return long(write(Fd_, Bytes, Count)); });
    }

    void SetFormat(const LineFormat& Format) override {
        if (Applied_ && *Applied_ == Format) return;
        termios T;
        if (tcgetattr(Fd_, &T) == 0) {
            T.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
            switch (Format.DataBits) {
                case 5: T.c_cflag |= CS5; break;
                case 6: T.c_cflag |= CS6; break;
                case 7: T.c_cflag |= CS7; break;
                default: T.c_cflag |= CS8; break;
            }
            switch (Format.Parity) {
                case 'O': T.c_cflag |= PARENB | PARODD; break;
                case 'E': T.c_cflag |= PARENB; break;
                case 'M': T.c_cflag |= PARENB | CMSPAR | PARODD; break;
                case 'S': T.c_cflag |= PARENB | CMSPAR; break;
                default: break;
            }
            if (Format.StopBits >= 2) T.c_cflag |= CSTOPB;
            // A pty keeps CS8 and no parity whatever it is asked; nothing to
            // report about that.
            tcsetattr(Fd_, TCSANOW, &T);
        }
        if ((!Applied_ || Applied_->Baud != Format.Baud) && Format.Baud != 0) {
            Speed_ = Format.Baud;
            // On a line without modem lines a B0 stands for DTR down; the
            // new speed waits for DTR to rise.
            if (!(NoLines_ && !Dtr_)) SetTtySpeed(Fd_, Speed_);
        }
        Applied_ = Format;
    }

    void SetControl(bool Dtr, bool Rts) override {
        if (NoLines_) {
            // A pty carries only its speed to the far side: B0 is DTR down.
            if (Dtr != Dtr_ && !Gone_) {
                if (Dtr)
                    SetTtySpeed(Fd_, Speed_);
                else
                    SetTtySpeedZero(Fd_);
            }
        } else {
            int On = (Dtr ? TIOCM_DTR : 0) | (Rts ? TIOCM_RTS : 0);
            int Off = (Dtr ? 0 : TIOCM_DTR) | (Rts ? 0 : TIOCM_RTS);
            if (On) ioctl(Fd_, TIOCMBIS, &On);
            if (Off) ioctl(Fd_, TIOCMBIC, &Off);
        }
        Dtr_ = Dtr;
        Rts_ = Rts;
    }

    LineInputs Inputs() override {
        if (Gone_) {
            LineInputs Now = Last_;
            Now.Dcd = false;
            return Now;
        }
        LineInputs Now;
        int Bits = 0;
        if (!NoLines_ && ioctl(Fd_, TIOCMGET, &Bits) == 0) {
            Now.Cts = (Bits & TIOCM_CTS) != 0;
            Now.Dsr = (Bits & TIOCM_DSR) != 0;
            Now.Ri = (Bits & TIOCM_RNG) != 0;
            Now.Dcd = (Bits & TIOCM_CAR) != 0;
        } else if (!NoLines_) {
            Now = Last_;
        }
        if (NoLines_ || Local_) {
            Now.Cts = Now.Dsr = Now.Dcd = true;
            if (NoLines_) Now.Ri = false;
        }
        Last_ = Now;
        return Now;
    }

    void InitialControl(bool& Dtr, bool& Rts) const override {
        Dtr = InitialDtr_;
        Rts = InitialRts_;
    }

    void KeepCallOnClose() override { SetHangUpOnClose(false); }

    void HangUp() override {
        if (NoLines_) {
            SetTtySpeedZero(Fd_);
        } else {
            int Bits = TIOCM_DTR | TIOCM_RTS;
            ioctl(Fd_, TIOCMBIC, &Bits);
        }
        Dtr_ = Rts_ = false;
        SetHangUpOnClose(true);  // in case the call was to be kept before
    }

private:
    void SetHangUpOnClose(bool On) {
        termios T;
        if (tcgetattr(Fd_, &T) != 0) return;
        if (((T.c_cflag & HUPCL) != 0) == On) return;
        if (On)
            T.c_cflag |= HUPCL;
        else
            T.c_cflag &= ~tcflag_t(HUPCL);
        tcsetattr(Fd_, TCSANOW, &T);
    }

    int Fd_;
    bool Local_;
    bool NoLines_ = false;
    bool Gone_ = false;
    bool Filled_ = false;
    bool Dtr_ = true, Rts_ = true;
    bool InitialDtr_ = true, InitialRts_ = true;
    uint32_t Speed_ = 9600;  // the programmed speed, also while a B0 stands for DTR down
    std::optional<LineFormat> Applied_;
    LineInputs Last_;
    TxQueue Out_;
    std::unique_ptr<UucpLock> Lock_;
};

}  // namespace

std::unique_ptr<LineDevice> OpenTtyLine(const std::string& Path, bool Local, std::string& Reason) {
    // Both kinds of lock: flock for picocom and tio, a lock file for
    // minicom and the UUCP tools, which look at nothing else.
    auto Lock = std::make_unique<UucpLock>();
    if (!Lock->Take(Path)) {
        Reason = Path + ": in use by another program";
        return nullptr;
    }
    int Fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
        Reason = Path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        int Error = errno;
        close(Fd);
        Reason = Path + ": " + (Error == EWOULDBLOCK ? std::string("in use by another program") : std::strerror(Error));
        return nullptr;
    }
    auto Line = std::make_unique<TtyLine>(Fd, Local, std::move(Lock));
    std::string Cause = Line->Start();
    if (!Cause.empty()) {
        Reason = Path + ": " + Cause;
        return nullptr;
    }
    return Line;
}

}  // namespace Host::Lines
