#include "SimPorts.h"

#include "ModeText.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// How long a full line is waited on before the next try to write.
constexpr int WritePollMs = 10;
} // namespace

QString SimLinkPath(const QString& portsDir, int com)
{
    return portsDir + QStringLiteral("/COM") + QString::number(com);
}

QString SimDefaultPortsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VELTA/ports");
}

bool CreateSimPort(SimPort& p, QString* error)
{
    auto fail = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("COM%1: %2: %3")
                         .arg(p.com)
                         .arg(what, QString::fromLocal8Bit(strerror(errno)));
        return false;
    };
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (p.master < 0) return fail(QStringLiteral("cannot open a pseudo-terminal"));
    fcntl(p.master, F_SETFD, FD_CLOEXEC);
    char name[128];
    if (grantpt(p.master) != 0 || unlockpt(p.master) != 0 ||
        ptsname_r(p.master, name, sizeof name) != 0)
        return fail(QStringLiteral("cannot prepare the pseudo-terminal"));
    p.slave = QString::fromLocal8Bit(name);

    // A fresh pty echoes and edits lines; a serial port does neither. The
    // settings outlive this opening while the master stays open.
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) return fail(QStringLiteral("cannot open %1").arg(p.slave));
    termios t{};
    if (tcgetattr(s, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        tcsetattr(s, TCSANOW, &t);
    }
    ::close(s);

    const QByteArray link = QFile::encodeName(p.link);
    const QByteArray target = QFile::encodeName(p.slave);
    if (::symlink(target.constData(), link.constData()) != 0) {
        if (errno != EEXIST) return fail(QStringLiteral("cannot create the link %1").arg(p.link));
        // A link left behind by a reader that was killed points nowhere; one
        // that points to a live device may belong to someone else.
        const QFileInfo old(p.link);
        if (!old.isSymLink() || old.exists()) {
            if (error)
                *error = QStringLiteral("%1 already exists (remove it or choose another port "
                                        "number)")
                             .arg(p.link);
            return false;
        }
        if (::unlink(link.constData()) != 0 || ::symlink(target.constData(), link.constData()) != 0)
            return fail(QStringLiteral("cannot replace the stale link %1").arg(p.link));
    }
    return true;
}

QStringList MakeFolders(const QString& folder)
{
    QStringList missing;
    for (QString dir = QDir::cleanPath(folder); !dir.isEmpty() && !QFileInfo::exists(dir);) {
        missing << dir;
        const QString up = QFileInfo(dir).path();
        if (up == dir) break;
        dir = up;
    }
    QStringList made;
    for (auto it = missing.crbegin(); it != missing.crend(); ++it) {
        if (!QDir().mkdir(*it)) break;
        made.prepend(*it);
    }
    return made;
}

void RemoveMadeFolders(const QStringList& made)
{
    for (const QString& dir : made)
        if (!QDir().rmdir(dir)) return;
}

void RemoveSimPort(SimPort& p)
{
    if (!p.link.isEmpty()) {
        // Only our own link goes: someone may have put another one there since.
        const QByteArray link = QFile::encodeName(p.link);
        char buf[256];
        const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
        if (n > 0 && QFile::decodeName(QByteArray(buf, static_cast<int>(n))) == p.slave)
            ::unlink(link.constData());
    }
    if (p.master >= 0) ::close(p.master);
    p.master = -1;
}

int SimSlaveBaud(const SimPort& p)
{
    termios t{};
    if (p.master < 0 || tcgetattr(p.master, &t) != 0) return 0;
    return TermiosLine(t).baud;
}

bool SimHungUp(const SimPort& p)
{
    pollfd pfd{p.master, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool SimWriteAll(SimPort& p, const QByteArray& bytes, const std::atomic<bool>& stopping,
                 std::chrono::milliseconds stallLimit)
{
    using Clock = std::chrono::steady_clock;
    qsizetype done = 0;
    auto lastProgress = Clock::now();
    while (done < bytes.size() && !stopping) {
        const ssize_t n = ::write(p.master, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (Clock::now() - lastProgress > stallLimit) return false;
        pollfd pfd{p.master, POLLOUT, 0};
        ::poll(&pfd, 1, WritePollMs);
        if (pfd.revents & (POLLHUP | POLLERR)) return false;
    }
    return done == bytes.size();
}
