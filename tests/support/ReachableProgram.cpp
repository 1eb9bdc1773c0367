#include "ReachableProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace
{
constexpr mode_t EveryoneMayRun = 0755;
}

ReachableProgram::ReachableProgram(const QString& program)
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/nxr-program-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        why = QStringLiteral("mkdtemp: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    folder = QFile::decodeName(pattern);
    const QString target = folder + QLatin1Char('/') + QFileInfo(program).fileName();
    if (::chmod(pattern.constData(), EveryoneMayRun) != 0 || !QFile::copy(program, target) ||
        ::chmod(QFile::encodeName(target).constData(), EveryoneMayRun) != 0) {
        why = QStringLiteral("cannot copy %1 to %2").arg(program, target);
        return;
    }
    copy = target;
}

ReachableProgram::~ReachableProgram()
{
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
}
