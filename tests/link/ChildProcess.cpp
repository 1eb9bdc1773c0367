#include "ChildProcess.h"

#include "Comm.h"

#include <cerrno>
#include <grp.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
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

HoldingChild::HoldingChild(const QString& device, const QByteArray& name)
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
        if (!name.isEmpty()) ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0);
        PortDevice fd = OpenPortDevice(device);
        const char answer = fd.isOpen() ? 'y' : 'n';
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

ExclusiveHolder::ExclusiveHolder(const QString& device, const QByteArray& name, bool unprivileged)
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
        if (unprivileged && (::setgroups(0, nullptr) != 0 || ::setgid(UnprivilegedGid) != 0 ||
                             ::setuid(UnprivilegedUid) != 0))
            ::_exit(1);
        // Changing user made the process undumpable, which hides its /proc
        // entries from its own user; a program started by that user is not.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const bool ok = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0;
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
