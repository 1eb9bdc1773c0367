// The port on a real pseudo-terminal: the COMn map, the exclusive opening, the
// line settings, the restore on close, reads and writes, a port that goes away.
#include "ChildProcess.h"
#include "Comm.h"
#include "CommandSet.h"
#include "FakeSystem.h"
#include "ModeTextRows.h"
#include "PtyPeer.h"
#include "ScopedConfigHome.h"
#include "Ser2Net.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QSerialPort>
#include <QtTest>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utime.h>

namespace
{

const char* const Mode19200e = "19200,e,8,1";

// The lock file QSerialPort takes for the device: /var/lock/LCK..pts_N on Debian.
QString QtLockFileOf(const QString& device)
{
    QString name = device.mid(5); // without /dev/
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("/var/lock/LCK..") + name;
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int OpenFdCount()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::NoDotAndDotDot | QDir::System)
        .size();
}

// The line as the tool left it, read through the master (which reports the
// slave's settings).
termios LineOf(const PtyPeer& peer)
{
    termios t{};
    tcgetattr(peer.master(), &t);
    return t;
}

// A line that differs from what the tool sets in every respect it touches.
void SetCookedLine(const PtyPeer& peer, speed_t speed)
{
    termios t{};
    tcgetattr(peer.master(), &t);
    t.c_iflag |= ICRNL | IXON | IXOFF;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(peer.master(), TCSANOW, &t);
}

} // namespace

class TestLinkPort : public QObject
{
    Q_OBJECT

  private slots:
    void cleanup();

    void missingPort_data();
    void missingPort();
    void linkToUrl_data();
    void linkToUrl();
    void automaticMap();
    void consolesLeftOutBoardUartsTakenIn();
    void loginTerminalLeftOut();
    void openReasons_data();
    void openReasons();
    void heldByAnotherProcess_data();
    void heldByAnotherProcess();
    void liveLockFileKept_data();
    void liveLockFileKept();
    void deadLockFileOwner_data();
    void deadLockFileOwner();
    void deadLockFileOfAnotherUser_data();
    void deadLockFileOfAnotherUser();
    void exclusiveHolderLeftAlone_data();
    void exclusiveHolderLeftAlone();
    void staleExclusiveFlag_data();
    void staleExclusiveFlag();
    void plainOpenRefusedWhileOpen();
    void noPermission_data();
    void noPermission();

    void refusedWhileHeld_data();
    void refusedWhileHeld();
    void keepsOthersOut_data();
    void keepsOthersOut();
    void reopensWithoutLeaks();

    void lineSettings_data();
    void lineSettings();
    void appliedLineOfEveryEntry_data();
    void appliedLineOfEveryEntry();
    void unparsableModeLeavesLine_data();
    void unparsableModeLeavesLine();
    void closeRestoresLine();

    void idleReadTakesAMillisecond();
    void writesReachTheLine();
    void goneAwayDoesNotSpin();
    void writeToGoneAwayReturns();
    void writeToStuckLineGivesUp();
    void lineFailuresAreKept();

  private:
    CommPort port;
};

void TestLinkPort::cleanup()
{
    port.CloseComm();
}

void TestLinkPort::missingPort_data()
{
    QTest::addColumn<int>("commNo");
    QTest::addColumn<PortError>("reason");
    QTest::newRow("no link") << 2 << PortError::NoLink;
    QTest::newRow("dangling link") << 3 << PortError::DanglingLink;
    QTest::newRow("zero") << 0 << PortError::NoLink;
    QTest::newRow("negative") << -1 << PortError::NoLink;
}

void TestLinkPort::missingPort()
{
    QFETCH(int, commNo);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    const QString ports = peer.linkAs(1);
    QFile::link(QStringLiteral("/dev/pts/999999"), ports + QStringLiteral("/COM3"));
    QVERIFY(ComDevicePath(1) == peer.slavePath());

    // The ports folder alone defines the ports: nothing falls back to /dev.
    QCOMPARE(ComDevicePath(commNo), QString());
    QVERIFY(!port.OpenComm(commNo, QString::fromLatin1(Mode19200e)));
    QCOMPARE(port.CommHandle(), -1);
    QTEST(port.LastOpenResult().error, "reason");

    // A good opening after it leaves no reason behind.
    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    QCOMPARE(port.LastOpenResult().error, PortError::None);
}

// A COMn of the ports folder that links to a URL is a network port, read as
// the link says it (never made a path). Opening it connects: nobody listens
// here, so it is refused. One whose URL cannot be read (another scheme, no
// port number, a path after it) is a network port too, never a link to a
// missing device: opening it says the URL is bad, and why.
void TestLinkPort::linkToUrl_data()
{
    QTest::addColumn<QString>("target"); // %1: a loopback port nobody listens on
    QTest::addColumn<ComState>("state");
    QTest::addColumn<QString>("device");
    QTest::addColumn<PortError>("reason");
    QTest::newRow("rfc2217") << QStringLiteral("rfc2217://127.0.0.1:%1") << ComState::Network
                             << QStringLiteral("rfc2217://127.0.0.1:%1") << PortError::Refused;
    QTest::newRow("socket, scheme in capitals")
        << QStringLiteral("SOCKET://127.0.0.1:%1") << ComState::Network
        << QStringLiteral("socket://127.0.0.1:%1") << PortError::Refused;
    QTest::newRow("ipv6") << QStringLiteral("rfc2217://[::1]:%1") << ComState::Network
                          << QStringLiteral("rfc2217://[::1]:%1") << PortError::Refused;
    QTest::newRow("no port number") << QStringLiteral("rfc2217://127.0.0.1") << ComState::Network
                                    << QStringLiteral("rfc2217://127.0.0.1") << PortError::BadUrl;
    QTest::newRow("something after the port")
        << QStringLiteral("socket://127.0.0.1:%1/dev/ttyUSB0") << ComState::Network
        << QStringLiteral("socket://127.0.0.1:%1/dev/ttyUSB0") << PortError::BadUrl;
    QTest::newRow("a slash after the port")
        << QStringLiteral("rfc2217://127.0.0.1:%1/") << ComState::Network
        << QStringLiteral("rfc2217://127.0.0.1:%1/") << PortError::BadUrl;
    QTest::newRow("telnet scheme") << QStringLiteral("telnet://127.0.0.1:%1") << ComState::Network
                                   << QStringLiteral("telnet://127.0.0.1:%1") << PortError::BadUrl;
}

void TestLinkPort::linkToUrl()
{
    QFETCH(QString, target);
    QFETCH(QString, device);
    const QString free = QString::number(Ser2Net::FreeLoopbackPort());
    target.replace(QLatin1String("%1"), free);
    device.replace(QLatin1String("%1"), free);
    ScopedConfigHome home;
    const QString ports = home.makePortsDir();
    QVERIFY(QFile::link(target, ports + QStringLiteral("/COM5")));

    const ComPort com = ResolveComPort(5);
    QTEST(com.state, "state");
    QCOMPARE(com.device, device);
    QCOMPARE(com.target, target);
    QCOMPARE(ComMap().size(), 1);
    QCOMPARE(InspectPortsFolder().comLinks, 1);

    QVERIFY(!port.OpenComm(5, QString::fromLatin1(Mode19200e)));
    QVERIFY(!port.isOpen());
    QTEST(port.LastOpenResult().error, "reason");
    QCOMPARE(port.LastOpenResult().device, device);
    if (com.state == ComState::Network) {
        QVERIFY(IsNetworkError(port.LastOpenResult().error));
        QVERIFY(!port.LastOpenResult().osText.isEmpty());
    }
}

void TestLinkPort::automaticMap()
{
    ScopedConfigHome empty; // no VELTA/ports inside
    QVERIFY(!QFileInfo::exists(PortsFolder()));

    FakeSystem fake;
    const QString usb = QStringLiteral("pci0000:00/usb1/1-2/1-2:1.0/");
    fake.addTty(QStringLiteral("ttyUSB10"), usb + QStringLiteral("ttyUSB10"));
    fake.addTty(QStringLiteral("ttyUSB2"), usb + QStringLiteral("ttyUSB2"));
    fake.addTty(QStringLiteral("ttyUSB0"), usb + QStringLiteral("ttyUSB0"));
    fake.addTty(QStringLiteral("ttyACM0"), QStringLiteral("pci0000:00/usb1/1-3/1-3:1.0"));
    fake.addTty(QStringLiteral("ttyS0"), QStringLiteral("platform/serial8250"), 0);
    fake.addTty(QStringLiteral("ttyS10"), QStringLiteral("platform/serial8250"), 4);
    fake.addTty(QStringLiteral("ttyS1"), QStringLiteral("pnp/00:01"), 4);
    fake.addTty(QStringLiteral("ttyS3"), QStringLiteral("platform/serial8250")); // no type file
    // Listed in sysfs but not in /dev: not present.
    fake.addTty(QStringLiteral("ttyUSB1"), usb + QStringLiteral("ttyUSB1"), -1, false);
    // Ttys that are no serial ports: no device behind them, or another family.
    fake.addTty(QStringLiteral("tty0"), QString());
    fake.addTty(QStringLiteral("ttyS5x"), QStringLiteral("platform/serial8250"), 4);
    fake.addTty(QStringLiteral("ttyprintk"), QStringLiteral("virtual/printk"));
    fake.write(fake.dev() + QStringLiteral("/ttyS4"), QByteArray()); // a node without sysfs

    const QStringList expected = {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS1", "ttyS10"};
    QStringList got;
    for (const QString& path : AutomaticPorts())
        got << path.mid(fake.dev().size() + 1);
    QCOMPARE(got, expected);
    for (int n = 1; n <= expected.size(); ++n)
        QCOMPARE(ComDevicePath(n), fake.dev() + QLatin1Char('/') + expected.at(n - 1));
    // Numbers past the last device name nothing.
    const int past = int(expected.size()) + 1;
    QCOMPARE(ComDevicePath(past), QString());
    QCOMPARE(ComDevicePath(past + 100), QString());
    QCOMPARE(ResolveComPort(past).state, ComState::NoDevice);
    QVERIFY(!port.OpenComm(past, QString::fromLatin1(Mode19200e)));
    QCOMPARE(port.LastOpenResult().error, PortError::NoDevice);
    // The whole map, in COM order.
    const QList<ComPort> map = ComMap();
    QCOMPARE(map.size(), expected.size());
    for (int i = 0; i < map.size(); ++i) {
        QCOMPARE(map.at(i).commNo, i + 1);
        QVERIFY(map.at(i).link.isEmpty());
    }
}

namespace
{
// Points XDG_CONFIG_HOME at a folder without a ports folder for the life of the object.
class NoPortsFolder
{
  public:
    NoPortsFolder()
        : had(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), old(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    }
    ~NoPortsFolder()
    {
        if (had)
            qputenv("XDG_CONFIG_HOME", old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString path() const { return dir.path(); }

  private:
    QTemporaryDir dir;
    bool had;
    QByteArray old;
};

QStringList NamesOf(const QStringList& paths)
{
    QStringList names;
    for (const QString& p : paths)
        names << QFileInfo(p).fileName();
    return names;
}
} // namespace

void TestLinkPort::consolesLeftOutBoardUartsTakenIn()
{
    NoPortsFolder config;
    FakeSystem fake;
    const QString uart = QStringLiteral("platform/serial8250");
    fake.addTty(QStringLiteral("ttyS0"), uart, 4); // the console
    fake.addTty(QStringLiteral("ttyS1"), uart, 4);
    fake.addTty(QStringLiteral("ttyS2"), uart, 0); // no hardware
    fake.addTty(QStringLiteral("ttySC1"), QStringLiteral("spi0.0"), 4);
    fake.addTty(QStringLiteral("ttyAMA0"), QStringLiteral("amba/fe201000.serial"));
    fake.addTty(QStringLiteral("ttyAMA1"), QStringLiteral("amba/fe201400.serial"), 0);
    fake.addTty(QStringLiteral("ttyUSB0"), QStringLiteral("usb1/1-1/1-1:1.0/ttyUSB0"));
    fake.addTty(QStringLiteral("ttymxc2"), QStringLiteral("soc/30880000.serial"), 4);
    fake.addTty(QStringLiteral("ttyTHS1"), QStringLiteral("soc/3100000.serial"), 4);
    fake.addTty(QStringLiteral("ttyO0"), QStringLiteral("ocp/44e09000.serial"), 4);
    // The console list names a virtual console alias and the UART.
    fake.addTty(QStringLiteral("tty0"), QString());
    fake.write(fake.sys() + QStringLiteral("/class/tty/tty0/active"), "tty1\n");
    fake.write(fake.sys() + QStringLiteral("/class/tty/console/active"), "tty0 ttyS0\n");

    QCOMPARE(NamesOf(AutomaticPorts()),
             (QStringList{"ttyUSB0", "ttyS1", "ttyAMA0", "ttySC1", "ttymxc2", "ttyO0", "ttyTHS1"}));
    const QList<LeftOutPort> out = LeftOutPorts();
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().device, fake.dev() + QStringLiteral("/ttyS0"));
    QCOMPARE(out.first().reason, LeftOutReason::Console);

    // Through a console alias: "tty0" stands for the tty it is active on.
    fake.write(fake.sys() + QStringLiteral("/class/tty/tty0/active"), "ttyAMA0\n");
    fake.write(fake.sys() + QStringLiteral("/class/tty/console/active"), "tty0\n");
    QVERIFY(!NamesOf(AutomaticPorts()).contains(QStringLiteral("ttyAMA0")));
    QVERIFY(NamesOf(AutomaticPorts()).contains(QStringLiteral("ttyS0")));

    // What the user linked, the user meant: the console through the ports folder.
    const QString ports = PortsFolder();
    QVERIFY(QDir().mkpath(ports));
    QVERIFY(QFile::link(fake.dev() + QStringLiteral("/ttyAMA0"), ports + QStringLiteral("/COM1")));
    QCOMPARE(ComDevicePath(1), fake.dev() + QStringLiteral("/ttyAMA0"));
    QVERIFY(LeftOutPorts().isEmpty());
}

void TestLinkPort::loginTerminalLeftOut()
{
    NoPortsFolder config;
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    FakeSystem fake;
    // ttyS1 of the fake tree is the real pty, so a real process can make it
    // its controlling terminal; /proc is the real one.
    fake.addTty(QStringLiteral("ttyS1"), QStringLiteral("platform/serial8250"), 4, false);
    fake.link(fake.dev() + QStringLiteral("/ttyS1"), peer.slavePath());
    fake.addTty(QStringLiteral("ttyS2"), QStringLiteral("platform/serial8250"), 4);
    SystemRoots roots = Roots();
    roots.proc = QStringLiteral("/proc");
    SetSystemRoots(roots);
    QCOMPARE(NamesOf(AutomaticPorts()), (QStringList{"ttyS1", "ttyS2"}));

    int ready[2];
    int go[2];
    QVERIFY(::pipe(ready) == 0 && ::pipe(go) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        ::setsid();
        const int fd = ::open(QFile::encodeName(peer.slavePath()).constData(), O_RDWR);
        const char ok = fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(go[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char ok = 0;
    QCOMPARE(::read(ready[0], &ok, 1), ssize_t(1));
    ::close(ready[0]);
    const QStringList during = NamesOf(AutomaticPorts());
    const QList<LeftOutPort> out = LeftOutPorts();
    ::close(go[1]);
    ::waitpid(child, nullptr, 0);
    QCOMPARE(ok, 'y');

    QCOMPARE(during, QStringList{"ttyS2"});
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().reason, LeftOutReason::LoginOnIt);
    QCOMPARE(out.first().pid, qint64(child));
    QCOMPARE(out.first().program, QStringLiteral("tst_link_port"));
    // Once that session has ended, the port is back.
    QCOMPARE(NamesOf(AutomaticPorts()), (QStringList{"ttyS1", "ttyS2"}));
}

void TestLinkPort::openReasons_data()
{
    QTest::addColumn<QString>("target"); // what COM1 links to; "" for none
    QTest::addColumn<PortError>("reason");
    QTest::newRow("regular file") << "file" << PortError::NotSerial;
    QTest::newRow("/dev/null") << "/dev/null" << PortError::NotSerial;
    QTest::newRow("folder") << "folder" << PortError::NotSerial;
    QTest::newRow("dangling") << "gone" << PortError::DanglingLink;
    QTest::newRow("no link") << "" << PortError::NoLink;
}

void TestLinkPort::openReasons()
{
    QFETCH(QString, target);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    const QString ports = peer.linkAs(2);
    QTemporaryDir dir;
    QString path = target;
    if (target == QLatin1String("file")) {
        path = dir.filePath(QStringLiteral("notes.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    } else if (target == QLatin1String("folder")) {
        path = dir.path();
    } else if (target == QLatin1String("gone")) {
        path = dir.filePath(QStringLiteral("gone"));
    }
    if (!path.isEmpty()) QVERIFY(QFile::link(path, ports + QStringLiteral("/COM1")));
    QVERIFY(!port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    QCOMPARE(port.CommHandle(), -1);
    QTEST(port.LastOpenResult().error, "reason");
    if (!path.isEmpty()) QCOMPARE(port.LastOpenResult().device, path);
    if (target == QLatin1String("file")) {
        // Nothing was written into the file.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
    }
    // The same reason from the opening itself, for the path behind the link.
    PortOpenResult direct;
    if (!path.isEmpty()) {
        QVERIFY(!OpenPortDevice(ports + QStringLiteral("/COM1"), &direct).isOpen());
        QTEST(direct.error, "reason");
        QVERIFY(!direct.osText.isEmpty());
    }
}

void TestLinkPort::heldByAnotherProcess_data()
{
    QTest::addColumn<int>("lockAgeS");
    QTest::newRow("fresh lock file") << 0;
    // A holder that has run for an hour: its lock file's age says nothing
    // about whether it still runs.
    QTest::newRow("lock file an hour old") << 3600;
}

void TestLinkPort::heldByAnotherProcess()
{
    QFETCH(int, lockAgeS);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    {
        HoldingChild child(peer.slavePath());
        QVERIFY(child.holding());
        const QString lockFile = QtLockFileOf(peer.slavePath());
        if (lockAgeS > 0) {
            const time_t then = ::time(nullptr) - lockAgeS;
            const utimbuf times{then, then};
            QCOMPARE(::utime(QFile::encodeName(lockFile).constData(), &times), 0);
        }
        QVERIFY(!port.OpenComm(1, QString::fromLatin1(Mode19200e)));
        const PortOpenResult& r = port.LastOpenResult();
        QCOMPARE(r.error, PortError::Held);
        QCOMPARE(r.device, peer.slavePath());
        // Through the lock file the holder is known by its PID.
        QCOMPARE(r.lockPid, qint64(child.pid()));
        QCOMPARE(r.lockFile, lockFile);
        // The holder's lock file is still its own.
        QLockFile probe(lockFile);
        qint64 pid = 0;
        QString host;
        QString app;
        QVERIFY(probe.getLockInfo(&pid, &host, &app));
        QCOMPARE(pid, qint64(child.pid()));
    }
    // Once the child has let go, the port opens.
    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));
}

void TestLinkPort::liveLockFileKept_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("ageS");
    // QLockFile's format names the program, as /proc/PID/exe shows it.
    QTest::newRow("QLockFile's, fresh") << "qt" << 0;
    QTest::newRow("QLockFile's, an hour old") << "qt" << 3600;
    // The PID alone, right-aligned in ten columns: lockdev and minicom.
    QTest::newRow("PID only, fresh") << "pid" << 0;
    QTest::newRow("PID only, an hour old") << "pid" << 3600;
}

// A lock file whose process runs but holds no lock on the file itself (a
// program that wrote it and keeps running) keeps the port held, however old.
void TestLinkPort::liveLockFileKept()
{
    QFETCH(QString, format);
    QFETCH(int, ageS);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    IdleChild owner;
    QVERIFY(owner.pid() > 0);
    const QString lockFile = QtLockFileOf(peer.slavePath());
    const QByteArray content =
        format == QLatin1String("qt")
            ? QByteArray::number(owner.pid()) + '\n' +
                  QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")))
                      .fileName()
                      .toUtf8() +
                  '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
            : QString::asprintf("%10d\n", int(owner.pid())).toUtf8();
    {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const auto removeLock = qScopeGuard([&lockFile]() { QFile::remove(lockFile); });
    if (ageS > 0) {
        const time_t then = ::time(nullptr) - ageS;
        const utimbuf times{then, then};
        QCOMPARE(::utime(QFile::encodeName(lockFile).constData(), &times), 0);
    }

    QVERIFY(!port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    const PortOpenResult& r = port.LastOpenResult();
    QCOMPARE(r.error, PortError::Held);
    QCOMPARE(r.lockPid, qint64(owner.pid()));
    QCOMPARE(r.lockFile, lockFile);
    // The owner's lock file is as it wrote it.
    QFile file(lockFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestLinkPort::deadLockFileOwner_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("ageS");
    QTest::newRow("QLockFile's, fresh") << "qt" << 0;
    QTest::newRow("QLockFile's, an hour old") << "qt" << 3600;
    QTest::newRow("PID only, fresh") << "pid" << 0;
    QTest::newRow("PID only, an hour old") << "pid" << 3600;
}

// A lock file whose program has ended, however young, holds nothing: the
// listing calls the port free, and the port opens.
void TestLinkPort::deadLockFileOwner()
{
    QFETCH(QString, format);
    QFETCH(int, ageS);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    // The PID of a child that has ended and been waited for.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    QVERIFY(ended > 0);
    int status = 0;
    QCOMPARE(::waitpid(ended, &status, 0), ended);
    QVERIFY(::kill(ended, 0) != 0 && errno == ESRCH);

    const QString lockFile = QtLockFileOf(peer.slavePath());
    {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(format == QLatin1String("qt")
                       ? QByteArray::number(ended) + '\n' +
                             QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")))
                                 .fileName()
                                 .toUtf8() +
                             '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
                       : QString::asprintf("%10d\n", int(ended)).toUtf8());
    }
    const auto removeLock = qScopeGuard([&lockFile]() { QFile::remove(lockFile); });
    if (ageS > 0) {
        const time_t then = ::time(nullptr) - ageS;
        const utimbuf times{then, then};
        QCOMPARE(::utime(QFile::encodeName(lockFile).constData(), &times), 0);
    }

    const PortOpenResult listed = InspectPortDevice(peer.slavePath());
    QCOMPARE(listed.error, PortError::None);
    QCOMPARE(listed.lockPid, qint64(0));
    QVERIFY2(port.OpenComm(1, QString::fromLatin1(Mode19200e)),
             qPrintable(port.LastOpenResult().osText));
    // The port's own lock file took the dead one's place.
    QLockFile own(lockFile);
    qint64 pid = 0;
    QString host;
    QString app;
    QVERIFY(own.getLockInfo(&pid, &host, &app));
    QCOMPARE(pid, qint64(::getpid()));
    port.CloseComm();
    QVERIFY(!QFileInfo::exists(lockFile));
}

void TestLinkPort::deadLockFileOfAnotherUser_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("QLockFile's") << "qt";
    QTest::newRow("PID only") << "pid";
}

// A lock file root left behind when its program died: the sticky lock folder
// lets no other user remove it, so an unprivileged opening cannot take it
// over. That is a lack of permission, told with the lock file and its ended
// PID, and not a port held by a program that does not exist.
void TestLinkPort::deadLockFileOfAnotherUser()
{
    QFETCH(QString, format);
    if (::geteuid() != 0) QSKIP("needs root to leave a lock file another user may not remove");
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    const QString device = peer.slavePath();
    QCOMPARE(::chmod(QFile::encodeName(device).constData(), 0666), 0);
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    QVERIFY(ended > 0);
    int status = 0;
    QCOMPARE(::waitpid(ended, &status, 0), ended);

    const QString lockFile = QtLockFileOf(device);
    QByteArray content;
    {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        content = format == QLatin1String("qt")
                      ? QByteArray::number(ended) + "\nminicom\n" +
                            QSysInfo::machineHostName().toUtf8() + '\n'
                      : QString::asprintf("%10d\n", int(ended)).toUtf8();
        file.write(content);
    }
    const auto removeLock = qScopeGuard([&lockFile]() { QFile::remove(lockFile); });

    const auto tryOpen = [device]() {
        PortOpenResult opened;
        PortDevice fd = OpenPortDevice(device, &opened);
        const bool isOpen = fd.isOpen();
        fd.close();
        const PortOpenResult listed = InspectPortDevice(device);
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(int(isOpen))
            .arg(PortErrorName(opened.error))
            .arg(opened.staleLockPid)
            .arg(opened.lockPid)
            .arg(PortErrorName(listed.error))
            .arg(listed.staleLockPid)
            .toUtf8();
    };
    const QString expected = QStringLiteral("0 %1 %2 0 %1 %2")
                                 .arg(PortErrorName(PortError::NoPermission))
                                 .arg(ended);
    QCOMPARE(RunUnprivileged(tryOpen), expected.toUtf8());
    // The lock file is left as it was found.
    QFile file(lockFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestLinkPort::exclusiveHolderLeftAlone_data()
{
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<bool>("otherMaster"); // the holder has another pty pair's master open
    // Root's open() passes TIOCEXCL: only the flag read on the new descriptor
    // tells that the port is taken.
    QTest::newRow("as root") << false << false;
    QTest::newRow("as an unprivileged user") << true << false;
    // A master of its own is not this pty's far end: the holder still holds it.
    QTest::newRow("as root, the holder has another pty's master") << false << true;
}

void TestLinkPort::exclusiveHolderLeftAlone()
{
    QFETCH(bool, unprivileged);
    QFETCH(bool, otherMaster);
    if (::geteuid() != 0) QSKIP("needs root to open the port both as root and as another user");
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    const QString device = peer.slavePath();
    const QByteArray slave = QFile::encodeName(device);
    QCOMPARE(::chmod(slave.constData(), 0666), 0);

    // The holder is a program that locks with TIOCEXCL alone, as terminal
    // programs do: no lock file, no flock().
    ExclusiveHolder holder(device, "minicom", false, otherMaster);
    QVERIFY(holder.holding());

    const auto tryOpen = [device]() {
        PortOpenResult r;
        PortDevice fd = OpenPortDevice(device, &r);
        const bool opened = fd.isOpen();
        fd.close();
        return (QString::number(opened) + QLatin1Char(' ') + PortErrorName(r.error)).toUtf8();
    };
    const QByteArray got = unprivileged ? RunUnprivileged(tryOpen) : tryOpen();
    QCOMPARE(got, QByteArray("0 ") + PortErrorName(PortError::Held).toUtf8());

    // The holder still holds the port exclusively, read on its own descriptor.
    QCOMPARE(holder.exclusiveFlag(), 1);
    // The refused opening left no lock file that would keep the holder's
    // next opening out.
    QVERIFY(!QFileInfo::exists(QtLockFileOf(device)));
}

void TestLinkPort::staleExclusiveFlag_data()
{
    QTest::addColumn<bool>("providerApart"); // the pty's master in a process of its own
    QTest::addColumn<bool>("holderEnds");
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QByteArray>("outcome");
    const QByteArray used("opened, stale flag");
    const QByteArray held("held, EBUSY");
    for (const bool apart : {false, true}) {
        const char* provider = apart ? "provider apart" : "provider in this process";
        QTest::addRow("%s, holder ended, as root", provider) << apart << true << false << used;
        // The kernel keeps everyone but root out, stale flag or not.
        QTest::addRow("%s, holder ended, unprivileged", provider) << apart << true << true << held;
        QTest::addRow("%s, holder runs, as root", provider) << apart << false << false << held;
        QTest::addRow("%s, holder runs, unprivileged", provider) << apart << false << true << held;
    }
}

// A pseudo-terminal keeps TIOCEXCL after its setter has gone while its master
// is open, and its provider keeps a slave descriptor open besides. Neither
// makes the port held: only another program that has it open does.
void TestLinkPort::staleExclusiveFlag()
{
    QFETCH(bool, providerApart);
    QFETCH(bool, holderEnds);
    QFETCH(bool, unprivileged);
    QFETCH(QByteArray, outcome);
    if (::geteuid() != 0) QSKIP("needs root to open the port both as root and as another user");
    PtyPeer peer;
    std::unique_ptr<PtyProvider> provider;
    QString device;
    int keepAlive = -1;
    if (providerApart) {
        provider = std::make_unique<PtyProvider>("socat");
        QVERIFY(provider->ok());
        device = provider->slavePath();
    } else {
        QVERIFY(peer.isOpen());
        device = peer.slavePath();
        QCOMPARE(::chmod(QFile::encodeName(device).constData(), 0666), 0);
        keepAlive = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(keepAlive >= 0);
    }
    const auto closeKeepAlive = qScopeGuard([keepAlive]() {
        if (keepAlive >= 0) ::close(keepAlive);
    });
    auto holder = std::make_unique<ExclusiveHolder>(device, "minicom", false);
    QVERIFY(holder->holding());
    if (holderEnds) holder.reset();
    QCOMPARE(ExclusiveFlagOf(device), 1);

    const auto tryOpen = [device]() {
        PortOpenResult r;
        PortDevice fd = OpenPortDevice(device, &r);
        const bool opened = fd.isOpen();
        fd.close();
        if (opened) return QByteArray(r.staleExclusive ? "opened, stale flag" : "opened");
        return (PortErrorName(r.error) + QStringLiteral(", ")).toUtf8() +
               ::strerrorname_np(r.osError);
    };
    QCOMPARE(unprivileged ? RunUnprivileged(tryOpen) : tryOpen(), outcome);
    // The flag is as it was: a stale one is not the tool's to clear, a
    // holder's still its holder's.
    QCOMPARE(ExclusiveFlagOf(device), 1);
    if (holder) QCOMPARE(holder->exclusiveFlag(), 1);
    QVERIFY(!QFileInfo::exists(QtLockFileOf(device)));
}

void TestLinkPort::plainOpenRefusedWhileOpen()
{
    if (::geteuid() != 0) QSKIP("needs root to drop privileges in a child");
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    const QString device = peer.slavePath();
    QCOMPARE(::chmod(QFile::encodeName(device).constData(), 0666), 0);
    // A program that knows neither lock files nor flock(): only TIOCEXCL keeps
    // it out.
    const auto plainOpen = [device]() {
        const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY);
        const int error = errno;
        if (fd >= 0) ::close(fd);
        return (fd >= 0 ? QByteArray("opened") : QByteArray(::strerrorname_np(error)));
    };

    PortDevice fd = OpenPortDevice(device);
    QVERIFY(fd.isOpen());
    QCOMPARE(RunUnprivileged(plainOpen), QByteArray("EBUSY"));
    fd.close();
    // Closing gives the exclusive mode back.
    QCOMPARE(RunUnprivileged(plainOpen), QByteArray("opened"));
}

void TestLinkPort::noPermission_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("mode");
    QTest::newRow("root's alone, 0600") << 0 << 0600;
    QTest::newRow("a group's the user is not in, 0660") << 20 << 0660;
}

void TestLinkPort::noPermission()
{
    QFETCH(int, group);
    QFETCH(int, mode);
    if (::geteuid() != 0) QSKIP("needs root to give the device away and drop privileges");
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    const QByteArray slave = QFile::encodeName(peer.slavePath());
    QCOMPARE(::chown(slave.constData(), 0, static_cast<gid_t>(group)), 0);
    QCOMPARE(::chmod(slave.constData(), static_cast<mode_t>(mode)), 0);

    const QString device = peer.slavePath();
    const QByteArray got = RunUnprivileged([device]() {
        PortOpenResult r;
        PortDevice fd = OpenPortDevice(device, &r);
        fd.close();
        return (PortErrorName(r.error) + QLatin1Char(' ') + QString::number(r.osError)).toUtf8();
    });
    QCOMPARE(got,
             (PortErrorName(PortError::NoPermission) + QStringLiteral(" %1").arg(EACCES)).toUtf8());
    // No lock file is left behind by the refused opening.
    QVERIFY(!QFileInfo::exists(QtLockFileOf(peer.slavePath())));
    // Root still opens it.
    PortDevice fd = OpenPortDevice(device);
    QVERIFY(fd.isOpen());
    fd.close();
}

void TestLinkPort::refusedWhileHeld_data()
{
    QTest::addColumn<QString>("holder");
    QTest::newRow("QSerialPort") << "qserialport";
    QTest::newRow("flock on a descriptor") << "flock";
    QTest::newRow("the tool's own opening") << "tool";
    QTest::newRow("lock file only") << "lockfile";
}

void TestLinkPort::refusedWhileHeld()
{
    // These tests run as root, whom TIOCEXCL alone does not stop.
    QFETCH(QString, holder);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);

    QSerialPort serial;
    int fd = -1;
    PortDevice tool;
    QLockFile lockFile(QtLockFileOf(peer.slavePath()));
    if (holder == QLatin1String("qserialport")) {
        serial.setPortName(peer.slavePath());
        QVERIFY2(serial.open(QIODevice::ReadWrite), qPrintable(serial.errorString()));
    } else if (holder == QLatin1String("flock")) {
        fd = ::open(QFile::encodeName(peer.slavePath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    } else if (holder == QLatin1String("tool")) {
        tool = OpenPortDevice(peer.slavePath());
        QVERIFY(tool.isOpen());
    } else {
        QVERIFY(lockFile.tryLock(0));
    }

    QVERIFY(!port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    QCOMPARE(port.CommHandle(), -1);

    serial.close();
    tool.close();
    if (fd >= 0) ::close(fd);
    lockFile.unlock();

    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    QVERIFY(port.CommHandle() >= 0);
    port.CloseComm();
    QCOMPARE(port.CommHandle(), -1);
}

void TestLinkPort::keepsOthersOut_data()
{
    QTest::addColumn<QString>("other");
    QTest::newRow("QSerialPort") << "qserialport";
    QTest::newRow("flock") << "flock";
    QTest::newRow("the tool's own opening") << "tool";
}

void TestLinkPort::keepsOthersOut()
{
    QFETCH(QString, other);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);

    auto tryOther = [&]() -> bool {
        if (other == QLatin1String("qserialport")) {
            QSerialPort serial;
            serial.setPortName(peer.slavePath());
            const bool ok = serial.open(QIODevice::ReadWrite);
            serial.close();
            return ok;
        }
        if (other == QLatin1String("flock")) {
            const int fd =
                ::open(QFile::encodeName(peer.slavePath()).constData(), O_RDWR | O_NOCTTY);
            if (fd < 0) return false;
            const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            return ok;
        }
        return OpenPortDevice(peer.slavePath()).isOpen();
    };

    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    QVERIFY(!tryOther());
    port.CloseComm();
    QVERIFY(tryOther());
}

void TestLinkPort::reopensWithoutLeaks()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(4);
    const int before = OpenFdCount();
    for (int i = 0; i < 50; ++i) {
        QVERIFY(port.OpenComm(4, QString::fromLatin1(Mode19200e)));
        port.CloseComm();
    }
    QCOMPARE(OpenFdCount(), before);
    QVERIFY(!QFileInfo::exists(QtLockFileOf(peer.slavePath())));
}

void TestLinkPort::lineSettings_data()
{
    AddModeTextRows();
    QTest::newRow("keys") << "baud=57600 parity=n data=8 stop=1" << int(B57600) << int(CS8)
                          << 57600;
}

void TestLinkPort::lineSettings()
{
    QFETCH(QString, text);
    QFETCH(int, speed);
    QFETCH(int, cflagBits);
    QFETCH(int, baud);
    const QString& mode = text;
    // A pty always reports CS8 and no PARENB whatever it is told (it carries
    // no parity): of the character format only PARODD and CSTOPB show here,
    // and a character takes a start bit, 8 data bits and its stop bits. The
    // format itself is checked on termios values in tst_link_core.
    const int ptyBits = cflagBits & (PARODD | CSTOPB);
    const int ptyBitsPerChar = 1 + 8 + ((cflagBits & CSTOPB) ? 2 : 1);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(3);
    SetCookedLine(peer, B2400);

    QVERIFY(port.OpenComm(3, mode));
    const termios t = LineOf(peer);
    QCOMPARE(int(cfgetospeed(&t)), speed);
    QCOMPARE(int(cfgetispeed(&t)), speed);
    QCOMPARE(int(t.c_cflag & (PARODD | CSTOPB)), ptyBits);
    // Flow control off, a plain byte pipe.
    QCOMPARE(int(t.c_cflag & CRTSCTS), 0);
    QCOMPARE(int(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP)), 0);
    QCOMPARE(int(t.c_lflag & (ICANON | ECHO | ISIG)), 0);
    QCOMPARE(int(t.c_oflag & OPOST), 0);
    QVERIFY(t.c_cflag & CLOCAL);
    QVERIFY(t.c_cflag & CREAD);
    QCOMPARE(port.CommBaudRate(), baud);
    QCOMPARE(port.CommBitsPerChar(), ptyBitsPerChar);
}

void TestLinkPort::appliedLineOfEveryEntry_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("baud");
    QTest::addColumn<char>("parity");
    QTest::newRow("4800,n,8,1") << 0 << 4800 << 'n';
    QTest::newRow("4800,e,8,1") << 1 << 4800 << 'e';
    QTest::newRow("9600,n,8,1") << 2 << 9600 << 'n';
    QTest::newRow("9600,e,8,1") << 3 << 9600 << 'e';
    QTest::newRow("19200,n,8,1") << 4 << 19200 << 'n';
    QTest::newRow("19200,e,8,1") << 5 << 19200 << 'e';
    QTest::newRow("38400,n,8,1") << 6 << 38400 << 'n';
    QTest::newRow("38400,e,8,1") << 7 << 38400 << 'e';
    QTest::newRow("57600,n,8,1") << 8 << 57600 << 'n';
    QTest::newRow("57600,e,8,1") << 9 << 57600 << 'e';
    QTest::newRow("115200,n,8,1") << 10 << 115200 << 'n';
    QTest::newRow("115200,e,8,1") << 11 << 115200 << 'e';
}

void TestLinkPort::appliedLineOfEveryEntry()
{
    // What the driver is handed for each of the twelve entries: a pty drops
    // the parity (and the character size), so the termios given to tcsetattr
    // is read back through the link's seam; the speed also shows on the pty.
    QFETCH(int, entry);
    QFETCH(int, baud);
    QFETCH(char, parity);
    QCOMPARE(QByteArray(BaudRateList[entry]), QByteArray(QTest::currentDataTag()));
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(3);
    SetCookedLine(peer, B2400);

    QVERIFY(port.OpenComm(3, QString::fromLatin1(BaudRateList[entry])));
    const AppliedLine applied = LastAppliedLine();
    QCOMPARE(applied.device, QFileInfo(peer.slavePath()).canonicalFilePath());
    QCOMPARE(applied.line.baud, baud);
    QCOMPARE(applied.line.parity, parity);
    QCOMPARE(applied.line.dataBits, 8);
    QCOMPARE(applied.line.stopBits, 10);
    QCOMPARE(port.CommBaudRate(), baud);
    port.CloseComm();
}

void TestLinkPort::unparsableModeLeavesLine_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("empty") << "";
    QTest::newRow("words") << "fast please";
    QTest::newRow("bad parity") << "19200,x,8,1";
    QTest::newRow("9 data bits") << "19200,e,9,1";
    QTest::newRow("speed the line cannot take") << "14400,n,8,1";
}

void TestLinkPort::unparsableModeLeavesLine()
{
    QFETCH(QString, mode);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    SetCookedLine(peer, B2400);
    const termios before = LineOf(peer);

    QVERIFY(port.OpenComm(1, mode));
    QVERIFY(port.CommHandle() >= 0);
    const termios t = LineOf(peer);
    QCOMPARE(int(cfgetospeed(&t)), int(B2400));
    QCOMPARE(int(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)),
             int(before.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)));
    QCOMPARE(port.CommBaudRate(), 2400);
}

void TestLinkPort::closeRestoresLine()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    SetCookedLine(peer, B1200);
    const termios before = LineOf(peer);

    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    const termios during = LineOf(peer);
    QVERIFY(cfgetospeed(&during) == B19200);
    QVERIFY(during.c_lflag != before.c_lflag);
    port.CloseComm();

    const termios after = LineOf(peer);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_oflag, before.c_oflag);
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(cfgetospeed(&after), cfgetospeed(&before));
    QCOMPARE(cfgetispeed(&after), cfgetispeed(&before));
    QVERIFY(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(before.c_cc)));

    // No exclusive mode and no lock file left behind.
    const int fd = ::open(QFile::encodeName(peer.slavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    int exclusive = -1;
    QCOMPARE(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ::close(fd);
    QCOMPARE(exclusive, 0);
    QVERIFY(!QFileInfo::exists(QtLockFileOf(peer.slavePath())));
}

void TestLinkPort::idleReadTakesAMillisecond()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));

    QElapsedTimer timer;
    timer.start();
    uint8_t b = 0;
    for (int i = 0; i < 40; ++i)
        QVERIFY(!port.ReadCommByte(b));
    const qint64 idle = timer.elapsed();
    QVERIFY2(idle >= 38 && idle < 3000, qPrintable(QString::number(idle)));

    // A waiting byte comes back at once, one at a time, in order.
    peer.writeNow("QZ");
    QTest::qSleep(20);
    timer.restart();
    QVERIFY(port.ReadCommByte(b));
    QCOMPARE(b, uint8_t('Q'));
    QVERIFY(port.ReadCommByte(b));
    QCOMPARE(b, uint8_t('Z'));
    QVERIFY(!port.ReadCommByte(b));
}

void TestLinkPort::writesReachTheLine()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));

    QElapsedTimer timer;
    timer.start();
    port.SendByte(0x09);
    const qint64 afterByte = timer.elapsed();
    const QByteArray text(200, 'T');
    port.SendText(text.constData(), int(text.size()));
    const qint64 afterText = timer.elapsed();
    port.SendByte(0x0D);
    // The pauses after the writes: 1 ms after a byte, 5 ms after a text.
    QVERIFY2(afterByte >= 1, qPrintable(QString::number(afterByte)));
    QVERIFY2(afterText - afterByte >= 5, qPrintable(QString::number(afterText)));
    // Bytes go out unchanged: no CR-to-LF or other translation.
    QCOMPARE(peer.readFor(200), QByteArray("\t") + text + QByteArray("\r"));
}

void TestLinkPort::goneAwayDoesNotSpin()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    peer.closeMaster();

    QElapsedTimer timer;
    timer.start();
    const double cpu0 = ThreadCpuMs();
    uint8_t b = 0;
    for (int i = 0; i < 100; ++i)
        QVERIFY(!port.ReadCommByte(b));
    const double cpu = ThreadCpuMs() - cpu0;
    const qint64 wall = timer.elapsed();
    QVERIFY2(wall >= 95 && wall < 5000, qPrintable(QString::number(wall)));
    QVERIFY2(cpu < 0.5 * wall, qPrintable(QStringLiteral("cpu %1 ms of %2").arg(cpu).arg(wall)));
}

void TestLinkPort::writeToGoneAwayReturns()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    peer.closeMaster();
    QElapsedTimer timer;
    timer.start();
    const QByteArray text(255, 'T');
    port.SendText(text.constData(), int(text.size()));
    port.SendByte(0x0D);
    QVERIFY(timer.elapsed() < 3000);
}

void TestLinkPort::writeToStuckLineGivesUp()
{
    // Nobody reads the master: once the pty's buffers are full a write waits
    // for the driver to take its bytes, as writes do, but not for ever.
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    const QByteArray text(255, 'T');
    QElapsedTimer total;
    total.start();
    qint64 longest = 0;
    while (longest < 900 && total.elapsed() < 20000) {
        QElapsedTimer one;
        one.start();
        port.SendText(text.constData(), int(text.size()));
        longest = std::max(longest, one.elapsed());
    }
    QVERIFY2(longest >= 900 && longest < 5000, qPrintable(QString::number(longest)));
}

void TestLinkPort::lineFailuresAreKept()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    QVERIFY(port.OpenComm(1, QString::fromLatin1(Mode19200e)));
    QVERIFY(!port.LastLineApplied().refused);
    QCOMPARE(port.LastLineApplied().line.baud, 19200);

    // An idle line is no failure.
    uint8_t b = 0;
    port.SendByte('A');
    QVERIFY(port.LastWriteResult().ok());
    QVERIFY(!port.ReadCommByte(b));
    QVERIFY(port.LastReadResult().ok());

    // The other end goes away: both the write and the read say so, with the
    // system's error beside it, where a read used to look like an idle line.
    peer.closeMaster();
    const QByteArray text(16, 'T');
    port.SendText(text.constData(), int(text.size()));
    QCOMPARE(port.LastWriteResult().error, PortError::NoDevice);
    QCOMPARE(port.LastWriteResult().osError, EIO);
    QVERIFY(!port.ReadCommByte(b));
    QCOMPARE(port.LastReadResult().error, PortError::NoDevice);
    QVERIFY(port.LastReadResult().osError != 0);

    // The first failure of an exchange is kept until the next one begins.
    port.SendByte('B');
    QCOMPARE(port.LastWriteResult().error, PortError::NoDevice);
    port.clearWriteResult();
    QVERIFY(port.LastWriteResult().ok());
}

QTEST_GUILESS_MAIN(TestLinkPort)
#include "tst_link_port.moc"
