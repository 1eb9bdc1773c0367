#include "FakeSystem.h"

#include "PortMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

FakeSystem::FakeSystem() : base(dir.path())
{
    for (const QString& sub : {dev(), sys() + QStringLiteral("/class/tty"), proc(), etc()})
        QDir().mkpath(sub);
    SystemRoots roots;
    roots.dev = dev();
    roots.sys = sys();
    roots.proc = proc();
    roots.etc = etc();
    SetSystemRoots(roots);
}

FakeSystem::~FakeSystem()
{
    SetSystemRoots(SystemRoots{});
}

void FakeSystem::write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
}

void FakeSystem::link(const QString& path, const QString& target)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    QFile::link(target, path);
}

void FakeSystem::addTty(const QString& name, const QString& device, int type, bool node)
{
    const QString devices = sys() + QStringLiteral("/devices/");
    const QString ttyDir = devices + (device.isEmpty() ? QStringLiteral("virtual") : device) +
                           QStringLiteral("/tty/") + name;
    QDir().mkpath(ttyDir);
    write(ttyDir + QStringLiteral("/dev"), QByteArray("4:64\n"));
    if (!device.isEmpty()) link(ttyDir + QStringLiteral("/device"), devices + device);
    if (type >= 0) write(ttyDir + QStringLiteral("/type"), QByteArray::number(type) + '\n');
    link(sys() + QStringLiteral("/class/tty/") + name, ttyDir);
    if (node) write(dev() + QLatin1Char('/') + name, QByteArray());
}

QString FakeSystem::addUsbDevice(const QString& busPath, const QString& vendor,
                                 const QString& product, const QString& manufacturer,
                                 const QString& productName, const QString& serial)
{
    const QString rel = QStringLiteral("usb1/") + busPath;
    const QString path = sys() + QStringLiteral("/devices/") + rel;
    write(path + QStringLiteral("/idVendor"), vendor.toLatin1() + '\n');
    write(path + QStringLiteral("/idProduct"), product.toLatin1() + '\n');
    write(path + QStringLiteral("/devpath"),
          busPath.section(QLatin1Char('-'), 1).toLatin1() + '\n');
    if (!manufacturer.isEmpty())
        write(path + QStringLiteral("/manufacturer"), manufacturer.toUtf8() + '\n');
    if (!productName.isEmpty())
        write(path + QStringLiteral("/product"), productName.toUtf8() + '\n');
    if (!serial.isEmpty()) write(path + QStringLiteral("/serial"), serial.toUtf8() + '\n');
    link(sys() + QStringLiteral("/bus/usb/devices/") + busPath, path);
    return rel;
}

QString FakeSystem::addUsbInterface(const QString& busPath, int number, const QString& driver,
                                    const QString& interfaceClass)
{
    const QString name = busPath + QStringLiteral(":1.%1").arg(number);
    const QString rel = QStringLiteral("usb1/") + busPath + QLatin1Char('/') + name;
    const QString path = sys() + QStringLiteral("/devices/") + rel;
    write(path + QStringLiteral("/bInterfaceNumber"),
          QStringLiteral("%1\n").arg(number, 2, 10, QLatin1Char('0')).toLatin1());
    write(path + QStringLiteral("/bInterfaceClass"), interfaceClass.toLatin1() + '\n');
    if (!driver.isEmpty()) bindDriver(rel, QStringLiteral("usb"), driver);
    return rel;
}

void FakeSystem::bindDriver(const QString& devicePath, const QString& bus, const QString& driver)
{
    const QString driverDir = sys() + QStringLiteral("/bus/%1/drivers/%2").arg(bus, driver);
    QDir().mkpath(driverDir);
    link(sys() + QStringLiteral("/devices/") + devicePath + QStringLiteral("/driver"), driverDir);
}

void FakeSystem::addProcess(qint64 pid, const QString& name)
{
    const QString dirPath = proc() + QLatin1Char('/') + QString::number(pid);
    write(dirPath + QStringLiteral("/comm"), name.toUtf8() + '\n');
    write(dirPath + QStringLiteral("/stat"),
          QStringLiteral("%1 (%2) S 1 %1 %1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 1 0 0\n")
              .arg(pid)
              .arg(name)
              .toUtf8());
    QDir().mkpath(dirPath + QStringLiteral("/fd"));
}
