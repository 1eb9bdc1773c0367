#include "SimFleetProgram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace
{

// Starting and stopping are quick; the bound is loose for a busy machine.
constexpr int StartMs = 10000;
constexpr int StopMs = 10000;
constexpr unsigned long LinkPollMs = 10;
constexpr int ReadingCommandLength = 4; // "A00B", "A00V", "A00A", "A00F"
constexpr int ChecksumDigits = 2;

QByteArray ReadersFileLine(const QueuedReader& r)
{
    // In quotes where it holds what would end the field.
    const bool quoted = r.serial.contains(' ') || r.serial.contains('\t') || r.serial.contains('#');
    const QByteArray serial = quoted ? '"' + r.serial + '"' : r.serial;
    QByteArray line = QByteArray("COM") + QByteArray::number(r.com) + ' ' + serial + ' ' +
                      QByteArray::number(r.id) + ' ' + QByteArray::number(r.line) + ' ' + r.mode;
    if (r.idleMs >= 0) line += " idle=" + QByteArray::number(r.idleMs);
    for (const QString& f : r.faults)
        line += ' ' + f.toLatin1();
    return line + '\n';
}

// The command text of a frame as the simulator logs it: "\tA00B0A\r".
QByteArray CommandOfLoggedFrame(const QString& escaped)
{
    const QString start = QStringLiteral("\\t");
    const QString end = QStringLiteral("\\r");
    if (!escaped.startsWith(start) || !escaped.endsWith(end)) return QByteArray();
    const QString inner = escaped.mid(start.size(), escaped.size() - start.size() - end.size());
    return inner.left(inner.size() - ChecksumDigits).toLatin1();
}

} // namespace

bool IsSetCommand(const QByteArray& text)
{
    return text.size() > ReadingCommandLength &&
           (text.startsWith("A00A") || text.startsWith("A00C") || text.startsWith("A00E"));
}

SimFleetProgram::SimFleetProgram(const QString& simProgram, const QString& ports,
                                 const QString& work)
    : program(simProgram), portsDir(ports), readersPath(work + QStringLiteral("/readers.txt")),
      statePath(work + QStringLiteral("/sim-state.json")),
      logPath(work + QStringLiteral("/sim.log"))
{
    QDir().mkpath(work);
}

SimFleetProgram::~SimFleetProgram()
{
    stop();
}

bool SimFleetProgram::start(const QList<QueuedReader>& readers, int unplugAfterIdleMs,
                            int plugGapMs, const QList<int>& emptyPorts, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QFile file(readersPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write %1").arg(readersPath));
    QList<int> coms;
    for (const QueuedReader& r : readers) {
        file.write(ReadersFileLine(r));
        if (!coms.contains(r.com)) coms.append(r.com);
    }
    file.close();
    QFile::remove(statePath);

    QStringList args{QStringLiteral("--ports"),
                     portsDir,
                     QStringLiteral("--readers"),
                     readersPath,
                     QStringLiteral("--state"),
                     statePath,
                     QStringLiteral("--unplug-after-idle"),
                     QString::number(unplugAfterIdleMs),
                     QStringLiteral("--plug-gap"),
                     QString::number(plugGapMs)};
    for (int e : emptyPorts) {
        args << QStringLiteral("--empty") << QString::number(e);
        coms.append(e);
    }
    process.setStandardOutputFile(logPath);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    if (!process.waitForStarted(StartMs)) return fail(QStringLiteral("nxr300-sim did not start"));

    // The links are made before the state file is first written.
    const QDeadlineTimer deadline(StartMs);
    for (;;) {
        bool all = QFileInfo::exists(statePath);
        for (int com : coms)
            all = all && QFileInfo(linkPath(com)).isSymLink();
        if (all) return true;
        if (process.state() == QProcess::NotRunning || deadline.hasExpired()) break;
        QThread::msleep(LinkPollMs);
    }
    process.waitForFinished(StopMs);
    return fail(QStringLiteral("nxr300-sim did not link its ports: %1")
                    .arg(QString::fromLocal8Bit(process.readAllStandardError())));
}

bool SimFleetProgram::unplug(int com)
{
    if (process.state() != QProcess::Running) return false;
    const QByteArray line = "unplug " + QByteArray::number(com) + '\n';
    return process.write(line) == line.size() && process.waitForBytesWritten(StopMs);
}

bool SimFleetProgram::stop()
{
    if (process.state() == QProcess::NotRunning) return false;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(StopMs)) {
        process.kill();
        process.waitForFinished(StopMs);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QList<SimReaderSeen> SimFleetProgram::state() const
{
    QFile f(statePath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QJsonArray readers =
        QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("readers")).toArray();
    QList<SimReaderSeen> seen;
    for (const QJsonValue& v : readers) {
        const QJsonObject o = v.toObject();
        SimReaderSeen r;
        r.port = o.value(QStringLiteral("port")).toString();
        r.serial = o.value(QStringLiteral("serial")).toString().toLatin1();
        r.id = o.value(QStringLiteral("id")).toInt(-1);
        r.line = o.value(QStringLiteral("line")).toInt(-1);
        r.mode = o.value(QStringLiteral("mode")).toString();
        r.presence = o.value(QStringLiteral("presence")).toString();
        r.frames = o.value(QStringLiteral("frames")).toInt(-1);
        seen.append(r);
    }
    return seen;
}

std::optional<SimReaderSeen> SimFleetProgram::reader(int index) const
{
    const QList<SimReaderSeen> all = state();
    if (index < 0 || index >= all.size()) return std::nullopt;
    return all.at(index);
}

QString SimFleetProgram::linkPath(int com) const
{
    return portsDir + QStringLiteral("/COM%1").arg(com);
}

QString SimFleetProgram::devicePath(int com) const
{
    return QFileInfo(linkPath(com)).symLinkTarget();
}

QString SimFleetProgram::log() const
{
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLocal8Bit(f.readAll());
}

QList<QByteArray> SimFleetProgram::commandsOfPlugging(int plugging) const
{
    // "<ms> <baud> rx \tA00B0A\r", and "<ms> 0 -- COM1: reader S plugged in"
    // for each reader after the first.
    static const QRegularExpression rx(QStringLiteral(R"(^\s*\d+\s+\d+ rx (\S+)$)"));
    static const QRegularExpression plugged(
        QStringLiteral(R"( -- COM\d+: reader \S+ plugged in$)"));
    QList<QByteArray> commands;
    int current = 0;
    for (const QString& line : log().split(QLatin1Char('\n'))) {
        if (plugged.match(line).hasMatch()) {
            ++current;
            continue;
        }
        if (current != plugging) continue;
        const QRegularExpressionMatch m = rx.match(line);
        if (m.hasMatch()) commands.append(CommandOfLoggedFrame(m.captured(1)));
    }
    return commands;
}

QList<QByteArray> SimFleetProgram::commandsHeard() const
{
    static const QRegularExpression rx(QStringLiteral(R"(^\s*\d+\s+\d+ rx (\S+)$)"));
    QList<QByteArray> commands;
    for (const QString& line : log().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = rx.match(line);
        if (m.hasMatch()) commands.append(CommandOfLoggedFrame(m.captured(1)));
    }
    return commands;
}
