#include "Sysfs_linux.h"

#include <QFile>
#include <QFileInfo>

namespace
{

// Sysfs attributes are a page at most; the ones read here are one short line.
constexpr qint64 AttributeReadLimit = 4096;

} // namespace

QString ReadSysfsLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.read(AttributeReadLimit)).trimmed();
}

QString BoundDriverOf(const QString& dir)
{
    const QFileInfo driver(dir + QStringLiteral("/driver"));
    if (!driver.isSymLink() && !driver.exists()) return QString();
    const QString target = driver.canonicalFilePath();
    return QFileInfo(target.isEmpty() ? driver.symLinkTarget() : target).fileName();
}
