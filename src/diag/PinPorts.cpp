#include "PinPorts.h"

#include "DeviceInfo.h"
#include "PortMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

PinResult PinPorts(bool force)
{
    PinResult result;
    result.folder = PortsFolder();
    // Where COM numbers are the system's own (Windows), there is nothing to
    // pin and no folder to write into.
    if (result.folder.isEmpty()) {
        result.error = QStringLiteral("COM numbers are the system's own here; nothing written");
        return result;
    }
    const QFileInfo folder(result.folder);
    if ((folder.exists() || folder.isSymLink()) && !force) {
        result.error = QStringLiteral("the ports folder %1 already exists; --force replaces its "
                                      "COM links")
                           .arg(result.folder);
        return result;
    }
    if (folder.exists() && !folder.isDir()) {
        result.error = QStringLiteral("%1 is not a folder").arg(result.folder);
        return result;
    }
    // The automatic map looks at the devices only, whether a folder exists or not.
    const QStringList targets = AutomaticPorts();
    if (targets.isEmpty()) {
        result.error = QStringLiteral("no serial devices are present; nothing written");
        return result;
    }
    if (!QDir().mkpath(result.folder)) {
        result.error = QStringLiteral("cannot make %1").arg(result.folder);
        return result;
    }
    static const QRegularExpression comName(QStringLiteral("^COM[0-9]+$"));
    const QDir dir(result.folder);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (comName.match(name).hasMatch() && QFileInfo(dir.filePath(name)).isSymLink())
            QFile::remove(dir.filePath(name));
    for (int i = 0; i < targets.size(); ++i) {
        const DeviceInfo info = DescribeDevice(targets.at(i));
        PinnedPort pin;
        pin.commNo = i + 1;
        pin.target = info.byId.isEmpty() ? targets.at(i) : info.byId;
        const QString link = dir.filePath(QStringLiteral("COM%1").arg(pin.commNo));
        if (QFileInfo(link).exists() || QFileInfo(link).isSymLink() ||
            !QFile::link(pin.target, link)) {
            result.error = QStringLiteral("cannot write %1").arg(link);
            return result;
        }
        result.written << pin;
    }
    result.ok = true;
    return result;
}
