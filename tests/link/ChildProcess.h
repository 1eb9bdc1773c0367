// Child processes for the port tests: one that runs as an unprivileged user,
// one that holds a device through the tool's own opening code.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

// The ids of the unprivileged user the tests drop to ("nobody" on Debian).
constexpr uid_t UnprivilegedUid = 65534;
constexpr gid_t UnprivilegedGid = 65534;

// Runs work in a forked child that first gives up root: no supplementary
// groups, gid and uid UnprivilegedGid/Uid. Returns what work returned, or
// "child failed" when the child could not drop its privileges or died.
QByteArray RunUnprivileged(const std::function<QByteArray()>& work);

// How a holding child holds its device: through the tool's own opening (lock
// file, flock() and TIOCEXCL), with a plain open() and nothing else (as a
// script's serial library does), or with open() and flock() alone.
enum class HoldWay { ToolOpening, PlainOpen, FlockOnly };

// A child process that opens device (with OpenPortDevice unless told
// otherwise) and keeps it open until the object goes away. With a name, the
// child takes that program name (as /proc shows it) before it opens the device.
class HoldingChild
{
  public:
    explicit HoldingChild(const QString& device, const QByteArray& name = QByteArray(),
                          HoldWay way = HoldWay::ToolOpening);
    ~HoldingChild();
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // True once the child holds the device.
    bool holding() const { return held; }
    pid_t pid() const { return child; }

  private:
    pid_t child = -1;
    int release = -1; // closing it tells the child to let go
    bool held = false;
};

// A child process that does nothing but live until the object goes: a PID
// that runs, for a lock file that names it.
class IdleChild
{
  public:
    IdleChild();
    ~IdleChild();
    IdleChild(const IdleChild&) = delete;
    IdleChild& operator=(const IdleChild&) = delete;

    pid_t pid() const { return child; }

  private:
    pid_t child = -1;
    int release = -1;
};

// A child process that holds a device the way terminal programs do: a plain
// open() and TIOCEXCL, no lock file, no flock(). It reads its own exclusive
// flag when asked, so that what another program did to it shows where it
// matters. With unprivileged it first drops to UnprivilegedUid. With
// otherMaster it also opens the master of a pty pair of its own, as a
// terminal program that offers a pty to another does.
class ExclusiveHolder
{
  public:
    ExclusiveHolder(const QString& device, const QByteArray& name, bool unprivileged,
                    bool otherMaster = false);
    ~ExclusiveHolder();
    ExclusiveHolder(const ExclusiveHolder&) = delete;
    ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;

    bool holding() const { return held; }
    pid_t pid() const { return child; }
    // TIOCGEXCL on the holder's own descriptor: 1 set, 0 cleared, -1 unknown.
    int exclusiveFlag();

  private:
    pid_t child = -1;
    int ask = -1;
    int answer = -1;
    bool held = false;
};

// A child process that provides a pseudo-terminal as socat or QEMU's
// -serial pty do: it holds the master and, so that the master never sees a
// hang-up, a descriptor of the slave, until the object goes. The slave is in
// raw mode and open to everyone (mode 0666). The child takes name as its
// program name.
class PtyProvider
{
  public:
    explicit PtyProvider(const QByteArray& name);
    ~PtyProvider();
    PtyProvider(const PtyProvider&) = delete;
    PtyProvider& operator=(const PtyProvider&) = delete;

    bool ok() const { return !slave.isEmpty(); }
    QString slavePath() const { return slave; }
    pid_t pid() const { return child; }

  private:
    pid_t child = -1;
    int release = -1;
    QString slave;
};

// TIOCGEXCL of device read on a descriptor of its own (root passes the flag
// at open()): 1 set, 0 cleared, -1 when it cannot be read.
int ExclusiveFlagOf(const QString& device);
