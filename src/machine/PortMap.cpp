#include "PortMap.h"

#include "NetUrl.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace
{

QString ComLinkPath(const QString& folder, int commNo)
{
    return folder + QStringLiteral("/COM%1").arg(commNo);
}

ComPort LinkedPort(const QString& folder, int commNo)
{
    ComPort port;
    port.commNo = commNo;
    port.link = ComLinkPath(folder, commNo);
    const QFileInfo info(port.link);
    // Only a symbolic link is a port: a file or folder of that name is
    // ignored, and InspectPortsFolder says so.
    if (!info.isSymLink()) {
        port.state = ComState::NoLink;
        return port;
    }
    // A link to a URL (ln -s rfc2217://host:port COM5) names a port behind a
    // serial server. One whose URL cannot be read (a trailing slash, the
    // telnet:// scheme) is still a network port, never taken for a path:
    // opening and listing it both tell what is wrong with the URL.
    const QString text = LinkText(port.link);
    if (LooksLikeNetUrl(text)) {
        port.target = text;
        const NetUrl url = ParseNetUrl(text);
        port.state = ComState::Network;
        port.device = url.isValid() ? url.toString() : text;
        return port;
    }
    port.target = info.symLinkTarget();
    // A link whose device has gone (a pty that closed) names no port.
    port.device = info.canonicalFilePath();
    port.state = port.device.isEmpty() ? ComState::DanglingLink : ComState::Device;
    if (port.device.isEmpty()) port.device = port.target;
    return port;
}

} // namespace

QString PortsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VELTA/ports");
}

PortsFolderState InspectPortsFolder()
{
    PortsFolderState state;
    const QString folder = PortsFolder();
    state.exists = QFileInfo(folder).isDir();
    if (!state.exists) return state;
    static const QRegularExpression comName(QStringLiteral("^COM(0|[1-9][0-9]*)$"));
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = comName.match(name);
        bool inRange = false;
        const int n = m.hasMatch() ? m.captured(1).toInt(&inRange) : 0;
        inRange = inRange && n >= LowestCommNo && n <= HighestCommNo;
        IgnoredEntry entry;
        entry.name = name;
        if (!m.hasMatch())
            entry.reason = IgnoredReason::NotComName;
        else if (!inRange)
            entry.reason = IgnoredReason::OutOfRange;
        else if (!QFileInfo(folder + QLatin1Char('/') + name).isSymLink())
            entry.reason = IgnoredReason::NotLink;
        else {
            ++state.comLinks;
            continue;
        }
        state.ignored << entry;
    }
    return state;
}

ComPort ResolveComPort(int commNo)
{
    ComPort port;
    port.commNo = commNo;
    const QString folder = PortsFolder();
    const bool folderDefines = QFileInfo(folder).isDir();
    if (commNo <= 0) {
        port.state = folderDefines ? ComState::NoLink : ComState::NoDevice;
        return port;
    }
    if (folderDefines) return LinkedPort(folder, commNo);
    const QStringList ports = AutomaticPorts();
    if (commNo <= ports.size()) {
        port.state = ComState::Device;
        port.device = ports.at(commNo - 1);
    }
    return port;
}

QList<ComPort> ComMap()
{
    QList<ComPort> map;
    const QString folder = PortsFolder();
    if (QFileInfo(folder).isDir()) {
        // What InspectPortsFolder reports as ignored is left out here.
        for (int n = LowestCommNo; n <= HighestCommNo; ++n) {
            const ComPort port = LinkedPort(folder, n);
            if (port.state != ComState::NoLink) map << port;
        }
        return map;
    }
    const QStringList ports = AutomaticPorts();
    for (int i = 0; i < ports.size(); ++i) {
        ComPort port;
        port.commNo = i + 1;
        port.state = ComState::Device;
        port.device = ports.at(i);
        map << port;
    }
    return map;
}
