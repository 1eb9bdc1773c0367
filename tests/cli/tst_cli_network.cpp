// nxr300 run as a program against a reader behind a real ser2net: the
// simulated reader on a pty, ser2net in front of it on loopback
// (telnet(rfc2217) and raw tcp accepters), the tool reaching it by
// --port URL and by a ports-folder link to the URL.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "CommandSet.h"
#include "ProgramRun.h"
#include "ScopedConfigHome.h"
#include "Ser2Net.h"
#include "SimReader.h"

namespace
{

constexpr int ExitDone = 0;
constexpr int ExitNoReader = 1;
constexpr int ExitPortUnusable = 3;

constexpr int FinishMs = 30000;
constexpr int ReaderCom = 2;
constexpr int ReaderLine = 5; // 19200,e,8,1
constexpr int SlowLine = 2;   // 9600,n,8,1
constexpr int LinkedCom = 5;
// ser2net lets go of the pty a moment after its client leaves, and puts the
// pty's old line back then: the next client waits for that.
constexpr int DeviceReleaseMs = 5000;
// A run whose server was stopped ends within this (a few polls' time; the
// bound is loose on the machine's side).
constexpr int LostWithinMs = 10000;
constexpr int CardEveryMs = 200;

using Run = ProgramRun;

QString LineText(int index)
{
    return QString::fromLatin1(BaudRateList[index]);
}

} // namespace

class TestCliNetwork : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void commandsThroughRfc2217_data();
    void commandsThroughRfc2217();
    void setLineReachesTheReader();
    void socketInfo();
    void socketInfoLineAsGiven();
    void socketSetLineWarns();
    void serverStoppedDuringReadCards();
    void unusableServer_data();
    void unusableServer();
    void portsFolderLinkToUrl();
    void portsListsNetworkPorts();
    void badUrlToldAlike_data();
    void badUrlToldAlike();

  private:
    Run run(const QStringList& args);
    bool startRun(QProcess& p, const QStringList& args);
    static Run finish(QProcess& p);

    std::unique_ptr<QTemporaryDir> simFolder;
    std::unique_ptr<ScopedConfigHome> config;
    std::unique_ptr<SimReader> sim;
    std::unique_ptr<Ser2Net> server;
    QProcessEnvironment env;
};

void TestCliNetwork::init()
{
    simFolder = std::make_unique<QTemporaryDir>();
    config = std::make_unique<ScopedConfigHome>();
    config->makePortsDir();
    SimOptions options;
    options.portsDir = simFolder->filePath(QStringLiteral("ports"));
    options.com = ReaderCom;
    options.line = ReaderLine;
    options.id = 7;
    options.serial = "87654321";
    options.cardEveryMs = CardEveryMs;
    sim = std::make_unique<SimReader>(options);
    QString error;
    QVERIFY2(sim->start(&error), qPrintable(QStringLiteral("the simulator does not run: ") + error));
    server = std::make_unique<Ser2Net>(sim->devicePath(ReaderCom), QStringLiteral("19200n81"));
    QVERIFY2(server->start(&error), qPrintable(error));

    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config->path());
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
}

void TestCliNetwork::cleanup()
{
    server.reset();
    sim.reset();
    config.reset();
    simFolder.reset();
}

bool TestCliNetwork::startRun(QProcess& p, const QStringList& args)
{
    // The last client's line must not be put back over this one's.
    if (!server->waitUntilDeviceClosed(DeviceReleaseMs)) return false;
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(NXR300_PROGRAM));
    p.setArguments(args);
    p.start();
    return p.waitForStarted();
}

Run TestCliNetwork::finish(QProcess& p)
{
    return FinishProgram(p, FinishMs);
}

Run TestCliNetwork::run(const QStringList& args)
{
    QProcess p;
    if (!startRun(p, args)) return Run();
    return finish(p);
}

void TestCliNetwork::commandsThroughRfc2217_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result"); // result, or end for a card run
    QTest::addColumn<QByteArray>("lastCommand");
    QTest::newRow("info") << QStringList{QStringLiteral("info")} << QStringLiteral("found")
                          << QByteArray("A00A");
    QTest::newRow("scan") << QStringList{QStringLiteral("scan")} << QStringLiteral("found")
                          << QByteArray("A00A");
    QTest::newRow("set-id") << QStringList{QStringLiteral("set-id"), QStringLiteral("12")}
                            << QStringLiteral("done") << QByteArray();
    QTest::newRow("set-mode") << QStringList{QStringLiteral("set-mode"), QStringLiteral("rs485-32")}
                              << QStringLiteral("done") << QByteArray();
    QTest::newRow("factory") << QStringList{QStringLiteral("factory")} << QStringLiteral("done")
                             << QByteArray();
    QTest::newRow("read-cards")
        << QStringList{QStringLiteral("read-cards"), QStringLiteral("--count"), QStringLiteral("2")}
        << QStringLiteral("count") << CmdReadCard;
}

void TestCliNetwork::commandsThroughRfc2217()
{
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    QFETCH(QByteArray, lastCommand);
    const QString url = server->rfc2217Url();
    const Run r = run(QStringList{QStringLiteral("--port"), url, QStringLiteral("--line"),
                                  LineText(ReaderLine), QStringLiteral("--json")} +
                      args);
    QVERIFY2(!r.crashed, qPrintable(r.err));
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err + r.out + server->output()));
    const QJsonObject json = r.lastJsonLine();
    const QString key = args.first() == QLatin1String("read-cards") ? QStringLiteral("end")
                                                                     : QStringLiteral("result");
    QCOMPARE(json.value(key).toString(), result);
    QCOMPARE(json.value(QStringLiteral("port")).toString(), url);
    QVERIFY(!sim->receivedCommands().isEmpty());
    if (!lastCommand.isEmpty()) QCOMPARE(sim->receivedCommands().last(), lastCommand);
    // Every frame reached the reader whole, at the line the tool set.
    for (const SimReceived& got : sim->received()) {
        QVERIFY(got.checksumOk);
        QCOMPARE(got.baud, 19200);
    }
    if (args.first() == QLatin1String("set-id")) QCOMPARE(sim->id(), 12);
    if (args.first() == QLatin1String("read-cards"))
        QCOMPARE(r.out.count(QStringLiteral("\"hex\"")), 2);
}

// The new line travels through ser2net to the pty: afterwards the reader
// answers at 9600 only, and the tool reaches it there.
void TestCliNetwork::setLineReachesTheReader()
{
    const QString url = server->rfc2217Url();
    const QStringList at19200{QStringLiteral("--port"), url, QStringLiteral("--line"),
                              LineText(ReaderLine)};
    const QStringList at9600{QStringLiteral("--port"), url, QStringLiteral("--line"),
                             LineText(SlowLine)};
    Run r = run(at19200 + QStringList{QStringLiteral("set-line"), LineText(SlowLine)});
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err));
    QCOMPARE(sim->line(), SlowLine);
    // No warning about the server's line: rfc2217 carried it.
    QVERIFY2(!r.err.contains(QStringLiteral("socket://")), qPrintable(r.err));

    r = run(at19200 + QStringList{QStringLiteral("info")});
    QCOMPARE(r.exitCode, ExitNoReader);
    r = run(at9600 + QStringList{QStringLiteral("info"), QStringLiteral("--json")});
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err));
    QCOMPARE(r.lastJsonLine().value(QStringLiteral("serial")).toString(), QStringLiteral("87654321"));
    QCOMPARE(sim->received().last().baud, 9600);
}

void TestCliNetwork::socketInfo()
{
    const Run r = run({QStringLiteral("--port"), server->socketUrl(), QStringLiteral("--line"),
                       LineText(ReaderLine), QStringLiteral("info"), QStringLiteral("--json")});
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err + server->output()));
    const QJsonObject json = r.lastJsonLine();
    QCOMPARE(json.value(QStringLiteral("result")).toString(), QStringLiteral("found"));
    QCOMPARE(json.value(QStringLiteral("id")).toInt(), 7);
    QCOMPARE(json.value(QStringLiteral("device")).toString(), server->socketUrl());
}

// Over raw TCP the server's line decides whatever --line says: the reader
// (at the server's 19200) answers a tool that opened at 9600, and the tool
// prints 9600 as what was given, not as the reader's line, and warns.
void TestCliNetwork::socketInfoLineAsGiven()
{
    const QStringList args{QStringLiteral("--port"), server->socketUrl(), QStringLiteral("--line"),
                           LineText(SlowLine), QStringLiteral("info")};
    const Run text = run(args);
    QVERIFY2(text.exitCode == ExitDone, qPrintable(text.err + server->output()));
    QVERIFY2(text.out.contains(QStringLiteral("BaudRate : 9600,n,8,1 (as given; the serial "
                                              "server's own line setting decides)")),
             qPrintable(text.out));
    QVERIFY2(text.err.contains(QStringLiteral("the serial server's own line setting decides, so "
                                              "9600,n,8,1 is only the line setting given")),
             qPrintable(text.err));

    const Run json = run(args + QStringList{QStringLiteral("--json")});
    QVERIFY2(json.exitCode == ExitDone, qPrintable(json.err));
    QCOMPARE(json.lastJsonLine().value(QStringLiteral("lineSetting")).toString(),
             LineText(SlowLine));
    QCOMPARE(json.lastJsonLine().value(QStringLiteral("lineCarried")), QJsonValue(false));

    const Run carried =
        run({QStringLiteral("--port"), server->rfc2217Url(), QStringLiteral("--line"),
             LineText(ReaderLine), QStringLiteral("info"), QStringLiteral("--json")});
    QVERIFY2(carried.exitCode == ExitDone, qPrintable(carried.err));
    QCOMPARE(carried.lastJsonLine().value(QStringLiteral("lineCarried")), QJsonValue(true));
    QVERIFY2(!carried.err.contains(QStringLiteral("as given")), qPrintable(carried.err));
}

// Over raw TCP the reader changes its line and the server does not: the
// tool says so, and the setting itself succeeds as on any port.
void TestCliNetwork::socketSetLineWarns()
{
    const Run r = run({QStringLiteral("--port"), server->socketUrl(), QStringLiteral("--line"),
                       LineText(ReaderLine), QStringLiteral("set-line"), LineText(SlowLine)});
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err));
    QCOMPARE(sim->line(), SlowLine);
    QVERIFY2(r.err.contains(QStringLiteral("server's own line")), qPrintable(r.err));
    QVERIFY2(r.err.contains(LineText(SlowLine)), qPrintable(r.err));
    // --line cannot reach the reader here: no hint names it, and nothing
    // claims a stored setting that was never stored.
    QVERIFY2(!r.err.contains(QStringLiteral("give --")), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("settings file")), qPrintable(r.err));
}

// ser2net ends while cards are read: the connection drops, and the run ends
// at once as a port that vanished, however many missed polls it would ride out.
void TestCliNetwork::serverStoppedDuringReadCards()
{
    QProcess p;
    QVERIFY(startRun(p, {QStringLiteral("--port"), server->rfc2217Url(), QStringLiteral("--line"),
                         LineText(ReaderLine), QStringLiteral("read-cards"),
                         QStringLiteral("--json"), QStringLiteral("--lost-after"),
                         QStringLiteral("1000")}));
    // Cards come: the run is under way.
    QElapsedTimer waited;
    waited.start();
    while (!p.canReadLine() && waited.elapsed() < FinishMs)
        p.waitForReadyRead(100);
    QVERIFY2(p.canReadLine(), qPrintable(QString::fromUtf8(p.readAllStandardError())));
    QElapsedTimer clock;
    clock.start();
    server->kill();
    QVERIFY(p.waitForFinished(FinishMs));
    QVERIFY2(clock.elapsed() < LostWithinMs, qPrintable(QString::number(clock.elapsed())));
    Run r;
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, ExitNoReader);
    const QJsonObject end = r.lastJsonLine();
    QCOMPARE(end.value(QStringLiteral("end")).toString(), QStringLiteral("reader-lost"));
    QCOMPARE(end.value(QStringLiteral("portGone")).toBool(), true);
    // One true thing: the connection dropped, not that the reader stopped.
    QVERIFY2(!r.err.contains(QStringLiteral("polls")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("connection to the serial server dropped")),
             qPrintable(r.err));
}

// A network port that cannot be used: the open-failure exit code, the
// reason's name for scripts, the reason and advice in words, nothing sent.
void TestCliNetwork::unusableServer_data()
{
    QTest::addColumn<QString>("url"); // %1: a loopback port nobody listens on, %2: ser2net's raw port
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("words");
    QTest::newRow("rfc2217 nobody listening")
        << QStringLiteral("rfc2217://127.0.0.1:%1") << QStringLiteral("refused")
        << QStringLiteral("ser2net");
    QTest::newRow("socket nobody listening")
        << QStringLiteral("socket://127.0.0.1:%1") << QStringLiteral("refused")
        << QStringLiteral("ser2net");
    QTest::newRow("raw server is no rfc2217 server")
        << QStringLiteral("rfc2217://127.0.0.1:%2") << QStringLiteral("not-rfc2217")
        << QStringLiteral("socket://");
    QTest::newRow("no port number") << QStringLiteral("rfc2217://127.0.0.1")
                                    << QStringLiteral("bad-url") << QStringLiteral("host:port");
}

void TestCliNetwork::unusableServer()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    QFETCH(QString, words);
    if (url.contains(QLatin1String("%1"))) url = url.arg(Ser2Net::FreeLoopbackPort());
    if (url.contains(QLatin1String("%2"))) url = url.replace(QLatin1String("%2"), QString::number(server->rawPort()));
    const Run r = run({QStringLiteral("--port"), url, QStringLiteral("info"), QStringLiteral("--json")});
    QVERIFY(!r.crashed);
    QVERIFY2(r.exitCode == ExitPortUnusable, qPrintable(r.err));
    const QJsonObject json = r.lastJsonLine();
    QCOMPARE(json.value(QStringLiteral("result")).toString(), QStringLiteral("port-unusable"));
    QCOMPARE(json.value(QStringLiteral("reason")).toString(), reason);
    QCOMPARE(json.value(QStringLiteral("port")).toString(), url);
    QVERIFY2(r.err.contains(words), qPrintable(r.err));
    QVERIFY(!json.value(QStringLiteral("advice")).toString().isEmpty());
    QVERIFY(sim->receivedCommands().isEmpty());
}

// ln -s rfc2217://127.0.0.1:PORT COM5: COM5 is that network port, for --port
// COM5 and for a scan that walks the ports folder.
void TestCliNetwork::portsFolderLinkToUrl()
{
    const QString link = config->portsDir() + QStringLiteral("/COM%1").arg(LinkedCom);
    QVERIFY(QFile::link(server->rfc2217Url(), link));
    Run r = run({QStringLiteral("--port"), QStringLiteral("COM%1").arg(LinkedCom),
                 QStringLiteral("--line"), LineText(ReaderLine), QStringLiteral("info"),
                 QStringLiteral("--json")});
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err + server->output()));
    QCOMPARE(r.lastJsonLine().value(QStringLiteral("commNo")).toInt(), LinkedCom);
    QCOMPARE(r.lastJsonLine().value(QStringLiteral("device")).toString(), server->rfc2217Url());

    r = run({QStringLiteral("scan"), QStringLiteral("--json")});
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err));
    QCOMPARE(r.lastJsonLine().value(QStringLiteral("commNo")).toInt(), LinkedCom);
    QFile settings(config->settingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(settings.readAll()).object().value(QStringLiteral("ScanCommNo")).toInt(),
             LinkedCom);
}

// nxr300 ports lists the links to URLs as network ports and asks each server
// whether it answers, sending the reader nothing.
void TestCliNetwork::portsListsNetworkPorts()
{
    struct Linked {
        int commNo;
        QString url;
        QString kind;
        QString state;
    };
    const QList<Linked> links{
        {5, server->rfc2217Url(), QStringLiteral("rfc2217"), QStringLiteral("free")},
        {6, server->socketUrl(), QStringLiteral("socket"), QStringLiteral("free")},
        {7, QStringLiteral("rfc2217://127.0.0.1:%1").arg(Ser2Net::FreeLoopbackPort()),
         QStringLiteral("rfc2217"), QStringLiteral("refused")},
        {8, QStringLiteral("rfc2217://127.0.0.1:%1").arg(server->rawPort()),
         QStringLiteral("rfc2217"), QStringLiteral("not-rfc2217")},
    };
    for (const Linked& l : links)
        QVERIFY(QFile::link(l.url, config->portsDir() + QStringLiteral("/COM%1").arg(l.commNo)));

    const Run r = run({QStringLiteral("ports"), QStringLiteral("--json")});
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err));
    const QJsonArray ports = r.lastJsonLine().value(QStringLiteral("ports")).toArray();
    QCOMPARE(ports.size(), links.size());
    for (int i = 0; i < links.size(); ++i) {
        const QJsonObject p = ports.at(i).toObject();
        const Linked& l = links.at(i);
        QCOMPARE(p.value(QStringLiteral("commNo")).toInt(), l.commNo);
        QCOMPARE(p.value(QStringLiteral("device")).toString(), l.url);
        QCOMPARE(p.value(QStringLiteral("network")).toString(), l.kind);
        QCOMPARE(p.value(QStringLiteral("state")).toString(), l.state);
        QCOMPARE(p.value(QStringLiteral("advice")).toString().isEmpty(), l.state == QLatin1String("free"));
    }
    QVERIFY(sim->receivedCommands().isEmpty());

    const Run table = run({QStringLiteral("ports")});
    QVERIFY2(table.exitCode == ExitDone, qPrintable(table.err));
    QVERIFY2(table.out.contains(QStringLiteral("server answers")), qPrintable(table.out));
    QVERIFY2(table.out.contains(QStringLiteral("serial server, RFC 2217")), qPrintable(table.out));
    QVERIFY2(table.out.contains(QStringLiteral("Connection refused")), qPrintable(table.out));
}

// A URL the tool cannot read is told the same way as a ports-folder link
// (nxr300 ports) and as --port: a bad URL, why, and how to write one; never
// a missing device, never a server not reached.
void TestCliNetwork::badUrlToldAlike_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("why");
    QTest::newRow("telnet scheme")
        << QStringLiteral("telnet://127.0.0.1:4001")
        << QStringLiteral("telnet:// is not a network port this tool speaks");
    QTest::newRow("slash after the port") << QStringLiteral("rfc2217://127.0.0.1:4001/")
                                          << QStringLiteral("nothing may follow the port number");
}

void TestCliNetwork::badUrlToldAlike()
{
    QFETCH(QString, url);
    QFETCH(QString, why);
    QVERIFY(QFile::link(url, config->portsDir() + QStringLiteral("/COM%1").arg(LinkedCom)));
    const Run listed = run({QStringLiteral("ports"), QStringLiteral("--json")});
    QVERIFY2(listed.exitCode == ExitDone, qPrintable(listed.err));
    const QJsonObject port =
        listed.lastJsonLine().value(QStringLiteral("ports")).toArray().at(0).toObject();
    QCOMPARE(port.value(QStringLiteral("state")).toString(), QStringLiteral("bad-url"));
    const QString stateText = port.value(QStringLiteral("stateText")).toString();
    QVERIFY2(stateText.startsWith(QStringLiteral("not a network port's URL: ")) &&
                 stateText.contains(why),
             qPrintable(stateText));

    for (const QString& given : {url, QStringLiteral("COM%1").arg(LinkedCom)}) {
        const Run r = run(
            {QStringLiteral("--port"), given, QStringLiteral("info"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, ExitPortUnusable);
        const QJsonObject json = r.lastJsonLine();
        QCOMPARE(json.value(QStringLiteral("reason")).toString(), QStringLiteral("bad-url"));
        QCOMPARE(json.value(QStringLiteral("message")).toString(), stateText);
        QCOMPARE(json.value(QStringLiteral("advice")).toString(),
                 port.value(QStringLiteral("advice")).toString());
        QVERIFY2(!r.err.contains(QStringLiteral("not reached")), qPrintable(r.err));
    }
    QVERIFY(sim->receivedCommands().isEmpty());
}

QTEST_GUILESS_MAIN(TestCliNetwork)
#include "tst_cli_network.moc"
