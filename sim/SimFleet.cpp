#include "SimFleet.h"

#include "SimDevice.h"
#include "SimFaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

namespace
{

// A readers file longer than this is no list of readers on a bench.
constexpr qint64 MaxReadersFileBytes = 1 << 20;
constexpr int RequiredFields = 5;

const char* PresenceName(SimPresence p)
{
    switch (p) {
    case SimPresence::Waiting:
        return "waiting";
    case SimPresence::Plugged:
        return "plugged";
    case SimPresence::Unplugged:
        break;
    }
    return "unplugged";
}

bool ReadNumber(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok;
}

// One line of the readers file into its fields: split at blanks; a field in
// double quotes keeps its blanks and a #, so that a serial with a blank can be
// given ("AB 12345"); a # outside quotes starts a comment. False with error
// for a quote left open.
bool SplitReaderLine(const QString& line, QStringList* fields, QString* error)
{
    fields->clear();
    qsizetype at = 0;
    while (at < line.size()) {
        const QChar c = line[at];
        if (c.isSpace()) {
            ++at;
            continue;
        }
        if (c == QLatin1Char('#')) break;
        if (c == QLatin1Char('"')) {
            const qsizetype close = line.indexOf(QLatin1Char('"'), at + 1);
            if (close < 0) {
                *error = QStringLiteral("a quote is not closed");
                return false;
            }
            fields->append(line.mid(at + 1, close - at - 1));
            at = close + 1;
            continue;
        }
        qsizetype end = at;
        while (end < line.size() && !line[end].isSpace() && line[end] != QLatin1Char('#'))
            ++end;
        fields->append(line.mid(at, end - at));
        at = end;
    }
    return true;
}

// One line of the readers file into o; false with error on a bad line.
bool ParseReaderLine(const QStringList& f, SimOptions* o, QString* error)
{
    if (f.size() < RequiredFields) {
        *error = QStringLiteral("needs PORT SERIAL ID LINE MODE [idle=MS] [FAULT...]");
        return false;
    }
    static const QRegularExpression port(QStringLiteral("^(?:COM)?([0-9]{1,3})$"));
    const QRegularExpressionMatch m = port.match(f[0]);
    if (!m.hasMatch()) {
        *error = QStringLiteral("port \"%1\" is not COMn").arg(f[0]);
        return false;
    }
    o->com = m.captured(1).toInt();
    o->serial = f[1].toLatin1();
    if (!ReadNumber(f[2], &o->id)) {
        *error = QStringLiteral("ID \"%1\" is not a number").arg(f[2]);
        return false;
    }
    if (!ReadNumber(f[3], &o->line)) {
        *error = QStringLiteral("line setting \"%1\" is not a number 0-11").arg(f[3]);
        return false;
    }
    o->mode = f[4].toLatin1();
    static const QRegularExpression idle(QStringLiteral("^idle=([0-9]{1,7})$"));
    for (int i = RequiredFields; i < f.size(); ++i) {
        const QRegularExpressionMatch im = idle.match(f[i]);
        if (im.hasMatch()) {
            o->unplugAfterIdleMs = im.captured(1).toInt();
            continue;
        }
        SimFault fault;
        if (!ParseSimFault(f[i], &fault, error)) return false;
        o->faults.append(fault);
    }
    return SimReader::checkOptions(*o, error);
}

} // namespace

SimFleet::SimFleet(SimFleetOptions o) : options(std::move(o))
{
    if (options.portsDir.isEmpty()) options.portsDir = SimReader::defaultPortsDir();
    for (const SimOptions& r : options.readers)
        devices.push_back(std::make_unique<SimDevice>(r));
}

SimFleet::~SimFleet()
{
    stop();
}

void SimFleet::setLogFunction(SimReader::LogFunction log)
{
    lines.setLogFunction(std::move(log));
}

bool SimFleet::start(QString* error)
{
    if (!checkOptions(options, error)) return false;
    if (!QDir().mkpath(options.portsDir)) {
        if (error) *error = QStringLiteral("cannot create the folder %1").arg(options.portsDir);
        return false;
    }
    QList<SimLineSetup> setup;
    for (int com : ports()) {
        SimLineSetup s;
        s.com = com;
        for (int i = 0; i < options.readers.size(); ++i) {
            if (options.readers[i].com != com) continue;
            if (!s.device)
                s.device = devices[static_cast<size_t>(i)].get();
            else
                s.later.push_back(devices[static_cast<size_t>(i)].get());
        }
        setup.append(s);
    }
    for (int e : options.emptyPorts)
        setup.append({e, nullptr, {}});
    lines.setQueueTimes(options.unplugAfterIdleMs, options.plugGapMs);
    lines.setChangeFunction([this] { writeState(); });
    if (!lines.start(options.portsDir, setup, error)) return false;
    writeState();
    return true;
}

void SimFleet::stop()
{
    if (!lines.isRunning()) return;
    lines.stop();
    writeState();
}

QList<int> SimFleet::ports() const
{
    QList<int> coms;
    for (const SimOptions& r : options.readers) {
        if (!coms.contains(r.com)) coms.append(r.com);
    }
    return coms;
}

QString SimFleet::devicePath(int com) const
{
    return lines.devicePath(com);
}

bool SimFleet::unplugReader(int com)
{
    return lines.unplugReader(com);
}

bool SimFleet::presentCard(int com, const QByteArray& hex8)
{
    SimDevice* device = lines.currentDevice(com);
    if (!device) return false;
    device->presentCard(hex8);
    return true;
}

int SimFleet::readerCount() const
{
    return static_cast<int>(devices.size());
}

SimReaderState SimFleet::readerState(int index) const
{
    return devices.at(static_cast<size_t>(index))->state();
}

// The place of reader index in its port's queue.
int SimFleet::indexInQueue(int index) const
{
    int before = 0;
    for (int i = 0; i < index; ++i) {
        if (options.readers[i].com == options.readers[index].com) ++before;
    }
    return before;
}

SimPresence SimFleet::presence(int index) const
{
    return lines.presence(options.readers.at(index).com, indexInQueue(index));
}

QJsonObject SimFleet::stateJson() const
{
    QJsonArray readers;
    for (int i = 0; i < readerCount(); ++i) {
        const SimReaderState s = readerState(i);
        readers.append(QJsonObject{
            {QStringLiteral("port"), QStringLiteral("COM%1").arg(options.readers[i].com)},
            {QStringLiteral("serial"), QString::fromLatin1(s.serial)},
            {QStringLiteral("id"), s.id},
            {QStringLiteral("line"), s.line},
            {QStringLiteral("baud"), SimReader::baudOfLine(s.line)},
            {QStringLiteral("mode"), QString::fromLatin1(s.mode)},
            {QStringLiteral("version"), QString::fromLatin1(s.version)},
            {QStringLiteral("presence"), QLatin1String(PresenceName(presence(i)))},
            {QStringLiteral("frames"),
             static_cast<int>(devices[static_cast<size_t>(i)]->received().size())},
        });
    }
    return QJsonObject{{QStringLiteral("readers"), readers}};
}

// Whole or not at all (QSaveFile renames into place), and only when something
// a reader is or holds changed: the polls of a waiting tool write nothing.
void SimFleet::writeState()
{
    if (options.stateFile.isEmpty()) return;
    std::lock_guard lock(stateLock); // one writer at a time, the latest state last
    QJsonObject state = stateJson();
    QJsonArray readers = state.value(QStringLiteral("readers")).toArray();
    QJsonArray withoutCounts;
    for (const QJsonValue& r : readers) {
        QJsonObject o = r.toObject();
        o.remove(QStringLiteral("frames"));
        withoutCounts.append(o);
    }
    const QByteArray key = QJsonDocument(withoutCounts).toJson(QJsonDocument::Compact);
    if (key == lastWritten && lines.isRunning()) return;
    QSaveFile file(options.stateFile);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(state).toJson(QJsonDocument::Indented));
    if (file.commit()) lastWritten = key;
}

bool SimFleet::checkOptions(const SimFleetOptions& o, QString* error)
{
    auto fail = [&](const QString& what) {
        if (error) *error = what;
        return false;
    };
    if (o.readers.isEmpty()) return fail(QStringLiteral("no readers given"));
    for (const SimOptions& r : o.readers) {
        SimOptions check = r;
        check.emptyPorts.clear();
        if (!SimReader::checkOptions(check, error)) return false;
        if (o.emptyPorts.contains(r.com))
            return fail(QStringLiteral("COM%1 has readers and is given as empty").arg(r.com));
    }
    SimOptions empties;
    empties.com = o.readers.constFirst().com;
    for (int e : o.emptyPorts) {
        if (e != empties.com) empties.emptyPorts.append(e);
    }
    if (!SimReader::checkOptions(empties, error)) return false;
    if (o.unplugAfterIdleMs < 0 || o.plugGapMs < 0)
        return fail(QStringLiteral("the idle time and the plug gap must not be negative"));
    return true;
}

bool SimFleet::readReadersFile(const QString& path, QList<SimOptions>* readers, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("cannot read the readers file %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > MaxReadersFileBytes) {
        *error = QStringLiteral("the readers file %1 is over 1 MiB").arg(path);
        return false;
    }
    const QStringList text = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    readers->clear();
    for (int n = 0; n < text.size(); ++n) {
        QStringList fields;
        QString why;
        if (!SplitReaderLine(text[n], &fields, &why)) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(n + 1).arg(why);
            return false;
        }
        if (fields.isEmpty()) continue;
        SimOptions o;
        if (!ParseReaderLine(fields, &o, &why)) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(n + 1).arg(why);
            return false;
        }
        readers->append(o);
    }
    if (readers->isEmpty()) {
        *error = QStringLiteral("the readers file %1 names no reader").arg(path);
        return false;
    }
    return true;
}
