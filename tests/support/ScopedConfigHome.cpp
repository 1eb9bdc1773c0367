#include "ScopedConfigHome.h"

#include <QDir>
#include <QFile>

namespace
{
const char ConfigHomeVariable[] = "XDG_CONFIG_HOME";
}

ScopedConfigHome::ScopedConfigHome() : dir(std::make_unique<QTemporaryDir>())
{
    if (dir->isValid()) home = dir->path();
    enter();
}

ScopedConfigHome::ScopedConfigHome(const QString& path) : home(path)
{
    enter();
}

void ScopedConfigHome::enter()
{
    hadValue = qEnvironmentVariableIsSet(ConfigHomeVariable);
    oldValue = qgetenv(ConfigHomeVariable);
    if (!home.isEmpty()) qputenv(ConfigHomeVariable, QFile::encodeName(home));
}

ScopedConfigHome::~ScopedConfigHome()
{
    if (hadValue)
        qputenv(ConfigHomeVariable, oldValue);
    else
        qunsetenv(ConfigHomeVariable);
}

QString ScopedConfigHome::portsDir() const
{
    return home + QStringLiteral("/VELTA/ports");
}

QString ScopedConfigHome::makePortsDir() const
{
    const QString ports = portsDir();
    QDir().mkpath(ports);
    return ports;
}

QString ScopedConfigHome::settingsPath() const
{
    return home + QStringLiteral("/VELTA/ReaderConfig.json");
}
