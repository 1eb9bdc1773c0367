// nxr300 run as a program when the line fails under it: the simulated
// reader's pseudo-terminal goes away in the middle of an operation (its
// master closed), or the driver refuses the line setting (a preloaded
// tcsetattr that refuses one speed, on the same real pty). The failure keeps
// its outcome and exit code and its "Reader Not Find"-style line, and is named
// beside them on standard error and in the JSON.
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "CommandSet.h"
#include "ProgramRun.h"
#include "SimReaderCase.h"

namespace
{

constexpr int ExitNoReader = 1;
constexpr int FinishMs = 30000;
constexpr int ReaderCom = 3;
constexpr int EmptyCom = 4;
constexpr int NoFault = -1;
// The pty is at 38400 before the tool sets a line; the reader at 19200 does
// not hear it there.
constexpr int ReaderBaud = 19200;

QString ReaderLine()
{
    return QString::fromLatin1(BaudRateList[DefaultLineSetting]);
}

} // namespace

class TestCliLinkFaults : public QObject
{
    Q_OBJECT

  private slots:
    void failureNamed_data();
    void failureNamed();
};

void TestCliLinkFaults::failureNamed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("com");         // the port the command talks to
    QTest::addColumn<int>("unplugAfter"); // frames answered before the pty goes; NoFault: it stays
    QTest::addColumn<bool>("refuse");     // the driver refuses the reader's speed
    QTest::addColumn<QString>("result");  // the JSON's "result" or "end"
    QTest::addColumn<QString>("outcome"); // the line told as before
    QTest::addColumn<QString>("failure"); // linkFailure; empty: none, and no words of one

    const QString vanished = QStringLiteral("port-vanished");
    const QString refused = QStringLiteral("line-refused");
    const QStringList setId{QStringLiteral("set-id"), QStringLiteral("5")};
    const QStringList info{QStringLiteral("info")};
    const QStringList factory{QStringLiteral("factory")};
    const QStringList cards{QStringLiteral("read-cards")};
    const QStringList scan{QStringLiteral("scan")};

    // The pty goes at the set command, after an answered "A00B".
    QTest::newRow("set-id, port vanished") << setId << ReaderCom << 1 << false
                                           << "not-answered" << "Set Reader ID Error" << vanished;
    QTest::newRow("factory, port vanished")
        << factory << ReaderCom << 1 << false << "not-answered" << "Set Default Wiegand 26 Error"
        << vanished;
    // Found, then gone before its version.
    QTest::newRow("info, port vanished") << info << ReaderCom << 1 << false << "incomplete"
                                         << "Get Reader Info Error" << vanished;
    QTest::newRow("scan, port vanished at the first frame")
        << scan << ReaderCom << 0 << false << "not-found" << "Reader Not Find" << vanished;
    QTest::newRow("read-cards, port vanished after two polls")
        << cards << ReaderCom << 2 << false << "reader-lost" << "Reader Not Find" << vanished;

    QTest::newRow("set-id, line refused") << setId << ReaderCom << NoFault << true
                                          << "not-answered" << "Set Reader ID Error" << refused;
    QTest::newRow("info, line refused")
        << info << ReaderCom << NoFault << true << "not-found" << "Reader Not Find" << refused;
    QTest::newRow("scan, line refused")
        << scan << ReaderCom << NoFault << true << "not-found" << "Reader Not Find" << refused;
    QTest::newRow("read-cards, line refused")
        << cards << ReaderCom << NoFault << true << "no-reader" << "Reader Not Find" << refused;

    // A port where simply nothing answers is no failure of the line.
    QTest::newRow("set-id, nobody there") << setId << EmptyCom << NoFault << false
                                          << "not-answered" << "Set Reader ID Error" << QString();
    QTest::newRow("scan, nobody there")
        << scan << EmptyCom << NoFault << false << "not-found" << "Reader Not Find" << QString();
}

void TestCliLinkFaults::failureNamed()
{
    QFETCH(QStringList, args);
    QFETCH(int, com);
    QFETCH(int, unplugAfter);
    QFETCH(bool, refuse);
    QFETCH(QString, result);
    QFETCH(QString, outcome);
    QFETCH(QString, failure);

    SimReaderCase c;
    SimOptions o;
    o.com = ReaderCom;
    o.emptyPorts = {EmptyCom};
    if (unplugAfter != NoFault) o.faults << Fault("unplug", QByteArray(), -1, unplugAfter);
    QVERIFY(c.startReader(o));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), c.config.path());
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    if (refuse) {
        const QString runtime = QStringLiteral(NXR_SANITIZER_RUNTIME);
        env.insert(QStringLiteral("LD_PRELOAD"),
                   (runtime.isEmpty() ? QString() : runtime + QLatin1Char(':')) +
                       QStringLiteral(NXR_LINE_REFUSER));
        env.insert(QStringLiteral("NXR_REFUSE_BAUD"), QString::number(ReaderBaud));
    }
    const QString port = QStringLiteral("COM%1").arg(com);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(NXR300_PROGRAM));
    p.setArguments(QStringList{QStringLiteral("--port"), port, QStringLiteral("--line"),
                               ReaderLine(), QStringLiteral("--json")} +
                   args);
    p.start();
    const ProgramRun r = FinishProgram(p, FinishMs);
    QVERIFY2(!r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, ExitNoReader);

    // What was said before is said as before.
    QVERIFY2(r.errLines().contains(QStringLiteral("nxr300: ") + outcome) ||
                 r.err.contains(outcome),
             qPrintable(r.err));
    const QJsonObject json = r.lastJsonLine();
    const QString end = json.contains(QStringLiteral("end"))
                            ? json.value(QStringLiteral("end")).toString()
                            : json.value(QStringLiteral("result")).toString();
    QCOMPARE(end, result);

    const QString vanishedWords = port + QStringLiteral(": the port vanished");
    const QString refusedWords =
        port + QStringLiteral(": the driver refused ") + ReaderLine();
    QCOMPARE(json.value(QStringLiteral("linkFailure")).toString(), failure);
    if (failure.isEmpty()) {
        QVERIFY2(!r.err.contains(QStringLiteral("vanished")) &&
                     !r.err.contains(QStringLiteral("refused")),
                 qPrintable(r.err));
        QVERIFY(!json.contains(QStringLiteral("refusedLine")));
    } else if (failure == QLatin1String("port-vanished")) {
        QVERIFY2(r.err.contains(vanishedWords), qPrintable(r.err));
        QVERIFY(!json.contains(QStringLiteral("refusedLine")));
    } else {
        QVERIFY2(r.err.contains(refusedWords), qPrintable(r.err));
        QCOMPARE(json.value(QStringLiteral("refusedLine")).toString(), ReaderLine());
    }
}

QTEST_GUILESS_MAIN(TestCliLinkFaults)
#include "tst_cli_linkfaults.moc"
