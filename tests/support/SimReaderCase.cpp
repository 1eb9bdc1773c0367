#include "SimReaderCase.h"

#include <QFile>
#include <QJsonDocument>

SimReaderCase::SimReaderCase()
{
    config.makePortsDir();
}

SimReaderCase::~SimReaderCase()
{
    sim.reset();
}

bool SimReaderCase::storeSettings(int commNo, int lineIndex, const QString& lineSetting,
                                  const QString& language)
{
    QJsonObject o{{QStringLiteral("ScanCommNo"), commNo},
                  {QStringLiteral("ScanBaudRateNo"), lineIndex},
                  {QStringLiteral("ScanBaudRate"), lineSetting}};
    if (!language.isNull()) o.insert(QStringLiteral("LanguageFlag"), language);
    QFile f(settingsPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = QJsonDocument(o).toJson();
    return f.write(bytes) == bytes.size();
}

QJsonObject SimReaderCase::storedSettings() const
{
    return QJsonDocument::fromJson(settingsFile()).object();
}

QByteArray SimReaderCase::settingsFile() const
{
    QFile f(settingsPath());
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

bool SimReaderCase::startReader(SimOptions options, SimReader::ParitySource parity)
{
    sim.reset();
    options.portsDir = portsDir();
    sim = std::make_unique<SimReader>(options);
    if (parity) sim->setParitySource(std::move(parity));
    QString error;
    if (!sim->start(&error)) {
        qWarning("simulated reader did not start: %s", qPrintable(error));
        return false;
    }
    return true;
}

QList<QByteArray> SimReaderCase::commands() const
{
    return sim ? sim->receivedCommands() : QList<QByteArray>();
}

SimFault Fault(const char* name, const QByteArray& onlyCommand, int times, int arg)
{
    return SimFault{QString::fromLatin1(name), arg, onlyCommand, times};
}

QList<QByteArray> Commands(std::initializer_list<const char*> texts)
{
    QList<QByteArray> out;
    for (const char* t : texts)
        out << QByteArray(t);
    return out;
}
