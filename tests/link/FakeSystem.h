// Fake /dev, /sys, /proc and /etc trees in a temporary folder, put in force
// through the link's SystemRoots seam for the life of the object.
#pragma once

#include <QString>
#include <QTemporaryDir>

class FakeSystem
{
  public:
    FakeSystem();
    ~FakeSystem();
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    QString dev() const { return base + QStringLiteral("/dev"); }
    QString sys() const { return base + QStringLiteral("/sys"); }
    QString proc() const { return base + QStringLiteral("/proc"); }
    QString etc() const { return base + QStringLiteral("/etc"); }

    // Writes a file (its folders made as needed) at a path inside the trees.
    void write(const QString& path, const QByteArray& content);
    // A symbolic link at path to target (taken as it is, relative or absolute).
    void link(const QString& path, const QString& target);

    // A tty under /sys/devices/<parent>/<name>, listed in /sys/class/tty. With
    // type >= 0 it has a serial-core "type" file; device names the folder the
    // tty's "device" link points to (relative to /sys/devices), empty for a
    // tty with none (a virtual console). node makes /dev/<name> a regular file.
    void addTty(const QString& name, const QString& device, int type = -1, bool node = true);
    // A USB device at /sys/devices/usb1/<busPath> with its id and string files.
    QString addUsbDevice(const QString& busPath, const QString& vendor, const QString& product,
                         const QString& manufacturer = QString(),
                         const QString& productName = QString(), const QString& serial = QString());
    // An interface <busPath>:1.<number> of it, bound to driver (none when empty),
    // with its class. Returns its path relative to /sys/devices.
    QString addUsbInterface(const QString& busPath, int number, const QString& driver,
                            const QString& interfaceClass = QStringLiteral("ff"));
    // Binds a folder under /sys/devices to a driver of a bus.
    void bindDriver(const QString& devicePath, const QString& bus, const QString& driver);
    // A process in /proc with its name.
    void addProcess(qint64 pid, const QString& name);

  private:
    QTemporaryDir dir;
    QString base;
};
