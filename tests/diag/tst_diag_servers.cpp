// The ports list with serial servers that do not answer, through both
// programs: the servers are asked at once, so the list waits one time-out
// however many there are, and a terminal sees the count of answers grow.
// Every server here is a socket on loopback.
#include "ConfigExitCodes.h"
#include "ExitCodes.h"
#include "NetPort.h"
#include "ProgramRun.h"
#include "PtyPair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int FinishMs = 60000;
constexpr int DeadServers = 3;
// How long a connection that completes takes on loopback, at most, while
// the queue is filled.
constexpr int ConnectMs = 100;
// The most connections a queue of one takes before it drops the next.
constexpr int MaxFillers = 8;
// What the progress line still has to say once the program has ended.
constexpr int ProgressReadMs = 500;
// A listing may start this much before its first server is asked.
constexpr int StartSlackMs = 50;

// A loopback port where nothing ever answers: with a full queue, the
// listener drops every new connection's SYN, so connecting never completes;
// with an open queue, the kernel completes the connection and nobody ever
// reads or writes on it.
class DeadServer
{
  public:
    explicit DeadServer(bool queueFull)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, queueFull ? 0 : SOMAXCONN) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        if (queueFull) {
            for (int i = 0; i < MaxFillers; ++i) {
                const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
                fillers << s;
                pollfd p{s, POLLOUT, 0};
                if (::poll(&p, 1, ConnectMs) == 0) break;
            }
        }
        port = ntohs(a.sin_port);
    }
    ~DeadServer()
    {
        for (const int s : fillers)
            ::close(s);
        if (listener >= 0) ::close(listener);
    }
    DeadServer(const DeadServer&) = delete;
    DeadServer& operator=(const DeadServer&) = delete;

    quint16 port = 0;

  private:
    int listener = -1;
    QList<int> fillers;
};

// A listing run, and how long it took.
struct Run : ProgramRun {
    qint64 ms = 0;
};

// Runs program with args on the settings folder home, its standard error on
// errFile when one is given.
Run RunListing(const QString& program, const QStringList& args, const QString& home,
               const QString& errFile = QString())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    p.setProcessEnvironment(env);
    if (!errFile.isEmpty()) p.setStandardErrorFile(errFile);
    Run r;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    static_cast<ProgramRun&>(r) = FinishProgram(p, FinishMs);
    r.ms = t.elapsed();
    return r;
}

// The exit of a listing that printed its list.
int ListedExit(const QString& program)
{
    return program == QLatin1String("nxr300") ? ExitDone : ConfigExitOk;
}

QString Program(const QString& name)
{
    return name == QLatin1String("nxr300") ? QStringLiteral(NXR300_PROGRAM)
                                           : QStringLiteral(NXR_CONFIG_PROGRAM);
}

QStringList ListingArgs(const QString& program, bool json)
{
    QStringList args{program == QLatin1String("nxr300") ? QStringLiteral("ports")
                                                        : QStringLiteral("--ports")};
    if (json) args << QStringLiteral("--json");
    return args;
}

} // namespace

class TestDiagServers : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void deadServersTakeOneWait_data();
    void deadServersTakeOneWait();
    void progressOnTerminal_data();
    void progressOnTerminal();

  private:
    // Links COM1.. of the ports folder to the servers as scheme://127.0.0.1:port.
    void linkServers(const QString& scheme);

    std::unique_ptr<QTemporaryDir> home;
    std::vector<std::unique_ptr<DeadServer>> servers;
};

void TestDiagServers::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    QVERIFY(QDir().mkpath(home->filePath(QStringLiteral("VELTA/ports"))));
    servers.clear();
}

void TestDiagServers::linkServers(const QString& scheme)
{
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const QString url = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(servers[i]->port);
        const QString link = home->filePath(QStringLiteral("VELTA/ports/COM%1").arg(i + 1));
        QVERIFY(QFile::link(url, link));
    }
}

void TestDiagServers::deadServersTakeOneWait_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("queueFull");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("state"); // of every port, in the JSON
    for (const char* program : {"nxr300", "nxr300-config"}) {
        QTest::addRow("%s, connections never complete", program) << program << true << "socket"
                                                                 << "timed-out";
        QTest::addRow("%s, RFC 2217 never taken up", program) << program << false << "rfc2217"
                                                              << "not-rfc2217";
    }
}

// Each server is given the whole time-out; asked one after the other, three
// would take three. The bound is sharp on the side the code decides: at
// least one time-out, fewer than two.
void TestDiagServers::deadServersTakeOneWait()
{
    QFETCH(QString, program);
    QFETCH(bool, queueFull);
    QFETCH(QString, scheme);
    QFETCH(QString, state);
    for (int i = 0; i < DeadServers; ++i) {
        servers.push_back(std::make_unique<DeadServer>(queueFull));
        QVERIFY(servers.back()->port != 0);
    }
    linkServers(scheme);

    const Run r = RunListing(Program(program), ListingArgs(program, true), home->path());
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, ListedExit(program));
    const QJsonArray ports = r.json().value(QStringLiteral("ports")).toArray();
    QCOMPARE(ports.size(), DeadServers);
    for (int i = 0; i < DeadServers; ++i) {
        const QJsonObject port = ports.at(i).toObject();
        QCOMPARE(port.value(QStringLiteral("port")).toString(), QStringLiteral("COM%1").arg(i + 1));
        QCOMPARE(port.value(QStringLiteral("state")).toString(), state);
    }
    QVERIFY2(r.ms >= NetPort::DefaultOpenTimeoutMs - StartSlackMs,
             qPrintable(QString::number(r.ms)));
    QVERIFY2(r.ms < 2 * NetPort::DefaultOpenTimeoutMs, qPrintable(QString::number(r.ms)));
}

void TestDiagServers::progressOnTerminal_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("json");
    QTest::newRow("nxr300 ports") << "nxr300" << false;
    QTest::newRow("nxr300 ports --json") << "nxr300" << true;
    QTest::newRow("nxr300-config --ports") << "nxr300-config" << false;
    QTest::newRow("nxr300-config --ports --json") << "nxr300-config" << true;
}

// On a terminal the count of servers that answered grows while the list
// waits, and the line is cleared before the list; elsewhere (a file, a pipe)
// nothing but the list is written.
void TestDiagServers::progressOnTerminal()
{
    QFETCH(QString, program);
    QFETCH(bool, json);
    for (int i = 0; i < DeadServers; ++i) {
        servers.push_back(std::make_unique<DeadServer>(false));
        QVERIFY(servers.back()->port != 0);
    }
    linkServers(QStringLiteral("rfc2217"));

    PtyPair terminal;
    QVERIFY(terminal.isOpen());
    QVERIFY(terminal.makeRaw(true));
    const Run onTerminal = RunListing(Program(program), ListingArgs(program, json), home->path(),
                                      terminal.slavePath());
    QVERIFY(!onTerminal.crashed);
    QCOMPARE(onTerminal.exitCode, ListedExit(program));
    const QByteArray shown = terminal.readFor(ProgressReadMs);
    const QByteArray first = "Network ports checked: 0 of 3";
    const QByteArray last = "Network ports checked: 3 of 3";
    QVERIFY2(shown.contains(first) && shown.contains(last), shown.constData());
    QVERIFY(shown.indexOf(first) < shown.indexOf(last));
    QVERIFY2(shown.endsWith("\r\033[K"), shown.constData());
    QVERIFY(onTerminal.out.contains(QLatin1String("COM3")));

    const Run piped = RunListing(Program(program), ListingArgs(program, json), home->path());
    QVERIFY(!piped.crashed);
    QCOMPARE(piped.exitCode, ListedExit(program));
    QCOMPARE(piped.err, QString());
    QCOMPARE(piped.out.size(), onTerminal.out.size());
}

QTEST_GUILESS_MAIN(TestDiagServers)
#include "tst_diag_servers.moc"
