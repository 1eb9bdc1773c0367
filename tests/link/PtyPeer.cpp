/*
 * Plays the far side of a serial line on the master of a pseudo-terminal, while the code under
 * test opens the slave through a COM link. A scripted answer runs on a worker thread that collects
 * input up to a CR and then writes its steps on a clock started there. The atomic stopping flag
 * ends that thread's loops, and the mutex guards the collected bytes shared with the caller. Polls
 * last at most 5 ms, so a stop is noticed quickly between steps.
 */
#include "PtyPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

PtyPeer::PtyPeer()
{
    // Non-blocking, so a full or silent line yields EAGAIN and the loops get back to checking
    // their end conditions.
    masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (masterFd < 0) return;
    if (grantpt(masterFd) != 0 || unlockpt(masterFd) != 0) {
        ::close(masterFd);
        masterFd = -1;
        return;
    }
    char name[128] = {};
    if (ptsname_r(masterFd, name, sizeof name) == 0) slave = QString::fromLocal8Bit(name);
    hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    oldConfigHome = qgetenv("XDG_CONFIG_HOME");
}

PtyPeer::~PtyPeer()
{
    stop();
    closeMaster();
    if (hadConfigHome)
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString PtyPeer::linkAs(int commNo)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString ports = config.path() + QStringLiteral("/VELTA/ports");
    QDir().mkpath(ports);
    const QString link = ports + QStringLiteral("/COM%1").arg(commNo);
    // QFile::link does not replace an existing name, so a second call with the same number needs
    // the old link gone.
    QFile::remove(link);
    QFile::link(slave, link);
    return ports;
}

void PtyPeer::respond(const QList<Step>& steps)
{
    // The old thread must be joined first, since assigning to a joinable std::thread terminates
    // the program. This also sets stopping, hence the reset before the new thread starts.
    stop();
    stopping = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        got.clear();
    }
    worker = std::thread(&PtyPeer::run, this, steps);
}

void PtyPeer::stop()
{
    stopping = true;
    if (worker.joinable()) worker.join();
}

QByteArray PtyPeer::received()
{
    std::lock_guard<std::mutex> guard(lock);
    return got;
}

void PtyPeer::writeNow(const QByteArray& bytes)
{
    writeAll(bytes.constData(), static_cast<int>(bytes.size()));
}

QByteArray PtyPeer::readFor(int ms)
{
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (masterFd >= 0 && timer.elapsed() < ms) {
        pollfd p{masterFd, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t n = ::read(masterFd, buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<int>(n));
        } else if (p.revents & POLLHUP) {
            ::usleep(2000); // no slave open: nothing can come
        }
    }
    return out;
}

void PtyPeer::closeMaster()
{
    // Joined before the close, so the worker never uses a descriptor that is closed or reused.
    stop();
    if (masterFd >= 0) ::close(masterFd);
    masterFd = -1;
}

bool PtyPeer::writeAll(const char* data, int n)
{
    int done = 0;
    while (done < n && masterFd >= 0 && !stopping) {
        const ssize_t w = ::write(masterFd, data + done, static_cast<size_t>(n - done));
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        // EAGAIN means the line is full: wait briefly for room, then retry from the first
        // unwritten byte.
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{masterFd, POLLOUT, 0};
        ::poll(&p, 1, 5);
    }
    return done == n;
}

void PtyPeer::run(QList<Step> steps)
{
    using Clock = std::chrono::steady_clock;
    // Wait for the command frame's CR.
    const auto giveUp = Clock::now() + std::chrono::seconds(5);
    bool ended = false;
    while (!ended && !stopping && Clock::now() < giveUp) {
        pollfd p{masterFd, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t n = ::read(masterFd, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> guard(lock);
                got.append(buf, static_cast<int>(n));
                ended = got.contains('\r');
            }
        } else if (p.revents & POLLHUP) {
            ::usleep(2000);
        }
    }
    if (!ended) return;

    const auto t0 = Clock::now();
    auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    };
    for (const Step& step : steps) {
        // Times count from the CR, not from the previous step: steps at 20 and 50 start 30 ms
        // apart. A step already overdue starts at once.
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(step.atMs));
        if (stopping) return;
        if (!writeAll(step.bytes.constData(), static_cast<int>(step.bytes.size()))) return;
        if (step.floodUntilMs != 0) {
            // The end also counts from the CR: atMs 50 with floodUntilMs 200 floods for about 150
            // ms. With a negative value, later steps are never reached.
            while (!stopping && (step.floodUntilMs < 0 || since() < step.floodUntilMs)) {
                if (!writeAll(step.bytes.constData(), static_cast<int>(step.bytes.size()))) return;
            }
        }
    }
}
