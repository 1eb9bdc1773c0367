#include "ChildProcess.h"

#include "Comm.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace
{

bool ReadAll(int fd, QByteArray* out)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out->append(buf, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n == 0;
    }
}

void WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += n;
    }
}

// Where a child parks its pipe ends while it closes the rest, and where they
// end up.
constexpr int ParkedDescriptors = 100;
constexpr int FirstKeptDescriptor = 3;

// A child forked from the test inherits every descriptor of the test, the
// masters of its ptys among them, which would make the child the far end of
// those ports. A program that holds a port is a process of its own: the child
// keeps standard input, output and error and its two pipe ends, which move to
// descriptors 3 and 4.
void KeepOnlyPipes(int& first, int& second)
{
    const int a = ::fcntl(first, F_DUPFD, ParkedDescriptors);
    const int b = ::fcntl(second, F_DUPFD, ParkedDescriptors);
    ::dup2(a, FirstKeptDescriptor);
    ::dup2(b, FirstKeptDescriptor + 1);
    ::close_range(FirstKeptDescriptor + 2, ~0U, 0);
    first = FirstKeptDescriptor;
    second = FirstKeptDescriptor + 1;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

QByteArray RunUnprivileged(const std::function<QByteArray()>& work)
{
    const QByteArray failed("child failed");
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return failed;
    const pid_t pid = ::fork();
    if (pid < 0) return failed;
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(UnprivilegedGid) != 0 ||
            ::setuid(UnprivilegedUid) != 0 || ::getuid() == 0)
            ::_exit(1);
        WriteAll(pipeFds[1], work());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray out;
    ReadAll(pipeFds[0], &out);
    ::close(pipeFds[0]);
    const int status = WaitFor(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed;
    return out;
}

namespace
{

// The child's side of HoldingChild: the descriptor it holds, or -1.
int OpenAsHolder(const QString& device, HoldWay way, PortDevice& toolOpening)
{
    if (way == HoldWay::ToolOpening) {
        toolOpening = OpenPortDevice(device);
        return toolOpening.fd();
    }
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 && way == HoldWay::FlockOnly && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

HoldingChild::HoldingChild(const QString& device, const QByteArray& name, HoldWay way)
{
    int ready[2];
    int go[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(go) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        KeepOnlyPipes(ready[1], go[0]);
        if (!name.isEmpty()) ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0);
        PortDevice fd;
        const char answer = OpenAsHolder(device, way, fd) >= 0 ? 'y' : 'n';
        WriteAll(ready[1], QByteArray(1, answer));
        char c;
        while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        fd.close();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    release = go[1];
    if (child < 0) {
        ::close(ready[0]);
        return;
    }
    char c = 0;
    ssize_t n;
    do {
        n = ::read(ready[0], &c, 1);
    } while (n < 0 && errno == EINTR);
    ::close(ready[0]);
    held = n == 1 && c == 'y';
}

HoldingChild::~HoldingChild()
{
    if (release >= 0) ::close(release);
    if (child > 0) WaitFor(child);
}

IdleChild::IdleChild()
{
    int go[2];
    if (::pipe(go) != 0) return;
    child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        char c;
        while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(go[0]);
    release = go[1];
}

IdleChild::~IdleChild()
{
    if (release >= 0) ::close(release);
    if (child > 0) WaitFor(child);
}

ExclusiveHolder::ExclusiveHolder(const QString& device, const QByteArray& name, bool unprivileged,
                                 bool otherMaster)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0) return;
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    const QByteArray path = device.toLocal8Bit();
    child = ::fork();
    if (child == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        KeepOnlyPipes(toChild[0], fromChild[1]);
        if (unprivileged && (::setgroups(0, nullptr) != 0 || ::setgid(UnprivilegedGid) != 0 ||
                             ::setuid(UnprivilegedUid) != 0))
            ::_exit(1);
        // Changing user made the process undumpable, which hides its /proc
        // entries from its own user; a program started by that user is not.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const bool ok = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 &&
                        (!otherMaster || ::posix_openpt(O_RDWR | O_NOCTTY) >= 0);
        WriteAll(fromChild[1], QByteArray(1, ok ? 'y' : 'n'));
        char c;
        for (;;) {
            const ssize_t n = ::read(toChild[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            int flag = -1;
            if (::ioctl(fd, TIOCGEXCL, &flag) != 0) flag = -1;
            WriteAll(fromChild[1], QByteArray(1, flag == 1 ? '1' : flag == 0 ? '0' : '?'));
        }
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ask = toChild[1];
    answer = fromChild[0];
    if (child < 0) return;
    char c = 0;
    ssize_t n;
    do {
        n = ::read(answer, &c, 1);
    } while (n < 0 && errno == EINTR);
    held = n == 1 && c == 'y';
}

int ExclusiveHolder::exclusiveFlag()
{
    if (!held) return -1;
    WriteAll(ask, QByteArray("?"));
    char c = 0;
    ssize_t n;
    do {
        n = ::read(answer, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n != 1 ? -1 : c == '1' ? 1 : c == '0' ? 0 : -1;
}

ExclusiveHolder::~ExclusiveHolder()
{
    if (ask >= 0) ::close(ask);
    if (answer >= 0) ::close(answer);
    if (child > 0) WaitFor(child);
}

PtyProvider::PtyProvider(const QByteArray& name)
{
    int ready[2];
    int go[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(go) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        KeepOnlyPipes(ready[1], go[0]);
        ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        char slaveName[128] = {};
        int slaveFd = -1;
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
            ::ptsname_r(master, slaveName, sizeof slaveName) == 0)
            slaveFd = ::open(slaveName, O_RDWR | O_NOCTTY);
        termios t{};
        if (slaveFd >= 0 && ::tcgetattr(slaveFd, &t) == 0) {
            ::cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            ::tcsetattr(slaveFd, TCSANOW, &t);
        }
        const bool ok = slaveFd >= 0 && ::chmod(slaveName, 0666) == 0;
        WriteAll(ready[1], ok ? QByteArray(slaveName) : QByteArray());
        ::close(ready[1]);
        char c;
        while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    release = go[1];
    if (child < 0) {
        ::close(ready[0]);
        return;
    }
    QByteArray reported;
    ReadAll(ready[0], &reported);
    ::close(ready[0]);
    slave = QString::fromLocal8Bit(reported);
}

PtyProvider::~PtyProvider()
{
    if (release >= 0) ::close(release);
    if (child > 0) WaitFor(child);
}

int ExclusiveFlagOf(const QString& device)
{
    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    int flag = -1;
    if (::ioctl(fd, TIOCGEXCL, &flag) != 0) flag = -1;
    ::close(fd);
    return flag;
}
