/*
 * Drives one end of a terminal line through a single descriptor: open() makes it raw and sets the
 * speed, write() puts bytes out, and two read loops collect what comes back. exchange() frames a
 * command, writes it and hands over to readReply(). Both loops wait in poll() against a deadline
 * fixed at the start, so a slow trickle of bytes cannot stretch the wait. A descriptor of -1 means
 * closed, and the I/O methods test for it first.
 */
#include "ToolLine.h"

#include "Frame.h"
#include "ModeText.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

ToolLine::~ToolLine()
{
    close();
}

bool ToolLine::open(const QString& path, int baud)
{
    close();
    fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
    return setBaud(baud);
}

void ToolLine::close()
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool ToolLine::setBaud(int baud)
{
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) return false;
    // Starts from the settings now in force, so that only the speed is changed.
    LineSettings line = TermiosLine(t);
    line.baud = baud;
    return SetTermiosLine(t, line) && tcsetattr(fd, TCSANOW, &t) == 0;
}

bool ToolLine::write(const QByteArray& bytes)
{
    return fd >= 0 && ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
}

QByteArray ToolLine::exchange(const QByteArray& text, std::chrono::milliseconds wait)
{
    if (!write(BuildCommandFrame(text))) return {};
    return readReply(wait);
}

QByteArray ToolLine::readReply(std::chrono::milliseconds wait)
{
    const auto start = Clock::now();
    const auto until = start + wait;
    QByteArray got;
    reads = 0;
    while (fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline test above decides
        // whether to stop.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        // POLLIN is looked at before a hang-up, so bytes still waiting are read even when the
        // other end has gone.
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR)) break;
            continue;
        }
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<int>(n));
        ++reads;
        if (got.contains('\r')) break;
    }
    lastReplyMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return got;
}

QByteArray ToolLine::readFor(std::chrono::milliseconds wait, int limit)
{
    const auto until = Clock::now() + wait;
    QByteArray got;
    while (fd >= 0 && got.size() < limit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<int>(n));
    }
    return got;
}

bool ToolLine::hungUp() const
{
    if (fd < 0) return true;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) return true;
    // Reading a pty whose other end has closed fails with EIO, which catches a hang-up that poll
    // did not report.
    char c;
    return ::read(fd, &c, 1) < 0 && errno == EIO;
}
