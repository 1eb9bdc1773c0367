// The simulated reader's public face: one reader (SimDevice) on its line and
// the empty ports beside it (SimLines). The answers, the faults and the ptys
// live in SimAnswers, SimFaults and SimPorts.
#include "SimReader.h"

#include "CommandSet.h"
#include "SimDevice.h"
#include "SimFaults.h"
#include "SimLines.h"
#include "SimPorts.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace
{

constexpr int MaxVersionLength = 64;
constexpr int MaxComNumber = 255;

bool IsPrintable(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool IsHex8(const QByteArray& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    return re.match(QString::fromLatin1(text)).hasMatch();
}

} // namespace

struct SimReader::Private {
    explicit Private(SimOptions o) : options(std::move(o)), device(options) {}

    SimOptions options; // the ports; the reader's own state is in the device
    SimDevice device;
    SimLines lines; // after the device: the serving thread ends first
};

SimReader::SimReader(SimOptions options) : d(std::make_unique<Private>(std::move(options)))
{
    if (d->options.portsDir.isEmpty()) d->options.portsDir = defaultPortsDir();
}

SimReader::~SimReader()
{
    stop();
}

bool SimReader::start(QString* error)
{
    auto fail = [&](const QString& what) {
        if (error) *error = what;
        return false;
    };
    if (d->lines.isRunning()) return fail(QStringLiteral("already running"));
    const SimOptions& o = d->options;
    {
        // The reader as it is now: the setters and addFault may have changed it.
        SimOptions check = o;
        const SimReaderState now = d->device.state();
        check.line = now.line;
        check.id = now.id;
        check.serial = now.serial;
        check.version = now.version;
        check.mode = now.mode;
        check.faults = d->device.faults();
        if (!checkOptions(check, error)) return false;
    }
    if (!QDir().mkpath(o.portsDir))
        return fail(QStringLiteral("cannot create the folder %1").arg(o.portsDir));
    QList<SimLineSetup> setup{{o.com, &d->device, {}}};
    for (int e : o.emptyPorts)
        setup.append({e, nullptr, {}});
    return d->lines.start(o.portsDir, setup, error);
}

void SimReader::stop()
{
    d->lines.stop();
}

bool SimReader::isRunning() const
{
    return d->lines.isRunning();
}

void SimReader::setLogFunction(LogFunction log)
{
    d->lines.setLogFunction(std::move(log));
}

void SimReader::setParitySource(ParitySource source)
{
    d->lines.setParitySource(std::move(source));
}

QString SimReader::portsDir() const
{
    return d->options.portsDir;
}

QString SimReader::linkPath(int com) const
{
    return SimLinkPath(d->options.portsDir, com);
}

QString SimReader::devicePath(int com) const
{
    return d->lines.devicePath(com);
}

int SimReader::id() const
{
    return d->device.state().id;
}
void SimReader::setId(int id)
{
    d->device.update([id](SimReaderState& s) { s.id = id; });
}
int SimReader::line() const
{
    return d->device.state().line;
}
void SimReader::setLine(int index)
{
    d->device.update(
        [index](SimReaderState& s) { s.line = std::clamp(index, 0, BaudRateCount - 1); });
}
QByteArray SimReader::serial() const
{
    return d->device.state().serial;
}
void SimReader::setSerial(const QByteArray& serial)
{
    d->device.update([&serial](SimReaderState& s) { s.serial = serial; });
}
QByteArray SimReader::version() const
{
    return d->device.state().version;
}
void SimReader::setVersion(const QByteArray& version)
{
    d->device.update([&version](SimReaderState& s) { s.version = version; });
}
QByteArray SimReader::mode() const
{
    return d->device.state().mode;
}
void SimReader::setMode(const QByteArray& mode)
{
    d->device.update([&mode](SimReaderState& s) { s.mode = mode; });
}

void SimReader::addFault(const SimFault& fault)
{
    d->device.addFault(fault);
}

void SimReader::clearFaults()
{
    d->device.clearFaults();
}

void SimReader::presentCard(const QByteArray& hex8)
{
    d->device.presentCard(hex8);
}

int SimReader::cardsWaiting() const
{
    return d->device.cardsWaiting();
}

QList<SimReceived> SimReader::received() const
{
    return d->device.received();
}

QList<QByteArray> SimReader::receivedCommands() const
{
    QList<QByteArray> texts;
    for (const SimReceived& r : d->device.received())
        texts.append(r.text);
    return texts;
}

QList<QByteArray> SimReader::sentReplies() const
{
    return d->device.sentReplies();
}

void SimReader::clearLog()
{
    d->device.clearLog();
}

bool SimReader::waitForReceived(int count, int timeoutMs) const
{
    return d->device.waitForReceived(count, timeoutMs);
}

void SimReader::unplug()
{
    d->lines.unplug(d->options.com);
}

bool SimReader::isUnplugged() const
{
    return d->lines.isUnplugged(d->options.com);
}

bool SimReader::checkOptions(const SimOptions& o, QString* error)
{
    auto fail = [&](const QString& what) {
        if (error) *error = what;
        return false;
    };
    if (o.line < 0 || o.line >= BaudRateCount)
        return fail(QStringLiteral("line setting %1 is not 0 to 11").arg(o.line));
    if (o.id < 0 || o.id > MaxReaderId)
        return fail(QStringLiteral("ID %1 is not 0 to 99").arg(o.id));
    if (o.serial.size() != SerialNumberLength || !IsPrintable(o.serial))
        return fail(QStringLiteral("the serial number must be 8 printable characters"));
    if (o.version.size() > MaxVersionLength || !IsPrintable(o.version))
        return fail(QStringLiteral("the version must be printable, at most 64 characters"));
    if (!IsModeDigits(o.mode))
        return fail(QStringLiteral("the mode must be three digits: 0-1, 0-2, 0-2"));
    for (const QByteArray& c : o.cards) {
        if (!IsHex8(c))
            return fail(QStringLiteral("card %1 is not 8 hex digits").arg(QString::fromLatin1(c)));
    }
    if (o.cardEveryMs < 0) return fail(QStringLiteral("the card period must not be negative"));
    for (const SimFault& f : o.faults) {
        if (!FindSimFault(f.name)) return fail(QStringLiteral("unknown fault %1").arg(f.name));
    }
    QList<int> coms{o.com};
    for (int e : o.emptyPorts) {
        if (coms.contains(e)) return fail(QStringLiteral("COM%1 given twice").arg(e));
        coms.append(e);
    }
    for (int c : std::as_const(coms)) {
        if (c < 1 || c > MaxComNumber)
            return fail(QStringLiteral("port number %1 is not 1 to 255").arg(c));
    }
    return true;
}

QString SimReader::defaultPortsDir()
{
    return SimDefaultPortsDir();
}

int SimReader::baudOfLine(int index)
{
    return LineSettingBaud(index);
}

QStringList SimReader::faultNames()
{
    return SimFaultNames();
}

QString SimReader::faultHelp()
{
    return SimFaultHelp();
}

bool SimReader::parseFault(const QString& text, SimFault* fault, QString* error)
{
    return ParseSimFault(text, fault, error);
}
