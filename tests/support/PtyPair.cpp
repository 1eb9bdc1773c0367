#include "PtyPair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// A master with no slave open reports a hang-up at once on every poll.
constexpr useconds_t NoSlavePauseUs = 2000;
constexpr int PollSliceMs = 5;
} // namespace

PtyPair::PtyPair()
{
    masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (masterFd < 0) return;
    char name[128] = {};
    if (grantpt(masterFd) != 0 || unlockpt(masterFd) != 0 ||
        ptsname_r(masterFd, name, sizeof name) != 0) {
        ::close(masterFd);
        masterFd = -1;
        return;
    }
    slave = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    for (const QString& link : std::as_const(links))
        QFile::remove(link);
    if (heldSlave >= 0) ::close(heldSlave);
    closeMaster();
}

bool PtyPair::makeRaw(bool holdSlave)
{
    if (slave.isEmpty()) return false;
    const int fd =
        ::open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios t{};
    bool ok = tcgetattr(fd, &t) == 0;
    if (ok) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ok = tcsetattr(fd, TCSANOW, &t) == 0;
    }
    if (holdSlave && heldSlave < 0)
        heldSlave = fd;
    else
        ::close(fd);
    return ok;
}

QString PtyPair::linkInto(const QString& portsDir, int com)
{
    const QString link = portsDir + QStringLiteral("/COM") + QString::number(com);
    QFile::remove(link);
    QFile::link(slave, link);
    links.append(link);
    return link;
}

bool PtyPair::writeAll(const QByteArray& bytes, const std::atomic<bool>* stop)
{
    qsizetype done = 0;
    while (done < bytes.size() && masterFd >= 0 && !(stop && *stop)) {
        const ssize_t w = ::write(masterFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w > 0) {
            done += w;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{masterFd, POLLOUT, 0};
        ::poll(&p, 1, PollSliceMs);
    }
    return done == bytes.size();
}

QByteArray PtyPair::readSome(int ms)
{
    if (masterFd < 0) return QByteArray();
    pollfd p{masterFd, POLLIN, 0};
    if (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        const ssize_t n = ::read(masterFd, buf, sizeof buf);
        if (n > 0) return QByteArray(buf, int(n));
        ::usleep(NoSlavePauseUs);
    } else if (p.revents & (POLLHUP | POLLERR)) {
        ::usleep(NoSlavePauseUs);
    }
    return QByteArray();
}

QByteArray PtyPair::readFor(int ms)
{
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (masterFd >= 0 && timer.elapsed() < ms)
        out += readSome(PollSliceMs);
    return out;
}

void PtyPair::closeMaster()
{
    if (masterFd >= 0) ::close(masterFd);
    masterFd = -1;
}
