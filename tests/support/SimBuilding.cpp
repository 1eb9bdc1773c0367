#include "SimBuilding.h"

#include "Ser2Net.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>

namespace
{

constexpr int FirstCom = 1;
constexpr int StartMs = 10000;
constexpr int StopMs = 5000;
constexpr int PollMs = 10;
constexpr int FactoryLine = 5; // 19200,e,8,1
constexpr int SlowLine = 2;    // 9600,n,8,1
// The raw accepter's line: the readers behind it talk at FactoryLine.
const char* const RawServerLine = "19200e81";
const char* const LineTexts[] = {"4800,n,8,1",  "4800,e,8,1",  "9600,n,8,1",   "9600,e,8,1",
                                 "19200,n,8,1", "19200,e,8,1", "38400,n,8,1",  "38400,e,8,1",
                                 "57600,n,8,1", "57600,e,8,1", "115200,n,8,1", "115200,e,8,1"};

QByteArray SerialOf(int n)
{
    return QByteArray("SV") + QByteArray::number(n).rightJustified(6, '0');
}

QByteArray ModeNameOf(const QByteArray& digits)
{
    return digits == "101" ? QByteArray("rs485-32") : QByteArray("wiegand26");
}

QByteArray Quoted(const QByteArray& text)
{
    return '"' + text + '"';
}

// What is planted at the n-th place of a cycle of twenty, the faults spread
// over the three ways of reaching a reader.
BuildingReader Planted(int n)
{
    using Reach = BuildingReader::Reach;
    BuildingReader b;
    b.place = QStringLiteral("Floor %1, door %2").arg(n / 10 + 1).arg(n % 10 + 1);
    b.reader.serial = SerialOf(n + 1);
    b.reader.id = n % 99 + 1;
    b.reader.line = FactoryLine;
    b.reader.mode = "001";
    b.siteSerial = b.reader.serial;
    b.siteId = b.reader.id;
    b.siteMode = QStringLiteral("wiegand26");
    b.status = QStringLiteral("as-expected");
    const int kind = n % 20;
    b.reach = kind < 10 ? Reach::Pty : kind < 15 ? Reach::Rfc2217 : Reach::Raw;
    switch (kind) {
    case 1:
    case 13: // only the log says what it should be
        b.siteSerial.clear();
        b.siteId = -1;
        b.siteMode.clear();
        b.inLog = true;
        break;
    case 2:
    case 11: // its ID drifted
        b.reader.id = b.siteId % 99 + 1;
        b.status = QStringLiteral("differs");
        b.differs = {QStringLiteral("id")};
        break;
    case 3:
    case 16: // its mode drifted
        b.reader.mode = "101";
        b.status = QStringLiteral("differs");
        b.differs = {QStringLiteral("mode")};
        break;
    case 4: // it talks at the factory's line, not at the one it was given
        b.siteLine = SlowLine;
        b.status = QStringLiteral("differs");
        b.differs = {QStringLiteral("line")};
        break;
    case 5:
    case 12: // another reader hangs here
        b.reader.serial = QByteArray("SW") + QByteArray::number(n + 1).rightJustified(6, '0');
        b.status = QStringLiteral("swapped");
        break;
    case 6: // nothing says what it should be, and no log knows it
        b.siteSerial.clear();
        b.siteId = -1;
        b.siteMode.clear();
        b.status = QStringLiteral("unknown");
        break;
    case 7:
    case 14: // no reader answers
        b.silent = true;
        b.status = QStringLiteral("not-answering");
        break;
    case 8: // a COM the ports folder has no link for
        b.reach = Reach::NoDevice;
        b.status = QStringLiteral("port-unusable");
        break;
    case 19: // a server that refuses
        b.reach = Reach::Refused;
        b.status = QStringLiteral("port-unusable");
        break;
    default:
        break;
    }
    return b;
}

} // namespace

QList<BuildingReader> PlantedBuilding(int count)
{
    QList<BuildingReader> readers;
    for (int n = 0; n < count; ++n) {
        BuildingReader b = Planted(n);
        b.reader.com = FirstCom + n;
        readers << b;
    }
    return readers;
}

SimBuilding::SimBuilding(const QString& simProgram, const QString& portsDir, const QString& work)
    : workDir(work),
      fleet(std::make_unique<SimFleetProgram>(simProgram, portsDir, work + QStringLiteral("/sim")))
{
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

SimBuilding::~SimBuilding()
{
    stop();
}

bool SimBuilding::start(const QList<BuildingReader>& readers, QString* error)
{
    planted = readers;
    QList<QueuedReader> queued;
    QList<int> empty;
    for (const BuildingReader& b : readers) {
        if (b.reach == BuildingReader::Reach::NoDevice || b.reach == BuildingReader::Reach::Refused)
            continue;
        if (b.silent)
            empty << b.reader.com;
        else
            queued << b.reader;
    }
    // A building of unusable ports alone has no simulator to start.
    if (!(queued.isEmpty() && empty.isEmpty()) && !fleet->start(queued, 0, 0, empty, error))
        return false;
    return startServer(error);
}

bool SimBuilding::startServer(QString* error)
{
    tcpPorts.clear();
    QString config;
    QList<uint16_t> listening;
    for (const BuildingReader& b : std::as_const(planted)) {
        uint16_t port = 0;
        const bool served =
            b.reach == BuildingReader::Reach::Rfc2217 || b.reach == BuildingReader::Reach::Raw;
        if (served || b.reach == BuildingReader::Reach::Refused) {
            do {
                port = Ser2Net::FreeLoopbackPort();
            } while (port != 0 && (tcpPorts.contains(port)));
        }
        tcpPorts << port;
        if (!served) continue;
        const bool rfc2217 = b.reach == BuildingReader::Reach::Rfc2217;
        // ser2net 4 names the serial side with a gensio string; "local": a
        // pty has no modem lines.
        config += QStringLiteral("connection: &c%1\n"
                                 "  accepter: %2,127.0.0.1,%1\n"
                                 "  connector: serialdev,%3,%4,local\n"
                                 "  options:\n"
                                 "    kickolduser: true\n"
                                 "    chardelay: false\n")
                      .arg(port)
                      .arg(rfc2217 ? QStringLiteral("telnet(rfc2217),tcp") : QStringLiteral("tcp"),
                           fleet->devicePath(b.reader.com),
                           rfc2217 ? QStringLiteral("9600n81") : QLatin1String(RawServerLine));
        listening << port;
    }
    if (listening.isEmpty()) return true;
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("ser2net"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
    if (program.isEmpty()) {
        *error = QStringLiteral("ser2net is not installed (scripts/install-deps.sh)");
        return false;
    }
    serverConfig = workDir + QStringLiteral("/ser2net.yaml");
    QFile file(serverConfig);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write ") + serverConfig;
        return false;
    }
    file.close();
    server.start(program,
                 {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), serverConfig,
                  QStringLiteral("-P"), workDir + QStringLiteral("/ser2net.pid")});
    if (!server.waitForStarted(StartMs)) {
        *error = QStringLiteral("ser2net does not start: ") + server.errorString();
        return false;
    }
    const QDeadlineTimer deadline(StartMs);
    for (;;) {
        const bool all = std::all_of(listening.cbegin(), listening.cend(), Ser2Net::Listening);
        if (all) return true;
        if (server.state() != QProcess::Running || deadline.hasExpired()) {
            *error = QStringLiteral("ser2net does not listen: ") +
                     QString::fromLocal8Bit(server.readAll());
            return false;
        }
        QThread::msleep(PollMs);
    }
}

void SimBuilding::stop()
{
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        if (!server.waitForFinished(StopMs)) {
            server.kill();
            server.waitForFinished(StopMs);
        }
    }
    fleet->stop();
}

QString SimBuilding::portOf(int index) const
{
    const BuildingReader& b = planted.at(index);
    switch (b.reach) {
    case BuildingReader::Reach::Rfc2217:
        return QStringLiteral("rfc2217://127.0.0.1:%1").arg(tcpPorts.at(index));
    case BuildingReader::Reach::Raw:
    case BuildingReader::Reach::Refused:
        return QStringLiteral("socket://127.0.0.1:%1").arg(tcpPorts.at(index));
    case BuildingReader::Reach::Pty:
    case BuildingReader::Reach::NoDevice:
        break;
    }
    return QStringLiteral("COM%1").arg(b.reader.com);
}

bool SimBuilding::writeSite(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray text = "Place,Port,Serial,ID,Mode,Line\r\n";
    for (int i = 0; i < planted.size(); ++i) {
        const BuildingReader& b = planted.at(i);
        text += Quoted(b.place.toUtf8()) + ',' + portOf(i).toUtf8() + ',' + b.siteSerial + ',' +
                (b.siteId >= 0 ? QByteArray::number(b.siteId) : QByteArray()) + ',' +
                b.siteMode.toUtf8() + ',' +
                (b.siteLine >= 0 ? Quoted(LineTexts[b.siteLine]) : QByteArray()) + "\r\n";
    }
    return file.write(text) == text.size();
}

bool SimBuilding::writeLog(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray text = "time,port,serial,version,found_id,found_mode,found_line,set_id,set_mode,"
                      "set_line,result,note\n";
    for (int i = 0; i < planted.size(); ++i) {
        const BuildingReader& b = planted.at(i);
        if (!b.inLog) continue;
        const QByteArray id = QByteArray::number(b.reader.id).rightJustified(2, '0');
        const QByteArray line = Quoted(LineTexts[b.reader.line]);
        text += "2027-01-04T09:00:00+00:00," + portOf(i).toUtf8() + ',' + b.reader.serial +
                ",03.20-01,01,wiegand26," + line + ',' + id + ',' + ModeNameOf(b.reader.mode) +
                ',' + line + ",done,\n";
    }
    return file.write(text) == text.size();
}

bool SimBuilding::waitUntilServersIdle(int timeoutMs)
{
    if (server.state() != QProcess::Running) return true;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(server.processId());
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool holds = false;
        for (const QFileInfo& fd : QDir(fdDir).entryInfoList(QDir::Files | QDir::System)) {
            if (fd.symLinkTarget().startsWith(QLatin1String("/dev/pts/"))) holds = true;
        }
        if (!holds) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(PollMs);
    }
}

QList<QByteArray> SimBuilding::commandsHeard() const
{
    return fleet->commandsHeard();
}
