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

// A child process that opens device with OpenPortDevice and keeps it open
// until the object goes away. With a name, the child takes that program name
// (as /proc shows it) before it opens the device.
class HoldingChild
{
  public:
    explicit HoldingChild(const QString& device, const QByteArray& name = QByteArray());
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
