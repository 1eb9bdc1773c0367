// nxr300-config's command line: what prints answers without a display, a wrong
// option is one line and exit code 2, and Qt's own options still reach the window.
#include "ChildProcess.h"
#include "ConfigExitCodes.h"
#include "ProgramRun.h"
#include "PtyPeer.h"
#include "ReachableProgram.h"
#include "WholeName.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

constexpr int FinishMs = 20000;
// Long enough for a window that failed to start to have ended.
constexpr auto WindowStartTime = 1500ms;

// The environment of a session without any display: no window system to reach.
QProcessEnvironment NoDisplay(const QString& configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return env;
}

ProgramRun RunTool(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(NXR_CONFIG_PROGRAM), args);
    return FinishProgram(p, FinishMs);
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
    void portsAsUnprivilegedUser();
    void pinPortsRefusesExistingFolder();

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
    const ProgramRun r = RunTool({option}, NoDisplay(config.path()));
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, ConfigExitOk);
    QCOMPARE(r.out, QStringLiteral("nxr300-config " NXR_VERSION "\n"));
    QCOMPARE(r.err, QString());
}

void TestCommandLine::helpWithoutDisplay()
{
    const ProgramRun r = RunTool({QStringLiteral("--help")}, NoDisplay(config.path()));
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, ConfigExitOk);
    QCOMPARE(r.err, QString());
    // Started by its full path, the usage line still names the program alone.
    QCOMPARE(r.out.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Usage: nxr300-config [options]"));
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
    QTest::newRow("--force alone") << QStringList{"--force"} << "--pin-ports";
}

void TestCommandLine::badUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    const ProgramRun r = RunTool(args, NoDisplay(config.path()));
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, ConfigExitBadUsage);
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
    const ProgramRun r =
        RunTool({QStringLiteral("-platform"), QStringLiteral("nxr-no-such-platform")},
                NoDisplay(config.path()));
    QVERIFY(r.exitCode != ConfigExitBadUsage || r.crashed);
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

// --ports and --json run by a user outside the device's group, over a ports
// folder holding a free port, a held one, a dangling link and a forbidden one.
void TestCommandLine::portsAsUnprivilegedUser()
{
    if (::geteuid() != 0) QSKIP("needs root to give devices away and drop privileges");
    PtyPeer free;
    PtyPeer held;
    PtyPeer forbidden;
    const QString ports = free.linkAs(1);
    QVERIFY(QFile::link(held.slavePath(), ports + QStringLiteral("/COM2")));
    QVERIFY(QFile::link(ports + QStringLiteral("/gone"), ports + QStringLiteral("/COM3")));
    QVERIFY(QFile::link(forbidden.slavePath(), ports + QStringLiteral("/COM4")));
    for (const QString& tty : {free.slavePath(), held.slavePath()})
        QVERIFY(::chmod(QFile::encodeName(tty).constData(), 0666) == 0);
    const QByteArray forbiddenPath = QFile::encodeName(forbidden.slavePath());
    const gid_t dialout = 20;
    QVERIFY(::chown(forbiddenPath.constData(), 0, dialout) == 0);
    QVERIFY(::chmod(forbiddenPath.constData(), 0660) == 0);
    const group* g = ::getgrgid(dialout);
    const QString groupName = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(dialout);
    // The unprivileged user must reach the ports folder.
    const QString configHome = QFileInfo(QFileInfo(ports).path()).path();
    for (QString dir = ports; dir.startsWith(QDir::tempPath()) && dir != QDir::tempPath();
         dir = QFileInfo(dir).path())
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
    HoldingChild holder(held.slavePath(), "minicom");
    QVERIFY(holder.holding());
    // The build tree may lie where the other user cannot enter.
    const ReachableProgram program(QStringLiteral(NXR_CONFIG_PROGRAM));
    QVERIFY2(program.ok(), qPrintable(program.error()));

    const auto runAsNobody = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = NoDisplay(configHome);
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([]() {
            if (::setgroups(0, nullptr) != 0 || ::setgid(UnprivilegedGid) != 0 ||
                ::setuid(UnprivilegedUid) != 0)
                ::_exit(99);
        });
        p.start(program.path(), args);
        return FinishProgram(p, FinishMs);
    };

    const ProgramRun table = runAsNobody({QStringLiteral("--ports")});
    QCOMPARE(table.exitCode, ConfigExitOk);
    const QStringList lines = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header, the four ports, this user, and that nothing was opened.
    QVERIFY2(lines.size() == 8, qPrintable(table.out + table.err));
    QVERIFY(lines.at(0).contains(ports));
    QVERIFY(lines.at(1).startsWith(QLatin1String("COM")) &&
            lines.at(1).contains(QLatin1String("State")));
    const QString holderText = QStringLiteral("held by minicom (PID %1)").arg(holder.pid());
    const QStringList expected[] = {
        {QStringLiteral("COM1"), free.slavePath(), QStringLiteral("pseudo-terminal"),
         QStringLiteral("free")},
        {QStringLiteral("COM2"), held.slavePath(), holderText,
         QStringLiteral("Close minicom (PID %1)").arg(holder.pid())},
        {QStringLiteral("COM3"), QStringLiteral("link to a missing device"),
         QStringLiteral("Plug the adapter in, or point %1/COM3").arg(ports)},
        {QStringLiteral("COM4"), forbidden.slavePath(), QStringLiteral("no permission"),
         QStringLiteral("sudo usermod -aG %1 $USER").arg(groupName),
         QStringLiteral("log in again")},
    };
    for (int i = 0; i < 4; ++i)
        for (const QString& part : expected[i])
            QVERIFY2(NamesWhole(lines.at(i + 2), part),
                     qPrintable(lines.at(i + 2) + " lacks " + part));

    const ProgramRun json = runAsNobody({QStringLiteral("--ports"), QStringLiteral("--json")});
    QCOMPARE(json.exitCode, ConfigExitOk);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray list = doc.object().value(QStringLiteral("ports")).toArray();
    QCOMPARE(list.size(), 4);
    const char* states[] = {"free", "held", "dangling-link", "no-permission"};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject port = list.at(i).toObject();
        QCOMPARE(port.value(QStringLiteral("commNo")).toInt(), i + 1);
        QCOMPARE(port.value(QStringLiteral("state")).toString(), QLatin1String(states[i]));
    }
    QCOMPARE(list.at(1).toObject().value(QStringLiteral("stateText")).toString(), holderText);
    QCOMPARE(list.at(1)
                 .toObject()
                 .value(QStringLiteral("holders"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("pid"))
                 .toInteger(),
             qint64(holder.pid()));
    QCOMPARE(list.at(3)
                 .toObject()
                 .value(QStringLiteral("access"))
                 .toObject()
                 .value(QStringLiteral("group"))
                 .toString(),
             groupName);
    QVERIFY(list.at(3)
                .toObject()
                .value(QStringLiteral("advice"))
                .toString()
                .contains(QStringLiteral("sudo usermod -aG %1 $USER").arg(groupName)));
}

void TestCommandLine::pinPortsRefusesExistingFolder()
{
    QTemporaryDir home;
    const QString ports = home.path() + QStringLiteral("/VELTA/ports");
    QVERIFY(QDir().mkpath(ports));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), ports + QStringLiteral("/COM1")));
    const ProgramRun r = RunTool({QStringLiteral("--pin-ports")}, NoDisplay(home.path()));
    QCOMPARE(r.exitCode, ConfigExitFailed);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(ports) && r.err.contains(QLatin1String("--force")), qPrintable(r.err));
    QCOMPARE(QFileInfo(ports + QStringLiteral("/COM1")).symLinkTarget(),
             QStringLiteral("/dev/null"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_diag_commandline.moc"
