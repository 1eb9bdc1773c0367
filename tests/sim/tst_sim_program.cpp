// The nxr300-sim program: its command line, its links, standard input and signals.
#include "ToolLine.h"

#include <QFileInfo>
#include <QProcess>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

class TestSimProgram : public QObject
{
    Q_OBJECT

  private slots:
    void helpListsOptionsAndFaults();
    void badOptions_data();
    void badOptions();
    void runsUntilSignal_data();
    void runsUntilSignal();
    void faultFromCommandLine();
    void faultTypedOnStandardInput();
    void defaultFolderRemoved_data();
    void defaultFolderRemoved();

  private:
    QTemporaryDir dir;
};

void TestSimProgram::helpListsOptionsAndFaults()
{
    QProcess p;
    p.start(QStringLiteral(NXR_SIM_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(p.readAllStandardOutput());
    for (const char* word :
         {"--ports",     "--com",      "--line",        "--id",           "--serial",
          "--version",   "--mode",     "--card",        "--card-every",   "--empty",
          "--fault",     "no-answer",  "bad-checksum",  "lower-checksum", "short-reply",
          "long-reply",  "late-reply", "leading-noise", "endless-stream", "zero-byte",
          "split-reply", "unplug"})
        QVERIFY2(help.contains(QLatin1String(word)), word);
}

void TestSimProgram::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("line too high") << QStringList{"--line", "12"} << "line";
    QTest::newRow("line not a number") << QStringList{"--line", "fast"} << "line";
    QTest::newRow("com not a number") << QStringList{"--com", "COM3"} << "com";
    QTest::newRow("com 0") << QStringList{"--com", "0"} << "port";
    QTest::newRow("id too high") << QStringList{"--id", "100"} << "ID";
    QTest::newRow("serial too short") << QStringList{"--serial", "1234"} << "serial";
    QTest::newRow("mode not digits") << QStringList{"--mode", "0x1"} << "mode";
    QTest::newRow("card not hex") << QStringList{"--card", "0000ABCG"} << "card";
    QTest::newRow("card period") << QStringList{"--card-every", "-5"} << "card";
    QTest::newRow("unknown fault") << QStringList{"--fault", "explode"} << "explode";
    QTest::newRow("fault argument")
        << QStringList{"--fault", "late-reply:soon"} << "late-reply:soon";
    QTest::newRow("empty port is the reader's")
        << QStringList{"--com", "3", "--empty", "3"} << "COM3";
    QTest::newRow("stray argument") << QStringList{"COM3"} << "COM3";
    QTest::newRow("missing value") << QStringList{"--com"} << "com";
}

void TestSimProgram::badOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);

    const QString ports = dir.path() + QStringLiteral("/bad-") + QTest::currentDataTag();
    QProcess p;
    p.start(QStringLiteral(NXR_SIM_PROGRAM), QStringList{"--ports", ports} + args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.startsWith(QLatin1String("nxr300-sim: ")), qPrintable(err));
    QVERIFY2(err.contains(mentions), qPrintable(err));
    QVERIFY(!QFileInfo::exists(ports));
}

void TestSimProgram::runsUntilSignal_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSimProgram::runsUntilSignal()
{
    QFETCH(int, sig);
    const QString ports = dir.path() + QStringLiteral("/run-") + QTest::currentDataTag();
    const QString com2 = ports + QStringLiteral("/COM2");
    const QString com4 = ports + QStringLiteral("/COM4");
    QProcess p;
    p.start(QStringLiteral(NXR_SIM_PROGRAM), {"--ports", ports, "--com", "2", "--empty", "4",
                                              "--line", "7", "--id", "12", "--card", "0000abcd"});
    QVERIFY(p.waitForStarted(10000));
    QVERIFY(p.waitForReadyRead(10000));
    // The moment anything is printed, the links are there.
    const bool linksThere = QFileInfo(com2).isSymLink() && QFileInfo(com4).isSymLink();
    QVERIFY(linksThere);
    while (!p.canReadLine())
        QVERIFY(p.waitForReadyRead(5000));
    const QString first = QString::fromLocal8Bit(p.readLine());
    QVERIFY2(first.contains(QFileInfo(com2).symLinkTarget()), qPrintable(first));

    ToolLine tool;
    QVERIFY(tool.open(com2, 38400));
    const QByteArray info = tool.exchange("A00B", 1000ms);
    QCOMPARE(info.size(), 16);
    QCOMPARE(info.mid(2, 2), QByteArray("12"));
    QCOMPARE(tool.exchange("A00F", 1000ms).mid(6, 8), QByteArray("0000ABCD"));

    // Cards typed on standard input; a line that is no card number is refused.
    p.write("nonsense\n0000beef\n");
    QByteArray card;
    for (int i = 0; i < 20 && card.size() != 17; ++i) {
        QTest::qWait(50);
        card = tool.exchange("A00F", 500ms);
    }
    QCOMPARE(card.mid(6, 8), QByteArray("0000BEEF"));
    QVERIFY(p.readAllStandardError().contains("nonsense"));

    // The end of standard input is not the end of the reader.
    p.closeWriteChannel();
    QTest::qWait(100);
    QCOMPARE(p.state(), QProcess::Running);
    QCOMPARE(tool.exchange("A00V", 1000ms).size(), 16);
    tool.close();

    ::kill(static_cast<pid_t>(p.processId()), sig);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!QFileInfo(com2).isSymLink());
    QVERIFY(!QFileInfo(com4).isSymLink());

    // One line per frame: time stamp, line speed, direction, escaped bytes.
    const QString log = first + QString::fromLocal8Bit(p.readAllStandardOutput());
    static const QRegularExpression rx(QStringLiteral("^ *\\d+ +38400 rx \\\\tA00B0A\\\\r$"),
                                       QRegularExpression::MultilineOption);
    static const QRegularExpression tx(
        QStringLiteral("^ *\\d+ +38400 tx \\\\nB12-12345678[0-9A-F]{2}\\\\r$"),
        QRegularExpression::MultilineOption);
    QVERIFY2(rx.match(log).hasMatch(), qPrintable(log));
    QVERIFY2(tx.match(log).hasMatch(), qPrintable(log));
}

void TestSimProgram::faultFromCommandLine()
{
    const QString ports = dir.path() + QStringLiteral("/fault");
    QProcess p;
    p.start(QStringLiteral(NXR_SIM_PROGRAM), {"--ports", ports, "--com", "1", "--fault",
                                              "no-answer@A00B*1", "--fault", "short-reply@A00V"});
    QVERIFY(p.waitForReadyRead(10000));
    ToolLine tool;
    QVERIFY(tool.open(ports + QStringLiteral("/COM1"), 19200));
    QCOMPARE(tool.exchange("A00B", 300ms), QByteArray());
    QCOMPARE(tool.exchange("A00B", 1000ms).size(), 16);
    QCOMPARE(tool.exchange("A00V", 1000ms).size(), 15);
    tool.close();
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
}

// Reads the program's standard output until a line holding text has come.
static bool WaitForSaid(QProcess& p, const QString& text, QString* said)
{
    while (!said->contains(text)) {
        if (!p.waitForReadyRead(10000)) return false;
        *said += QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    return true;
}

// A harness that cannot restart the reader switches its echo on and off by
// typing to it; a line it cannot take changes nothing.
void TestSimProgram::faultTypedOnStandardInput()
{
    const QString ports = dir.path() + QStringLiteral("/typed-fault");
    QProcess p;
    p.start(QStringLiteral(NXR_SIM_PROGRAM), {"--ports", ports, "--com", "1"});
    QString said;
    QVERIFY(WaitForSaid(p, QStringLiteral("COM1 ->"), &said));
    ToolLine tool;
    QVERIFY(tool.open(ports + QStringLiteral("/COM1"), 19200));
    QCOMPARE(tool.exchange("A00B").size(), 16);

    p.write("fault explode\nfault echo\n");
    QVERIFY2(WaitForSaid(p, QStringLiteral("fault echo in force"), &said), qPrintable(said));
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("explode"), 10000);
    // The frame itself comes back first, then the answer (in one read or two).
    const QByteArray echo("\tA00B0A\r");
    QByteArray got = tool.exchange("A00B");
    if (got == echo) got += tool.readReply(2000ms);
    QCOMPARE(got.left(echo.size()), echo);
    QCOMPARE(got.mid(echo.size()).size(), 16);

    p.write("faults off\n");
    QVERIFY2(WaitForSaid(p, QStringLiteral("no fault in force"), &said), qPrintable(said));
    QCOMPARE(tool.exchange("A00B").size(), 16);
    QCOMPARE(tool.readFor(100ms), QByteArray());
    tool.close();
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
}

void TestSimProgram::defaultFolderRemoved_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<bool>("veltaThere"); // the settings folder existed before
    QTest::newRow("SIGTERM, nothing there before") << int(SIGTERM) << false;
    QTest::newRow("SIGINT, nothing there before") << int(SIGINT) << false;
    QTest::newRow("SIGHUP, nothing there before") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM, settings folder there") << int(SIGTERM) << true;
}

// Without --ports the reader links itself into the tool's own ports folder;
// a folder left behind would from then on hide every real port.
void TestSimProgram::defaultFolderRemoved()
{
    QFETCH(int, sig);
    QFETCH(bool, veltaThere);
    QTemporaryDir home;
    const QString velta = home.path() + QStringLiteral("/VELTA");
    const QString ports = velta + QStringLiteral("/ports");
    if (veltaThere) QVERIFY(QDir().mkpath(velta));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(NXR_SIM_PROGRAM), {"--com", "3"});
    QVERIFY(p.waitForStarted(10000));
    QString said;
    while (!said.contains(QLatin1String("COM3 ->"))) {
        QVERIFY2(p.waitForReadyRead(10000), qPrintable(said));
        said += QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    // It says which folder it uses.
    QVERIFY2(said.contains(ports), qPrintable(said));
    QVERIFY(QFileInfo(ports + QStringLiteral("/COM3")).isSymLink());

    ::kill(static_cast<pid_t>(p.processId()), sig);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY(!QFileInfo::exists(ports));
    QCOMPARE(QFileInfo::exists(velta), veltaThere);
}

QTEST_GUILESS_MAIN(TestSimProgram)
#include "tst_sim_program.moc"
