// nxr300-config's command line: what prints answers without a display, a wrong
// option is one line and exit code 2, and Qt's own options still reach the window.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace
{

constexpr int ExitBadUsage = 2;
constexpr int FinishMs = 20000;
// Long enough for a window that failed to start to have ended.
constexpr auto WindowStartTime = 1500ms;

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// The environment of a session without any display: no window system to reach.
QProcessEnvironment NoDisplay(const QString& configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return env;
}

Run RunTool(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(NXR_CONFIG_PROGRAM), args);
    Run r;
    if (!p.waitForFinished(FinishMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

  private slots:
    void versionWithoutDisplay_data();
    void versionWithoutDisplay();
    void helpWithoutDisplay();
    void badUsage_data();
    void badUsage();
    void qtOptionReachesTheWindow();
    void windowOpens_data();
    void windowOpens();

  private:
    QTemporaryDir config;
};

void TestCommandLine::versionWithoutDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("long") << "--version";
    QTest::newRow("short") << "-v";
}

void TestCommandLine::versionWithoutDisplay()
{
    QFETCH(QString, option);
    const Run r = RunTool({option}, NoDisplay(config.path()));
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("nxr300-config " NXR_VERSION "\n"));
    QCOMPARE(r.err, QString());
}

void TestCommandLine::helpWithoutDisplay()
{
    const Run r = RunTool({QStringLiteral("--help")}, NoDisplay(config.path()));
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    QVERIFY(r.out.contains(QLatin1String("--help")));
    QVERIFY(r.out.contains(QLatin1String("--version")));
    // Qt's own options are handed on, not offered as the tool's.
    QVERIFY(!r.out.contains(QLatin1String("qwindowgeometry")));
}

void TestCommandLine::badUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("unknown long") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("unknown short") << QStringList{"-x"} << "x";
    QTest::newRow("unknown beside a good one") << QStringList{"--version", "--bogus"} << "bogus";
    QTest::newRow("argument") << QStringList{"COM3"} << "COM3";
    QTest::newRow("value on a flag") << QStringList{"--version=2"} << "version";
    QTest::newRow("Qt option without its value") << QStringList{"-platform"} << "platform";
}

void TestCommandLine::badUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    const Run r = RunTool(args, NoDisplay(config.path()));
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, ExitBadUsage);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QVERIFY(r.err.endsWith(QLatin1Char('\n')));
    QVERIFY2(r.err.startsWith(QLatin1String("nxr300-config: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
}

// A platform that does not exist is refused by Qt itself, which shows that
// the option went through to the application object and was not taken for
// the tool's own.
void TestCommandLine::qtOptionReachesTheWindow()
{
    const Run r = RunTool({QStringLiteral("-platform"), QStringLiteral("nxr-no-such-platform")},
                          NoDisplay(config.path()));
    QVERIFY(r.exitCode != ExitBadUsage || r.status != QProcess::NormalExit);
    QVERIFY2(r.err.contains(QLatin1String("nxr-no-such-platform")), qPrintable(r.err));
    QVERIFY2(!r.err.startsWith(QLatin1String("nxr300-config:")), qPrintable(r.err));
}

void TestCommandLine::windowOpens_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("platformFromEnvironment");
    QTest::newRow("no options") << QStringList{} << true;
    QTest::newRow("-platform") << QStringList{"-platform", "offscreen"} << false;
    QTest::newRow("--platform") << QStringList{"--platform", "offscreen"} << false;
    QTest::newRow("-reverse") << QStringList{"-reverse"} << true;
}

// The window runs until it is closed: a run still going after a while opened it.
void TestCommandLine::windowOpens()
{
    QFETCH(QStringList, args);
    QFETCH(bool, platformFromEnvironment);
    QProcessEnvironment env = NoDisplay(config.path());
    if (platformFromEnvironment)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(NXR_CONFIG_PROGRAM), args);
    QVERIFY(p.waitForStarted());
    QVERIFY2(!p.waitForFinished(static_cast<int>(WindowStartTime.count())),
             qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
    p.terminate();
    if (!p.waitForFinished(FinishMs)) {
        p.kill();
        p.waitForFinished();
    }
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_diag_commandline.moc"
