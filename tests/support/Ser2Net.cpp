#include "Ser2Net.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <sys/prctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// ser2net starts in a few milliseconds; a busy machine may take a while.
constexpr int StartLimitMs = 10000;
constexpr int StopLimitMs = 5000;
constexpr int ListenPollMs = 10;
constexpr int TcpListenState = 0x0A; // st column of /proc/net/tcp
} // namespace

Ser2Net::Ser2Net(const QString& deviceIn, const QString& rawLineIn)
    : device(deviceIn), rawLine(rawLineIn)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies takes its server with it: no ser2net is left listening.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

Ser2Net::~Ser2Net()
{
    stop();
}

uint16_t Ser2Net::FreeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool Ser2Net::Listening(uint16_t port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray want = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 3 && cols.at(1) == want && cols.at(3).toInt(nullptr, 16) == TcpListenState)
            return true;
    }
    return false;
}

QString Ser2Net::rfc2217Url() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnetPort);
}

QString Ser2Net::socketUrl() const
{
    return QStringLiteral("socket://127.0.0.1:%1").arg(tcpPort);
}

bool Ser2Net::start(QString* error)
{
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
    if (program.isEmpty()) return fail(QStringLiteral("ser2net is not installed (scripts/install-deps.sh)"));
    if (!dir.isValid()) return fail(QStringLiteral("no temporary folder"));
    telnetPort = FreeLoopbackPort();
    tcpPort = FreeLoopbackPort();
    while (tcpPort == telnetPort && telnetPort != 0) tcpPort = FreeLoopbackPort();
    if (telnetPort == 0 || tcpPort == 0) return fail(QStringLiteral("no free loopback port"));

    // ser2net 4 names the serial side with a gensio string: serialdev, the
    // device, its line, and "local" (no modem lines: a pty has none).
    config = QStringLiteral(
                 "connection: &rfc2217\n"
                 "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                 "  connector: serialdev,%3,9600n81,local\n"
                 "  options:\n"
                 "    kickolduser: true\n"
                 "    chardelay: false\n"
                 "connection: &raw\n"
                 "  accepter: tcp,127.0.0.1,%2\n"
                 "  connector: serialdev,%3,%4,local\n"
                 "  options:\n"
                 "    kickolduser: true\n"
                 "    chardelay: false\n")
                 .arg(telnetPort)
                 .arg(tcpPort)
                 .arg(device, rawLine);
    const QString configPath = dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) != config.toUtf8().size())
        return fail(QStringLiteral("cannot write ") + configPath);
    file.close();

    // -n: stay in the foreground; -u: no UUCP lock files, which a killed
    // server would leave behind; -P: a pid file of its own, not the system's.
    process.start(program, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), configPath,
                            QStringLiteral("-P"), dir.filePath(QStringLiteral("ser2net.pid"))});
    if (!process.waitForStarted(StartLimitMs)) return fail(QStringLiteral("ser2net does not start: ") + process.errorString());
    QElapsedTimer t;
    t.start();
    while (!(Listening(telnetPort) && Listening(tcpPort))) {
        if (process.state() != QProcess::Running)
            return fail(QStringLiteral("ser2net ended: ") + output());
        if (t.elapsed() > StartLimitMs)
            return fail(QStringLiteral("ser2net does not listen: ") + output());
        QThread::msleep(ListenPollMs);
    }
    return true;
}

bool Ser2Net::waitUntilDeviceClosed(int timeoutMs)
{
    const QString canonical = QFileInfo(device).canonicalFilePath();
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(process.processId());
    QElapsedTimer t;
    t.start();
    for (;;) {
        bool holds = false;
        if (process.state() == QProcess::Running) {
            for (const QFileInfo& fd : QDir(fdDir).entryInfoList(QDir::Files | QDir::System))
                if (fd.symLinkTarget() == canonical) holds = true;
        }
        if (!holds) return true;
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(ListenPollMs);
    }
}

void Ser2Net::stop()
{
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(StopLimitMs)) {
        process.kill();
        process.waitForFinished(StopLimitMs);
    }
}

void Ser2Net::kill()
{
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(StopLimitMs);
}

bool Ser2Net::isRunning() const
{
    return process.state() == QProcess::Running;
}

QString Ser2Net::output()
{
    log += QString::fromLocal8Bit(process.readAll());
    return log;
}
