#include "SimReader.h"

struct SimReader::Private {
    SimOptions options;
};

SimReader::SimReader(SimOptions options) : d(std::make_unique<Private>())
{
    d->options = std::move(options);
}
SimReader::~SimReader() = default;
bool SimReader::start(QString* error)
{
    if (error) *error = QStringLiteral("not implemented yet");
    return false;
}
void SimReader::stop() {}
bool SimReader::isRunning() const
{
    return false;
}
void SimReader::setLogFunction(LogFunction) {}
QString SimReader::portsDir() const
{
    return d->options.portsDir;
}
QString SimReader::linkPath(int com) const
{
    return d->options.portsDir + QStringLiteral("/COM") + QString::number(com);
}
QString SimReader::devicePath(int) const
{
    return {};
}
int SimReader::id() const
{
    return d->options.id;
}
void SimReader::setId(int id)
{
    d->options.id = id;
}
int SimReader::line() const
{
    return d->options.line;
}
void SimReader::setLine(int index)
{
    d->options.line = index;
}
QByteArray SimReader::serial() const
{
    return d->options.serial;
}
void SimReader::setSerial(const QByteArray& serial)
{
    d->options.serial = serial;
}
QByteArray SimReader::version() const
{
    return d->options.version;
}
void SimReader::setVersion(const QByteArray& version)
{
    d->options.version = version;
}
QByteArray SimReader::mode() const
{
    return d->options.mode;
}
void SimReader::setMode(const QByteArray& mode)
{
    d->options.mode = mode;
}
void SimReader::addFault(const SimFault& fault)
{
    d->options.faults.append(fault);
}
void SimReader::clearFaults()
{
    d->options.faults.clear();
}
void SimReader::presentCard(const QByteArray& hex8)
{
    d->options.cards.append(hex8);
}
int SimReader::cardsWaiting() const
{
    return static_cast<int>(d->options.cards.size());
}
QList<SimReceived> SimReader::received() const
{
    return {};
}
QList<QByteArray> SimReader::receivedCommands() const
{
    return {};
}
QList<QByteArray> SimReader::sentReplies() const
{
    return {};
}
void SimReader::clearLog() {}
bool SimReader::waitForReceived(int, int) const
{
    return false;
}
void SimReader::unplug() {}
bool SimReader::isUnplugged() const
{
    return false;
}
QString SimReader::defaultPortsDir()
{
    return {};
}
int SimReader::baudOfLine(int)
{
    return 0;
}
QStringList SimReader::faultNames()
{
    return {};
}
QString SimReader::faultHelp()
{
    return {};
}
bool SimReader::parseFault(const QString&, SimFault*, QString*)
{
    return false;
}
