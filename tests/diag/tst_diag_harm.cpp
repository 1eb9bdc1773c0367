// No harm to other programs' ports, through the programs themselves: a port
// another program holds with TIOCEXCL keeps its holder's flag and gets no
// byte, whoever runs the tool; listing ports opens none of them.
#include "ChildProcess.h"
#include "ConfigExitCodes.h"
#include "ExitCodes.h"
#include "ProgramRun.h"
#include "PtyPair.h"
#include "ReachableProgram.h"
#include "SimReader.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int FinishMs = 30000;
// Long enough for a frame the tool had written to reach the master.
constexpr int QuietLineMs = 200;
constexpr mode_t EveryoneMayEnter = 0755;
constexpr mode_t EveryoneMayUse = 0666;

// A settings folder with a ports folder that the unprivileged user may enter.
class ConfigHome
{
  public:
    ConfigHome()
    {
        ports = dir.path() + QStringLiteral("/VELTA/ports");
        QDir().mkpath(ports);
        for (QString d = ports; d.startsWith(dir.path()); d = QFileInfo(d).path())
            ::chmod(QFile::encodeName(d).constData(), EveryoneMayEnter);
    }
    QString path() const { return dir.path(); }
    QTemporaryDir dir;
    QString ports;
};

ProgramRun RunProgram(const QString& program, const QStringList& args, const QString& configHome,
                      bool unprivileged)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    p.setProcessEnvironment(env);
    if (unprivileged) {
        p.setChildProcessModifier([]() {
            if (::setgroups(0, nullptr) != 0 || ::setgid(UnprivilegedGid) != 0 ||
                ::setuid(UnprivilegedUid) != 0)
                ::_exit(99);
        });
    }
    p.start(program, args);
    return FinishProgram(p, FinishMs);
}

// Counts the openings of a device node while it lives (inotify sees every
// open() of the node, whoever makes it).
class OpenWatch
{
  public:
    explicit OpenWatch(const QString& path)
    {
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            watch = ::inotify_add_watch(fd, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (fd >= 0) ::close(fd);
    }
    bool ok() const { return fd >= 0 && watch >= 0; }
    int opens()
    {
        int count = 0;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return count;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_OPEN) ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

  private:
    int fd = -1;
    int watch = -1;
};

} // namespace

class TestDiagHarm : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void exclusiveHolderUntouched_data();
    void exclusiveHolderUntouched();
    void staleExclusiveFlag_data();
    void staleExclusiveFlag();
    void listingOpensNothing_data();
    void listingOpensNothing();
    void portsFolderNotes_data();
    void portsFolderNotes();
    void jsonOneLineInEnglish_data();
    void jsonOneLineInEnglish();

  private:
    QString program(const QString& name) const;
    std::unique_ptr<ReachableProgram> cli;
    std::unique_ptr<ReachableProgram> config;
};

void TestDiagHarm::initTestCase()
{
    if (::geteuid() != 0) QSKIP("needs root to run the tool both as root and as another user");
    // The build tree may lie where the other user cannot enter.
    cli = std::make_unique<ReachableProgram>(QStringLiteral(NXR300_PROGRAM));
    config = std::make_unique<ReachableProgram>(QStringLiteral(NXR_CONFIG_PROGRAM));
    QVERIFY2(cli->ok(), qPrintable(cli->error()));
    QVERIFY2(config->ok(), qPrintable(config->error()));
}

QString TestDiagHarm::program(const QString& name) const
{
    return name == QLatin1String("nxr300") ? cli->path() : config->path();
}

void TestDiagHarm::exclusiveHolderUntouched_data()
{
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStdout");    // where "held by" is told
    QTest::addColumn<bool>("otherMaster"); // the holder has another pty pair's master open
    for (const bool unprivileged : {false, true}) {
        const char* who = unprivileged ? "unprivileged" : "root";
        QTest::addRow("%s: nxr300 ports", who)
            << unprivileged << "nxr300" << QStringList{"ports"} << ExitDone << true << false;
        QTest::addRow("%s: nxr300 ports --probe", who)
            << unprivileged << "nxr300" << QStringList{"ports", "--probe"} << ExitDone << true
            << false;
        QTest::addRow("%s: nxr300 scan", who)
            << unprivileged << "nxr300" << QStringList{"scan"} << ExitNoReader << false << false;
        QTest::addRow("%s: nxr300 --port COM1 info", who)
            << unprivileged << "nxr300" << QStringList{"--port", "COM1", "info"}
            << ExitPortUnusable << false << false;
        QTest::addRow("%s: nxr300-config --ports --probe", who)
            << unprivileged << "nxr300-config" << QStringList{"--ports", "--probe"} << ConfigExitOk
            << true << false;
    }
    // A master of its own is not this pty's far end: the holder is still
    // named, and root still keeps out.
    QTest::newRow("root, the holder with another pty's master: nxr300 ports")
        << false << "nxr300" << QStringList{"ports"} << ExitDone << true << true;
    QTest::newRow("root, the holder with another pty's master: nxr300 --port COM1 info")
        << false << "nxr300" << QStringList{"--port", "COM1", "info"} << ExitPortUnusable << false
        << true;
}

// A terminal program holds COM1 with TIOCEXCL alone. Root's open() passes
// that flag: the tool must still see the port as held, write nothing into
// it, and leave the holder's flag set.
void TestDiagHarm::exclusiveHolderUntouched()
{
    QFETCH(bool, unprivileged);
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(bool, onStdout);
    QFETCH(bool, otherMaster);
    ConfigHome home;
    PtyPair pty;
    QVERIFY(pty.isOpen());
    QVERIFY(pty.makeRaw(false));
    pty.linkInto(home.ports, 1);
    QCOMPARE(::chmod(QFile::encodeName(pty.slavePath()).constData(), EveryoneMayUse), 0);
    // The holder runs as the same user as the tool, as a user's own minicom
    // does, so that /proc shows it to the tool.
    ExclusiveHolder holder(pty.slavePath(), "minicom", unprivileged, otherMaster);
    QVERIFY(holder.holding());
    QCOMPARE(holder.exclusiveFlag(), 1);

    const ProgramRun r = RunProgram(this->program(program), args, home.path(), unprivileged);
    QVERIFY2(!r.crashed && r.exitCode == exitCode,
             qPrintable(QString::number(r.exitCode) + r.out + r.err));
    const QString told = onStdout ? r.out : r.err;
    const QString heldBy = QStringLiteral("held by minicom (PID %1)").arg(holder.pid());
    QVERIFY2(told.contains(heldBy), qPrintable(r.out + r.err));
    QCOMPARE(pty.readFor(QuietLineMs), QByteArray());
    QCOMPARE(holder.exclusiveFlag(), 1);
}

void TestDiagHarm::staleExclusiveFlag_data()
{
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");    // on standard output; {dev}: the device
    QTest::addColumn<QStringList>("err");    // on standard error
    QTest::addColumn<QStringList>("unsaid"); // on neither
    QTest::addColumn<bool>("reached");       // the reader got frames
    const QString stale =
        QStringLiteral("a stale exclusive flag (TIOCEXCL) was found on {dev}; no other program "
                       "has it open, so the port is used");
    const QString noneSeen = QStringLiteral("No program you can see has it open");
    const QString heldBy = QStringLiteral("held by ");
    QTest::newRow("root: nxr300 scan")
        << false << "nxr300" << QStringList{"scan"} << ExitDone << QStringList{"87654321"}
        << QStringList{"COM1: " + stale} << QStringList{heldBy} << true;
    QTest::newRow("root: nxr300 --port COM1 info")
        << false << "nxr300" << QStringList{"--port", "COM1", "info"} << ExitDone
        << QStringList{"87654321"} << QStringList{"COM1: " + stale} << QStringList{heldBy} << true;
    // Listing opens nothing and cannot see the flag; the provider's own slave
    // descriptor holds nothing.
    QTest::newRow("root: nxr300 ports")
        << false << "nxr300" << QStringList{"ports"} << ExitDone << QStringList{"free"}
        << QStringList() << QStringList{heldBy, stale} << false;
    QTest::newRow("root: nxr300 ports --probe")
        << false << "nxr300" << QStringList{"ports", "--probe"} << ExitDone
        << QStringList{"free", stale} << QStringList() << QStringList{heldBy} << false;
    QTest::newRow("root: nxr300-config --ports --probe --json")
        << false << "nxr300-config" << QStringList{"--ports", "--probe", "--json"} << ConfigExitOk
        << QStringList{"\"staleExclusiveFlag\":true", "\"state\":\"free\""} << QStringList()
        << QStringList{heldBy} << false;
    // Without root, the kernel's EBUSY stays the answer, with what to do.
    QTest::newRow("unprivileged: nxr300 --port COM1 info")
        << true << "nxr300" << QStringList{"--port", "COM1", "info"} << ExitPortUnusable
        << QStringList() << QStringList{"held by another program", noneSeen, "as root"}
        << QStringList{stale} << false;
    QTest::newRow("unprivileged: nxr300 scan")
        << true << "nxr300" << QStringList{"scan"} << ExitNoReader << QStringList()
        << QStringList{"held by another program", noneSeen} << QStringList{stale} << false;
    QTest::newRow("unprivileged: nxr300-config --ports --probe")
        << true << "nxr300-config" << QStringList{"--ports", "--probe"} << ConfigExitOk
        << QStringList{"held by another program", noneSeen} << QStringList() << QStringList{stale}
        << false;
}

// A reader on a pseudo-terminal whose provider (here this process, with the
// master) keeps a slave descriptor open; a terminal program held the port
// with TIOCEXCL and has ended, leaving the flag. Root uses the port and says
// so; another user is kept out by the kernel and told what to do. The flag
// stays as it was found either way.
void TestDiagHarm::staleExclusiveFlag()
{
    QFETCH(bool, unprivileged);
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(QStringList, unsaid);
    QFETCH(bool, reached);
    ConfigHome home;
    SimOptions options;
    options.portsDir = home.ports;
    options.com = 1;
    options.serial = "87654321";
    SimReader reader(options);
    QString why;
    QVERIFY2(reader.start(&why), qPrintable(why));
    const QString device = reader.devicePath(1);
    const QByteArray slave = QFile::encodeName(device);
    QCOMPARE(::chmod(slave.constData(), EveryoneMayUse), 0);
    const int keepAlive = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(keepAlive >= 0);
    const auto closeKeepAlive = qScopeGuard([keepAlive]() { ::close(keepAlive); });
    {
        ExclusiveHolder holder(device, "minicom", unprivileged);
        QVERIFY(holder.holding());
    }
    QCOMPARE(ExclusiveFlagOf(device), 1);

    const ProgramRun r = RunProgram(this->program(program), args, home.path(), unprivileged);
    QVERIFY2(!r.crashed && r.exitCode == exitCode,
             qPrintable(QString::number(r.exitCode) + r.out + r.err));
    const auto withDevice = [&device](QString text) {
        return text.replace(QLatin1String("{dev}"), device);
    };
    for (const QString& text : out)
        QVERIFY2(r.out.contains(withDevice(text)),
                 qPrintable(withDevice(text) + " not in: " + r.out));
    for (const QString& text : err)
        QVERIFY2(r.err.contains(withDevice(text)),
                 qPrintable(withDevice(text) + " not in: " + r.err));
    for (const QString& text : unsaid)
        QVERIFY2(!(r.out + r.err).contains(withDevice(text)), qPrintable(r.out + r.err));
    QCOMPARE(!reader.receivedCommands().isEmpty(), reached);
    QCOMPARE(ExclusiveFlagOf(device), 1);
}

void TestDiagHarm::listingOpensNothing_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("opens");
    QTest::newRow("nxr300 ports") << "nxr300" << QStringList{"ports"} << false;
    QTest::newRow("nxr300 ports --json") << "nxr300" << QStringList{"ports", "--json"} << false;
    // The list is the data asked for: --quiet does not silence it.
    QTest::newRow("nxr300 ports --quiet") << "nxr300" << QStringList{"ports", "--quiet"} << false;
    QTest::newRow("nxr300-config --ports") << "nxr300-config" << QStringList{"--ports"} << false;
    QTest::newRow("nxr300-config --ports --json")
        << "nxr300-config" << QStringList{"--ports", "--json"} << false;
    // Asked for, the port is opened: the watch sees openings.
    QTest::newRow("nxr300 ports --probe") << "nxr300" << QStringList{"ports", "--probe"} << true;
    QTest::newRow("nxr300-config --ports --probe")
        << "nxr300-config" << QStringList{"--ports", "--probe"} << true;
}

// A board that resets on DTR restarts at every opening of its port: a list
// of the ports must not open any.
void TestDiagHarm::listingOpensNothing()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(bool, opens);
    ConfigHome home;
    PtyPair pty;
    QVERIFY(pty.isOpen());
    QVERIFY(pty.makeRaw(false));
    pty.linkInto(home.ports, 1);
    OpenWatch watch(pty.slavePath());
    QVERIFY(watch.ok());
    QCOMPARE(watch.opens(), 0);

    const ProgramRun r = RunProgram(this->program(program), args, home.path(), false);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, program == QLatin1String("nxr300") ? ExitDone : ConfigExitOk);
    QCOMPARE(watch.opens() > 0, opens);
    if (args.contains(QLatin1String("--json"))) {
        const QJsonObject top = QJsonDocument::fromJson(r.out.toUtf8()).object();
        const QJsonObject port = top.value(QStringLiteral("ports")).toArray().at(0).toObject();
        QCOMPARE(port.value(QStringLiteral("state")).toString(), QStringLiteral("free"));
        QCOMPARE(port.value(QStringLiteral("opened")).toBool(), opens);
    } else {
        QVERIFY2(r.out.contains(opens ? QLatin1String("was opened and closed again")
                                      : QLatin1String("No port was opened")),
                 qPrintable(r.out));
    }
}

void TestDiagHarm::portsFolderNotes_data()
{
    QTest::addColumn<QStringList>("links");   // names linked to a pty
    QTest::addColumn<QStringList>("files");   // names made as plain files
    QTest::addColumn<QStringList>("notes");   // what ports and scan both say
    QTest::addColumn<QStringList>("unsaid");  // what neither says
    const QString empty = QStringLiteral("holds no COM link");
    QTest::newRow("empty folder") << QStringList() << QStringList() << QStringList{empty}
                                  << QStringList{"Ignored"};
    QTest::newRow("only names that are ignored")
        << QStringList{"com4", "COM05", "COM20"} << QStringList{"COM3"}
        << QStringList{empty,
                       "com4: not a COM name (COM1 to COM16, capital letters, no leading zero)",
                       "COM05: not a COM name (COM1 to COM16, capital letters, no leading zero)",
                       "COM20: outside COM1 to COM16", "COM3: not a symbolic link"}
        << QStringList();
    QTest::newRow("a port beside an ignored name")
        << QStringList{"COM1", "COM0"} << QStringList()
        << QStringList{"COM0: outside COM1 to COM16"} << QStringList{empty};
}

// A ports folder that names no port hides every port of the machine: ports
// and scan say so, and name each entry they ignore.
void TestDiagHarm::portsFolderNotes()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, files);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, unsaid);
    ConfigHome home;
    PtyPair pty;
    QVERIFY(pty.isOpen());
    QVERIFY(pty.makeRaw(false));
    for (const QString& name : links)
        QVERIFY(QFile::link(pty.slavePath(), home.ports + QLatin1Char('/') + name));
    for (const QString& name : files) {
        QFile file(home.ports + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    const ProgramRun ports = RunProgram(cli->path(), {QStringLiteral("ports")}, home.path(), false);
    QVERIFY(!ports.crashed);
    QCOMPARE(ports.exitCode, ExitDone);
    const ProgramRun scan = RunProgram(cli->path(), {QStringLiteral("scan")}, home.path(), false);
    QVERIFY(!scan.crashed);
    QCOMPARE(scan.exitCode, ExitNoReader);
    for (const QString& note : notes) {
        QVERIFY2(ports.out.contains(note), qPrintable(note + " not in: " + ports.out));
        QVERIFY2(scan.err.contains(note), qPrintable(note + " not in: " + scan.err));
    }
    for (const QString& text : unsaid) {
        QVERIFY2(!ports.out.contains(text), qPrintable(ports.out));
        QVERIFY2(!scan.err.contains(text), qPrintable(scan.err));
    }
    if (!notes.isEmpty() && notes.first().contains(QLatin1String("holds no COM link"))) {
        QVERIFY(ports.out.contains(QLatin1String("remove the folder")));
        QVERIFY(scan.err.contains(QLatin1String("remove the folder")));
    }
}

void TestDiagHarm::jsonOneLineInEnglish_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nxr300 ports --json") << "nxr300" << QStringList{"ports", "--json"};
    QTest::newRow("nxr300-config --ports --json")
        << "nxr300-config" << QStringList{"--ports", "--json"};
}

// Scripts get one object on one line, in English, whatever language the
// window was left in and whatever the locale.
void TestDiagHarm::jsonOneLineInEnglish()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    ConfigHome home;
    {
        QFile settings(home.path() + QStringLiteral("/VELTA/ReaderConfig.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"LanguageFlag": "ChineseGB"})");
    }
    PtyPair held;
    QVERIFY(held.isOpen());
    held.linkInto(home.ports, 1);
    ExclusiveHolder holder(held.slavePath(), "minicom", false);
    QVERIFY(holder.holding());
    QVERIFY(QFile::link(home.path() + QStringLiteral("/gone"), home.ports + QStringLiteral("/COM2")));
    QVERIFY(QFile::link(held.slavePath(), home.ports + QStringLiteral("/COM05")));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    env.remove(QStringLiteral("LC_ALL"));
    p.setProcessEnvironment(env);
    p.start(this->program(program), args);
    QVERIFY(p.waitForFinished(FinishMs));
    QCOMPARE(p.exitCode(), program == QLatin1String("nxr300") ? ExitDone : ConfigExitOk);
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(out.endsWith('\n') && out.count('\n') == 1, out.constData());
    QJsonParseError error{};
    const QJsonObject top = QJsonDocument::fromJson(out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray ports = top.value(QStringLiteral("ports")).toArray();
    QCOMPARE(ports.size(), 2);
    const QJsonObject first = ports.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("commNo")).toInt(), 1);
    QCOMPARE(first.value(QStringLiteral("port")).toString(), QStringLiteral("COM1"));
    QCOMPARE(first.value(QStringLiteral("state")).toString(), QStringLiteral("held"));
    QCOMPARE(first.value(QStringLiteral("stateText")).toString(),
             QStringLiteral("held by minicom (PID %1)").arg(holder.pid()));
    QCOMPARE(first.value(QStringLiteral("advice")).toString(),
             QStringLiteral("Close minicom (PID %1) or wait until it is done").arg(holder.pid()));
    QCOMPARE(first.value(QStringLiteral("opened")).toBool(), false);
    const QJsonObject second = ports.at(1).toObject();
    QCOMPARE(second.value(QStringLiteral("state")).toString(), QStringLiteral("dangling-link"));
    QCOMPARE(second.value(QStringLiteral("stateText")).toString(),
             QStringLiteral("link to a missing device"));
    const QJsonObject ignored = top.value(QStringLiteral("ignored")).toArray().at(0).toObject();
    QCOMPARE(ignored.value(QStringLiteral("name")).toString(), QStringLiteral("COM05"));
    QCOMPARE(ignored.value(QStringLiteral("reason")).toString(), QStringLiteral("not-com-name"));
    QVERIFY(ignored.value(QStringLiteral("text")).toString().contains(QLatin1String("leading zero")));
}

QTEST_GUILESS_MAIN(TestDiagHarm)
#include "tst_diag_harm.moc"
