#include "Comm.h"

#include "ModeText.h"
#include "Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSerialPortInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int CommHandle = -1;

namespace
{

// The line settings the port had before OpenComm; CloseComm writes them back.
termios SavedTermios{};

// The lock files of the descriptors that OpenPortDevice handed out.
std::map<int, std::unique_ptr<QLockFile>>& PortLocks()
{
    static std::map<int, std::unique_ptr<QLockFile>> locks;
    return locks;
}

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

// The place and name QSerialPort gives the lock file of a device, so that the
// tool and every QSerialPort-based program keep each other out.
QString LockFilePath(const QString& devicePath)
{
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/"))) name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    const QString dirs[] = {
        QStringLiteral("/var/lock"),
        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),
        QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation),
    };
    for (const QString& dir : dirs) {
        const QFileInfo info(dir);
        if (!info.isReadable()) continue;
        const QString path = dir + name;
        if (QFile::exists(path) || info.isWritable()) return path;
    }
    return QString();
}

timespec Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

timespec AddMs(timespec t, long ms)
{
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

long MsUntil(const timespec& deadline)
{
    const timespec now = Now();
    const long long ns = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL +
                         (deadline.tv_nsec - now.tv_nsec);
    return ns <= 0 ? 0 : static_cast<long>((ns + 999999) / 1000000);
}

void SleepUntil(const timespec& deadline)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// One whole write with blocking semantics on the non-blocking descriptor. A
// line that takes nothing for longer than the bytes need on the wire plus a
// second (a stuck driver, a pty nobody reads) is given up, so that no write
// can hang the program; a device that has gone away gives up at once.
void WriteAll(const char* bytes, int n)
{
    if (CommHandle < 0 || n <= 0) return;
    const int baud = std::max(CommBaudRate(), 50);
    const long wireMs = static_cast<long>(n) * CommBitsPerChar() * 1000L / baud;
    const timespec deadline = AddMs(Now(), 1000 + wireMs);
    int done = 0;
    while (done < n) {
        const ssize_t w = ::write(CommHandle, bytes + done, static_cast<size_t>(n - done));
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) return;
        const long left = MsUntil(deadline);
        if (left <= 0) return;
        pollfd p{CommHandle, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    }
}

// The COMn ports of a machine without a ports folder.
QStringList AutomaticPorts()
{
    struct Found {
        int group;
        int number;
        QString path;
    };
    std::vector<Found> found;
    const QString prefixes[] = {QStringLiteral("ttyUSB"), QStringLiteral("ttyACM"),
                                QStringLiteral("ttyS")};
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString name = info.portName();
        for (int group = 0; group < 3; ++group) {
            if (!name.startsWith(prefixes[group])) continue;
            bool ok = false;
            const int number = name.mid(prefixes[group].size()).toInt(&ok);
            if (!ok) break;
            // Linux makes ttyS0..ttyS31 whether or not a UART is behind them;
            // the serial core reports the ones without hardware as type 0.
            if (group == 2) {
                QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(name));
                if (!type.open(QIODevice::ReadOnly) || type.readAll().trimmed().toInt() == 0) break;
            }
            found.push_back({group, number, info.systemLocation()});
            break;
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.group != b.group ? a.group < b.group : a.number < b.number;
    });
    QStringList paths;
    for (const Found& f : found)
        paths << f.path;
    return paths;
}

} // namespace

QString PortsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VELTA/ports");
}

QString ComDevicePath(int commNo)
{
    if (commNo <= 0) return QString();
    const QString folder = PortsFolder();
    if (QFileInfo(folder).isDir()) {
        // A link whose device has gone (a pty that closed) names no port.
        return QFileInfo(folder + QStringLiteral("/COM%1").arg(commNo)).canonicalFilePath();
    }
    const QStringList ports = AutomaticPorts();
    return commNo <= ports.size() ? ports.at(commNo - 1) : QString();
}

int OpenPortDevice(const QString& path)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty()) return -1;

    // Three locks, because each keeps out a different other opener: the lock
    // file QSerialPort-based programs, flock() the tools that lock that way and
    // every second opener running as root, TIOCEXCL everyone else at open().
    std::unique_ptr<QLockFile> lock;
    const QString lockPath = LockFilePath(device);
    if (!lockPath.isEmpty()) {
        lock = std::make_unique<QLockFile>(lockPath);
        // A lock whose process still runs never goes stale; one whose process
        // died is taken over.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) return -1;
    }

    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    PortLocks()[fd] = std::move(lock);
    return fd;
}

void ClosePortDevice(int fd)
{
    if (fd < 0) return;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    PortLocks().erase(fd);
}

bool OpenComm(int commNo, const QString& modeText)
{
    const QString path = ComDevicePath(commNo);
    const int fd = path.isEmpty() ? -1 : OpenPortDevice(path);
    CommHandle = fd;
    if (fd < 0) return false;

    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return true; // not a terminal: nothing to set, nothing to put back
    SavedTermios = t;

    MakeRawLine(t);
    LineSettings line = TermiosLine(t);
    if (ApplyModeText(modeText, line)) SetTermiosLine(t, line);
    ::tcsetattr(fd, TCSANOW, &t);
    return true;
}

void CloseComm()
{
    if (CommHandle < 0) return;
    ::tcsetattr(CommHandle, TCSANOW, &SavedTermios);
    ClosePortDevice(CommHandle);
    CommHandle = -1;
}

void SendByte(uint8_t b)
{
    const char c = static_cast<char>(b);
    WriteAll(&c, 1);
    Sleep(1);
}

void SendText(const char* bytes, int n)
{
    WriteAll(bytes, n);
    Sleep(5);
}

void DelayMs(int ms)
{
    const uint32_t start = timeGetTime();
    while (static_cast<int64_t>(static_cast<uint32_t>(timeGetTime() - start)) < ms) {
    }
}

bool ReadCommByte(uint8_t& b)
{
    const timespec start = Now();
    if (CommHandle >= 0) {
        pollfd p{CommHandle, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, 1);
        } while (r < 0 && errno == EINTR);
        if (r > 0 && (p.revents & POLLIN)) {
            ssize_t n;
            do {
                n = ::read(CommHandle, &b, 1);
            } while (n < 0 && errno == EINTR);
            if (n == 1) return true;
        }
        if (r == 0) return false; // the millisecond went by in poll()
    }
    // No port, or one that has gone away: poll() and read() come back at once
    // and would turn the caller's wait into a busy spin. Take the millisecond
    // a quiet line would have taken.
    SleepUntil(AddMs(start, 1));
    return false;
}

int CommBaudRate()
{
    termios t{};
    if (CommHandle < 0 || ::tcgetattr(CommHandle, &t) != 0) return 0;
    return TermiosLine(t).baud;
}

int CommBitsPerChar()
{
    termios t{};
    if (CommHandle < 0 || ::tcgetattr(CommHandle, &t) != 0) return 10;
    const LineSettings line = TermiosLine(t);
    return 1 + line.dataBits + (line.parity == 'n' ? 0 : 1) + (line.stopBits == 10 ? 1 : 2);
}
