// The termios channel: the line settings of an opened terminal, put back at
// the closing, and its reads and writes. The opening with its locks is in
// Comm_posix.cpp.
#include "Comm.h"

#include "CommDevice.h"
#include "Deadline_posix.h"
#include "ModeText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace
{

// The state every opening puts the line into, whatever the mode text says: a
// plain byte pipe (no echo, no line editing, no character translation, no
// flow control; parity errors are not filtered out, the checksum catches them),
// and reads that never wait inside read() itself: waiting is poll()'s job.
void MakeRawLine(termios& t)
{
    t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                   IUCLC | IXON | IXOFF | IXANY | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    // With O_NONBLOCK and VMIN 1 an empty line reads as EAGAIN, so that a read
    // of 0 bytes can only mean that the device has hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

int BitsPerCharOf(const termios& t)
{
    const LineSettings line = TermiosLine(t);
    return 1 + line.dataBits + (line.parity == 'n' ? 0 : 1) + (line.stopBits == 10 ? 1 : 2);
}

// A serial device through termios: the descriptor, its locks and the line
// settings it had before the first applyLine.
class TermiosChannel : public CommChannel
{
  public:
    explicit TermiosChannel(PortDevice opened) : device(std::move(opened)), fd(device.fd()) {}
    ~TermiosChannel() override { close(); }

    LineResult write(const char* bytes, int n) override;
    bool readByte(uint8_t& b) override;
    LineResult readFailure() const override { return lastRead; }
    AppliedLine applyLine(const std::optional<LineSettings>& line) override;
    int baudRate() const override
    {
        termios t{};
        if (fd < 0 || ::tcgetattr(fd, &t) != 0) return 0;
        return TermiosLine(t).baud;
    }
    int bitsPerChar() const override
    {
        termios t{};
        if (fd < 0 || ::tcgetattr(fd, &t) != 0) return 10;
        return BitsPerCharOf(t);
    }
    int descriptor() const override { return fd; }
    Rs485Change applyRs485(Rs485Request request) override
    {
        if (fd < 0 || rs485.changed) return rs485;
        rs485 = ApplyRs485ToDescriptor(fd, request);
        return rs485;
    }
    Rs485Reading readRs485() const override
    {
        return fd < 0 ? Rs485Reading() : ReadRs485OfDescriptor(fd);
    }
    void close() override
    {
        if (fd < 0) return;
        RestoreRs485OfDescriptor(fd, rs485);
        rs485 = Rs485Change();
        if (haveSaved) ::tcsetattr(fd, TCSANOW, &saved);
        device.close();
        fd = -1;
    }

  private:
    PortDevice device;
    int fd; // device's, while it is open
    termios saved{};
    bool haveSaved = false;
    Rs485Change rs485; // what the opening did with the RS485 mode, put back at close
    LineResult lastRead;
};


AppliedLine TermiosChannel::applyLine(const std::optional<LineSettings>& line)
{
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) return {}; // nothing to set, nothing to put back
    if (!haveSaved) {
        saved = t;
        haveSaved = true;
    }

    MakeRawLine(t);
    if (line) SetTermiosLine(t, *line);
    // What the driver is handed, read back from the termios itself.
    AppliedLine applied;
    applied.line = TermiosLine(t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        applied.refused = true;
        applied.osError = errno;
    }
    return applied;
}

// A line that takes nothing for longer than the bytes need on the wire plus a
// second (a stuck driver, a pty nobody reads) is given up, so that no write
// can hang the program; a device that has gone away gives up at once.
LineResult TermiosChannel::write(const char* bytes, int n)
{
    if (fd < 0) return LineFailureOfErrno(EBADF);
    if (n <= 0) return LineResult();
    const int baud = std::max(baudRate(), 50);
    const long wireMs = static_cast<long>(n) * bitsPerChar() * 1000L / baud;
    const timespec deadline = ShiftedBy(MonotonicNow(), std::chrono::milliseconds(1000 + wireMs));
    int done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, bytes + done, static_cast<size_t>(n - done));
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) return LineFailureOfErrno(errno);
        const long left = MsUntil(deadline);
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return LineFailureOfErrno(errno);
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return LineFailureOfErrno(EIO);
        if (r == 0) break;
    }
    LineResult result;
    if (done < n) result.error = PortError::TimedOut;
    return result;
}

bool TermiosChannel::readByte(uint8_t& b)
{
    const timespec start = MonotonicNow();
    lastRead = LineResult();
    if (fd < 0) lastRead = LineFailureOfErrno(EBADF);
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, 1);
        } while (r < 0 && errno == EINTR);
        if (r < 0) lastRead = LineFailureOfErrno(errno);
        if (r > 0 && (p.revents & POLLIN)) {
            ssize_t n;
            do {
                n = ::read(fd, &b, 1);
            } while (n < 0 && errno == EINTR);
            if (n == 1) return true;
            // Nothing to read after all (EAGAIN) is an idle line; an end of
            // file or an error is a line that has gone.
            if (n == 0) lastRead = LineFailureOfErrno(EIO);
            if (n < 0 && errno != EAGAIN) lastRead = LineFailureOfErrno(errno);
        } else if (r > 0) {
            lastRead = LineFailureOfErrno(EIO); // POLLERR, POLLHUP or POLLNVAL alone
        }
        if (r == 0) return false; // the millisecond went by in poll()
    }
    // A port that has gone away: poll() and read() come back at once and
    // would turn the caller's wait into a busy spin. Take the millisecond a
    // quiet line would have taken.
    SleepUntil(ShiftedBy(start, std::chrono::milliseconds(1)));
    return false;
}

} // namespace

std::unique_ptr<CommChannel> OpenDeviceChannel(const QString& path, PortOpenResult& result)
{
    PortDevice device = OpenPortDevice(path, &result);
    if (!device.isOpen()) return nullptr;
    return std::make_unique<TermiosChannel>(std::move(device));
}
