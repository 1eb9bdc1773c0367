// The port diagnosis over real ports: each reason with its state and advice,
// the holder by PID and name, the device facts from a sysfs tree made here.
#include "ChildProcess.h"
#include "Comm.h"
#include "FakeSystem.h"
#include "MessageTable.h"
#include "PinPorts.h"
#include "PortReport.h"
#include "PtyPeer.h"
#include "ScopedConfigHome.h"
#include "Settings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr gid_t DialoutGid = 20;

// The device of a pty given to owner root, group and mode.
void GiveAway(const QString& device, gid_t group, mode_t mode)
{
    const QByteArray path = QFile::encodeName(device);
    QVERIFY(::chown(path.constData(), 0, group) == 0);
    QVERIFY(::chmod(path.constData(), mode) == 0);
}

QString GroupName(gid_t gid)
{
    const group* g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

QString UserName(uid_t uid)
{
    const passwd* p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QString::number(uid);
}

// Lets the unprivileged user reach a folder: every folder from it up to the
// temporary folder it lies in.
void OpenUp(QString path)
{
    const QString top = QDir::tempPath();
    while (path.startsWith(top) && path != top) {
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        path = QFileInfo(path).path();
    }
}

// A lock file of this pty's number, left in the lock folder by a process that
// died with such a pty open (ended by a sanitizer's report, which exits at
// once, or by a time-out, before it removed its lock), answers the
// unprivileged user "held": the folder is sticky, so only the file's owner
// may take it over. Root's opening takes it over and removes it at the close,
// as every opening as root does, so that the user meets the device alone.
void TakeOverStaleLock(const QString& device)
{
    PortOpenResult open;
    const PortDevice taken = OpenPortDevice(device, &open);
    QVERIFY2(taken.isOpen(),
             qPrintable(QStringLiteral("%1 cannot be opened as root first: %2 (lock file %3)")
                            .arg(device, open.osText, open.lockFile)));
}

// Diagnoses COM1 as the unprivileged user and hands back its state and advice
// in that language.
QStringList DiagnoseUnprivileged(Language language)
{
    const QByteArray got = RunUnprivileged([language]() {
        const PortDiagnosis d = DiagnosePort(ResolveComPort(1));
        return (PortErrorName(d.open.error) + QLatin1Char('\n') + StateText(d, language) +
                QLatin1Char('\n') + AdviceText(d, language))
            .toUtf8();
    });
    return QString::fromUtf8(got).split(QLatin1Char('\n'));
}

} // namespace

class TestDiagPorts : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();

    void noPermission_data();
    void noPermission();
    void heldNamesTheHolder_data();
    void heldNamesTheHolder();
    void staleLockFileOfAnotherUser();
    void heldSeenWithoutOpening_data();
    void heldSeenWithoutOpening();
    void listingAndOpeningAgree_data();
    void listingAndOpeningAgree();
    void missingAndNotSerial_data();
    void missingAndNotSerial();
    void freePort();
    void deviceFactsFromSysfs();
    void reportAsJson();
    void failedPortsText();
    void pinPorts();
    void adapterWithoutPort_data();
    void adapterWithoutPort();
    void adaptersInJsonBesidePorts();
    void adapterRenamedAwayFromFolder();
    void networkPortTexts_data();
    void networkPortTexts();
    void rs485PortTexts_data();
    void rs485PortTexts();
    void rs485FailureWords_data();
    void rs485FailureWords();

  private:
    CommPort comm;
};

void TestDiagPorts::initTestCase()
{
    if (::geteuid() != 0) QSKIP("needs root to give devices away and drop privileges");
    FillMessageTable();
}

void TestDiagPorts::noPermission_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("listedInGroupFile");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("advice"); // {group}, {owner}: the device's

    QTest::newRow("outside the group")
        << int(DialoutGid) << 0660 << false << 0
        << "Add yourself to the group {group}, then log in again: sudo usermod -aG {group} $USER";
    QTest::newRow("outside the group, simplified Chinese")
        << int(DialoutGid) << 0660 << false << 1
        << "请将使用者加入群组 {group}, 然后重新登入: sudo usermod -aG {group} $USER";
    QTest::newRow("in the group file, login older")
        << int(DialoutGid) << 0660 << true << 0
        << "You are in the group {group}, but this login is older than that: log out and in again";
    QTest::newRow("in the group file, login older, traditional Chinese")
        << int(DialoutGid) << 0660 << true << 2
        << "您已在群組 {group} 中, 但這次登入早於加入: 請登出後重新登入";
    QTest::newRow("owner only") << 0 << 0600 << false << 0
                                << "Only {owner} may open it (mode 0600)";
}

void TestDiagPorts::noPermission()
{
    QFETCH(int, group);
    QFETCH(int, mode);
    QFETCH(bool, listedInGroupFile);
    QFETCH(int, language);
    QFETCH(QString, advice);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    OpenUp(peer.linkAs(1));
    TakeOverStaleLock(peer.slavePath());
    if (QTest::currentTestFailed()) return;
    GiveAway(peer.slavePath(), static_cast<gid_t>(group), static_cast<mode_t>(mode));

    FakeSystem fake;
    OpenUp(fake.etc());
    const QString user = UserName(UnprivilegedUid);
    fake.write(
        fake.etc() + QStringLiteral("/group"),
        QStringLiteral("root:x:0:\n%1:x:%2:%3\n")
            .arg(GroupName(DialoutGid))
            .arg(DialoutGid)
            .arg(listedInGroupFile ? QStringLiteral("someone,") + user : QStringLiteral("someone"))
            .toLocal8Bit());
    const QStringList got = DiagnoseUnprivileged(LanguageOf(language));
    QCOMPARE(got.size(), 3);
    QCOMPARE(got.at(0), PortErrorName(PortError::NoPermission));
    QCOMPARE(got.at(1), MessageTable[RowPortNoPermission][language]);
    advice.replace(QLatin1String("{group}"), GroupName(static_cast<gid_t>(group)));
    advice.replace(QLatin1String("{owner}"), UserName(0));
    QCOMPARE(got.at(2), advice);
}

// A lock file left by an ended program that this user may not remove: the
// state is the missing permission, and the advice names the file and how to
// get rid of it, in each language, never a program to close.
void TestDiagPorts::staleLockFileOfAnotherUser()
{
    PortOpenResult open;
    open.error = PortError::NoPermission;
    open.osError = EPERM;
    open.lockFile = QStringLiteral("/run/lock/LCK..ttyUSB0");
    open.staleLockPid = 4242;
    const PortDiagnosis d = DiagnoseFailure(ComPort(), open);
    QCOMPARE(StateText(d, Language::English), QStringLiteral("no permission"));
    for (const Language language :
         {Language::English, Language::SimplifiedChinese, Language::TraditionalChinese}) {
        const QString advice = AdviceText(d, language);
        QVERIFY2(advice.contains(QLatin1String("sudo rm /run/lock/LCK..ttyUSB0")),
                 qPrintable(advice));
        QVERIFY2(advice.contains(QLatin1String("4242")), qPrintable(advice));
    }
}

void TestDiagPorts::heldNamesTheHolder_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("advice");
    QTest::newRow("a terminal program")
        << QByteArray("minicom") << "Close minicom (PID {pid}) or wait until it is done";
    QTest::newRow("ModemManager")
        << QByteArray("ModemManager")
        << "ModemManager probes the port; make it leave the port alone: echo "
           "'KERNEL==\"{tty}\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
           "/etc/udev/rules.d/99-nxr300-modemmanager.rules";
}

void TestDiagPorts::heldNamesTheHolder()
{
    QFETCH(QByteArray, program);
    QFETCH(QString, advice);
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    HoldingChild child(peer.slavePath(), program);
    QVERIFY(child.holding());

    // The scan's own opening, then what the diagnosis adds to it.
    QVERIFY(!comm.OpenComm(1, QStringLiteral("19200,e,8,1")));
    const PortDiagnosis d = DiagnoseFailure(ResolveComPort(1), comm.LastOpenResult());
    QCOMPARE(d.open.error, PortError::Held);
    QCOMPARE(d.holders.size(), 1);
    QCOMPARE(d.holders.first().pid, qint64(child.pid()));
    QCOMPARE(d.holders.first().name, QString::fromLatin1(program));
    QCOMPARE(
        StateText(d, Language::English),
        QStringLiteral("held by %1 (PID %2)").arg(QString::fromLatin1(program)).arg(child.pid()));
    advice.replace(QLatin1String("{pid}"), QString::number(child.pid()));
    advice.replace(QLatin1String("{tty}"), QFileInfo(peer.slavePath()).fileName());
    QCOMPARE(AdviceText(d, Language::English), advice);

    // Found through /proc as well when no lock file tells: a holder seen by
    // its open descriptor alone.
    const QList<ProcessRef> holders = ProcessesHolding(peer.slavePath());
    QCOMPARE(holders.size(), 1);
    QCOMPARE(holders.first().pid, qint64(child.pid()));
}

void TestDiagPorts::heldSeenWithoutOpening_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("unprivileged"); // who looks
    for (const bool unprivileged : {false, true}) {
        const char* who = unprivileged ? "seen by another user" : "seen by root";
        // Root's flock(), seen in /proc/locks by everyone.
        QTest::addRow("flock() alone, %s", who) << "flock" << unprivileged;
        // A lock file with the PID alone, as lockdev writes it.
        QTest::addRow("lock file alone, %s", who) << "lockfile" << unprivileged;
        // TIOCEXCL alone, by a program of the same user as the one who looks.
        QTest::addRow("TIOCEXCL alone, %s", who) << "exclusive" << unprivileged;
    }
}

// Without opening the port, each way of holding it shows, and names the
// holder's PID.
void TestDiagPorts::heldSeenWithoutOpening()
{
    QFETCH(QString, holder);
    QFETCH(bool, unprivileged);
    PtyPeer peer;
    const QString ports = peer.linkAs(1);
    OpenUp(ports);
    const QByteArray slave = QFile::encodeName(peer.slavePath());
    QVERIFY(::chmod(slave.constData(), 0666) == 0);

    std::unique_ptr<IdleChild> lockOwner;
    std::unique_ptr<ExclusiveHolder> exclusive;
    const QString lockFile = QStringLiteral("/var/lock/LCK..") +
                             peer.slavePath().mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    const auto removeLock = qScopeGuard([&lockFile]() { QFile::remove(lockFile); });
    int flockFd = -1;
    qint64 pid = 0;
    if (holder == QLatin1String("flock")) {
        flockFd = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(flockFd >= 0);
        QCOMPARE(::flock(flockFd, LOCK_EX | LOCK_NB), 0);
        pid = ::getpid();
    } else if (holder == QLatin1String("lockfile")) {
        lockOwner = std::make_unique<IdleChild>();
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QString::asprintf("%10d\n", int(lockOwner->pid())).toUtf8());
        pid = lockOwner->pid();
    } else {
        exclusive = std::make_unique<ExclusiveHolder>(peer.slavePath(), "minicom", unprivileged);
        QVERIFY(exclusive->holding());
        pid = exclusive->pid();
    }

    const auto look = []() {
        const PortDiagnosis d = InspectPort(ResolveComPort(1));
        QStringList pids;
        for (const ProcessRef& p : d.holders)
            pids << QString::number(p.pid);
        return (PortStateName(d.open.error) + QLatin1Char(' ') + pids.join(QLatin1Char(',')) +
                QLatin1Char(' ') + QString::number(d.opened))
            .toUtf8();
    };
    const QByteArray got = unprivileged ? RunUnprivileged(look) : look();
    if (flockFd >= 0) ::close(flockFd);
    // The holder seen from this very process is left out of its own list,
    // but the state stays held.
    const QByteArray holders =
        pid == ::getpid() && !unprivileged ? QByteArray() : QByteArray::number(pid);
    QCOMPARE(got, QByteArray("held ") + holders + QByteArray(" 0"));
    if (exclusive) QCOMPARE(exclusive->exclusiveFlag(), 1);
}

void TestDiagPorts::listingAndOpeningAgree_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("state"); // what both say
    QTest::newRow("nobody") << "nobody" << "free";
    // A script's serial library: open() and nothing else.
    QTest::newRow("plain open()") << "plain" << "held";
    QTest::newRow("flock()") << "flock" << "held";
    QTest::newRow("TIOCEXCL") << "exclusive" << "held";
    QTest::newRow("lock file") << "lockfile" << "held";
    // socat's way: the master and a slave kept open, which holds nothing.
    QTest::newRow("pty provider with its slave open") << "provider" << "free";
}

// The ports list (nothing opened) and the opening itself say the same of a
// port, whoever holds it and however: state, holders, advice.
void TestDiagPorts::listingAndOpeningAgree()
{
    QFETCH(QString, holder);
    QFETCH(QString, state);
    PtyPeer peer;
    const QString ports = peer.linkAs(2);
    std::unique_ptr<PtyProvider> provider;
    QString device = peer.slavePath();
    if (holder == QLatin1String("provider")) {
        provider = std::make_unique<PtyProvider>("socat");
        QVERIFY(provider->ok());
        device = provider->slavePath();
    }
    QVERIFY(QFile::link(device, ports + QStringLiteral("/COM1")));

    std::unique_ptr<HoldingChild> child;
    std::unique_ptr<ExclusiveHolder> exclusive;
    std::unique_ptr<IdleChild> lockOwner;
    const QString lockFile = QStringLiteral("/var/lock/LCK..") +
                             device.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    const auto removeLock = qScopeGuard([&lockFile]() { QFile::remove(lockFile); });
    qint64 pid = 0;
    if (holder == QLatin1String("plain") || holder == QLatin1String("flock")) {
        child = std::make_unique<HoldingChild>(
            device, "python3", holder == QLatin1String("plain") ? HoldWay::PlainOpen : HoldWay::FlockOnly);
        QVERIFY(child->holding());
        pid = child->pid();
    } else if (holder == QLatin1String("exclusive")) {
        exclusive = std::make_unique<ExclusiveHolder>(device, "minicom", false);
        QVERIFY(exclusive->holding());
        pid = exclusive->pid();
    } else if (holder == QLatin1String("lockfile")) {
        lockOwner = std::make_unique<IdleChild>();
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QString::asprintf("%10d\n", int(lockOwner->pid())).toUtf8());
        pid = lockOwner->pid();
    }

    const PortDiagnosis listed = InspectPort(ResolveComPort(1));
    const bool opened = comm.OpenComm(1, QStringLiteral("19200,e,8,1"));
    const PortOpenResult why = comm.LastOpenResult();
    comm.CloseComm();
    const PortDiagnosis tried = DiagnoseFailure(ResolveComPort(1), why);

    QCOMPARE(PortStateName(listed.open.error), state);
    QCOMPARE(PortStateName(tried.open.error), state);
    QCOMPARE(opened, state == QLatin1String("free"));
    QCOMPARE(StateText(tried, Language::English), StateText(listed, Language::English));
    QCOMPARE(AdviceText(tried, Language::English), AdviceText(listed, Language::English));
    if (pid > 0) {
        QVERIFY(!listed.holders.isEmpty());
        QCOMPARE(listed.holders.first().pid, pid);
        QCOMPARE(tried.holders.first().pid, pid);
    }
    // Refused before open(): the holder's exclusive mode is as it set it.
    if (exclusive) QCOMPARE(exclusive->exclusiveFlag(), 1);
}

void TestDiagPorts::missingAndNotSerial_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("advice"); // %1 the link
    QTest::newRow("dangling") << "gone"
                              << "link to a missing device"
                              << "Plug the adapter in, or point %1 at the right device";
    QTest::newRow("/dev/null") << "/dev/null"
                               << "not a serial device"
                               << "Point %1 at a serial device";
    QTest::newRow("no link") << ""
                             << "no link"
                             << "";
}

void TestDiagPorts::missingAndNotSerial()
{
    QFETCH(QString, target);
    PtyPeer peer;
    const QString ports = peer.linkAs(2);
    QTemporaryDir dir;
    const QString link = ports + QStringLiteral("/COM1");
    if (target == QLatin1String("gone"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), link));
    else if (!target.isEmpty())
        QVERIFY(QFile::link(target, link));
    const PortDiagnosis d = DiagnosePort(ResolveComPort(1));
    QTEST(StateText(d, Language::English), "state");
    QFETCH(QString, advice);
    QCOMPARE(AdviceText(d, Language::English), advice.isEmpty() ? QString() : advice.arg(link));
}

void TestDiagPorts::freePort()
{
    PtyPeer peer;
    peer.linkAs(1);
    const PortDiagnosis d = DiagnosePort(ResolveComPort(1));
    QCOMPARE(d.open.error, PortError::None);
    QCOMPARE(StateText(d, Language::English), QStringLiteral("free"));
    QCOMPARE(AdviceText(d, Language::English), QString());
    QVERIFY(d.info.pseudoTerminal);
    QCOMPARE(WhatText(d.info, Language::English), QStringLiteral("pseudo-terminal"));
    // Trying it left it free.
    QVERIFY(comm.OpenComm(1, QStringLiteral("19200,e,8,1")));
    comm.CloseComm();
}

void TestDiagPorts::deviceFactsFromSysfs()
{
    FakeSystem fake;
    fake.addUsbDevice(QStringLiteral("1-2"), QStringLiteral("1a86"), QStringLiteral("7523"),
                      QStringLiteral("QinHeng"), QStringLiteral("USB Serial"),
                      QStringLiteral("A1B2"));
    const QString iface = fake.addUsbInterface(QStringLiteral("1-2"), 0, QStringLiteral("ch341"));
    const QString port = iface + QStringLiteral("/ttyUSB0");
    fake.addTty(QStringLiteral("ttyUSB0"), port);
    fake.bindDriver(port, QStringLiteral("usb-serial"), QStringLiteral("ch341-uart"));
    fake.link(fake.dev() + QStringLiteral("/serial/by-id/usb-QinHeng_USB_Serial_A1B2-if00-port0"),
              QStringLiteral("../../ttyUSB0"));
    fake.addUsbDevice(QStringLiteral("1-3"), QStringLiteral("2341"), QStringLiteral("0043"));
    fake.addTty(QStringLiteral("ttyACM0"),
                fake.addUsbInterface(QStringLiteral("1-3"), 0, QStringLiteral("cdc_acm"),
                                     QStringLiteral("02")));

    const DeviceInfo usb = DescribeDevice(fake.dev() + QStringLiteral("/ttyUSB0"));
    QCOMPARE(usb.name, QStringLiteral("ttyUSB0"));
    QCOMPARE(usb.driver, QStringLiteral("ch341"));
    QCOMPARE(usb.vendorId, QStringLiteral("1a86"));
    QCOMPARE(usb.productId, QStringLiteral("7523"));
    QCOMPARE(usb.manufacturer, QStringLiteral("QinHeng"));
    QCOMPARE(usb.product, QStringLiteral("USB Serial"));
    QCOMPARE(usb.serial, QStringLiteral("A1B2"));
    QCOMPARE(usb.usbPath, QStringLiteral("1-2"));
    QCOMPARE(usb.byId,
             fake.dev() + QStringLiteral("/serial/by-id/usb-QinHeng_USB_Serial_A1B2-if00-port0"));
    QCOMPARE(WhatText(usb, Language::English),
             QStringLiteral("ch341, 1a86:7523, QinHeng USB Serial, S/N A1B2, ") + usb.byId);

    const DeviceInfo acm = DescribeDevice(fake.dev() + QStringLiteral("/ttyACM0"));
    QCOMPARE(acm.driver, QStringLiteral("cdc_acm"));
    QCOMPARE(acm.vendorId + QLatin1Char(':') + acm.productId, QStringLiteral("2341:0043"));
    QCOMPARE(acm.byId, QString());
}

void TestDiagPorts::reportAsJson()
{
    PtyPeer peer;
    const QString ports = peer.linkAs(1);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), ports + QStringLiteral("/COM4")));
    PtyPeer held;
    QVERIFY(QFile::link(held.slavePath(), ports + QStringLiteral("/COM12")));
    HoldingChild child(held.slavePath());
    QVERIFY(child.holding());

    const PortsReport report = DiagnoseAllPorts();
    QVERIFY(report.fromPortsFolder);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(PortsJson(report), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject top = doc.object();
    QCOMPARE(top.value(QStringLiteral("source")).toString(), QStringLiteral("ports-folder"));
    const QJsonArray list = top.value(QStringLiteral("ports")).toArray();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("commNo")).toInt(), 1);
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("port")).toString(),
             QStringLiteral("COM1"));
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("state")).toString(),
             QStringLiteral("free"));
    QCOMPARE(list.at(1).toObject().value(QStringLiteral("commNo")).toInt(), 4);
    QCOMPARE(list.at(1).toObject().value(QStringLiteral("state")).toString(),
             QStringLiteral("not-serial"));
    const QJsonObject heldPort = list.at(2).toObject();
    QCOMPARE(heldPort.value(QStringLiteral("commNo")).toInt(), 12);
    QCOMPARE(heldPort.value(QStringLiteral("state")).toString(), QStringLiteral("held"));
    QCOMPARE(heldPort.value(QStringLiteral("device")).toString(), held.slavePath());
    const QJsonObject holder = heldPort.value(QStringLiteral("holders")).toArray().at(0).toObject();
    QCOMPARE(holder.value(QStringLiteral("pid")).toInteger(), qint64(child.pid()));
    QCOMPARE(holder.value(QStringLiteral("name")).toString(), ProcessName(child.pid()));
    QVERIFY(!holder.value(QStringLiteral("name")).toString().isEmpty());
}

void TestDiagPorts::failedPortsText()
{
    PtyPeer peer;
    const QString ports = peer.linkAs(1);
    HoldingChild child(peer.slavePath(), "picocom");
    QVERIFY(child.holding());
    QList<PortDiagnosis> failed;
    QVERIFY(!comm.OpenComm(1, QStringLiteral("19200,e,8,1")));
    failed << DiagnoseFailure(ResolveComPort(1), comm.LastOpenResult());
    QCOMPARE(FailedPortsText(failed, {}, Language::SimplifiedChinese),
             QStringLiteral("无法开启的串口:\nCOM1 %1: 被 picocom (PID %2) 占用 - 请关闭 picocom "
                            "(PID %2) 或等它结束")
                 .arg(peer.slavePath())
                 .arg(child.pid()));
    QCOMPARE(FailedPortsText({}, {}, Language::SimplifiedChinese), QString());
}

// The automatic map written as links, by stable name where there is one; an
// existing folder is left alone unless forced.
void TestDiagPorts::pinPorts()
{
    ScopedConfigHome config;
    FakeSystem fake;
    fake.addUsbDevice(QStringLiteral("1-2"), QStringLiteral("0403"), QStringLiteral("6001"),
                      QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART"),
                      QStringLiteral("A50285BI"));
    const QString iface =
        fake.addUsbInterface(QStringLiteral("1-2"), 0, QStringLiteral("ftdi_sio"));
    fake.addTty(QStringLiteral("ttyUSB0"), iface + QStringLiteral("/ttyUSB0"));
    const QString byId =
        fake.dev() + QStringLiteral("/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    fake.link(byId, QStringLiteral("../../ttyUSB0"));
    fake.addTty(QStringLiteral("ttyS1"), QStringLiteral("platform/serial8250"), 4);

    const PinResult first = PinPorts(false);
    QVERIFY2(first.ok, qPrintable(first.error));
    QCOMPARE(first.folder, PortsFolder());
    QCOMPARE(first.written.size(), 2);
    QCOMPARE(first.written.at(0).target, byId);
    QCOMPARE(first.written.at(1).target, fake.dev() + QStringLiteral("/ttyS1"));
    QCOMPARE(QFileInfo(PortsFolder() + QStringLiteral("/COM1")).symLinkTarget(), byId);
    QCOMPARE(QFileInfo(PortsFolder() + QStringLiteral("/COM2")).symLinkTarget(),
             fake.dev() + QStringLiteral("/ttyS1"));
    // The folder now defines the map, with the same numbers.
    QCOMPARE(ComDevicePath(1), fake.dev() + QStringLiteral("/ttyUSB0"));

    // A second adapter appears in front of the first: the pinned numbers stay.
    fake.addTty(QStringLiteral("ttyACM0"), QStringLiteral("usb1/1-3/1-3:1.0"));
    const PinResult refused = PinPorts(false);
    QVERIFY(!refused.ok);
    QVERIFY(refused.error.contains(PortsFolder()));
    QCOMPARE(QFileInfo(PortsFolder() + QStringLiteral("/COM1")).symLinkTarget(), byId);
    QVERIFY(!QFileInfo::exists(PortsFolder() + QStringLiteral("/COM3")));

    // Forced: the links are written anew from the devices present; other
    // files in the folder stay.
    fake.write(PortsFolder() + QStringLiteral("/notes.txt"), "mine");
    const PinResult forced = PinPorts(true);
    QVERIFY2(forced.ok, qPrintable(forced.error));
    QCOMPARE(forced.written.size(), 3);
    QCOMPARE(QFileInfo(PortsFolder() + QStringLiteral("/COM2")).symLinkTarget(),
             fake.dev() + QStringLiteral("/ttyACM0"));
    QVERIFY(QFileInfo::exists(PortsFolder() + QStringLiteral("/notes.txt")));

    // Nothing present: nothing written, no empty folder that would hide every port.
    QVERIFY(QDir(PortsFolder()).removeRecursively());
    FakeSystem empty;
    const PinResult none = PinPorts(false);
    QVERIFY(!none.ok);
    QVERIFY(!QFileInfo::exists(PortsFolder()));
}

namespace
{
const QString BrlttyAdvice = QStringLiteral(
    "If no braille display is used: sudo systemctl mask brltty-udev.service brltty.path, then "
    "plug the adapter in again; if one is used: sed '/403\\/6001\\//s/^/#/' "
    "/usr/lib/udev/rules.d/85-brltty.rules | sudo tee /etc/udev/rules.d/85-brltty.rules");
constexpr qint64 BrlttyPid = 4242;

// One USB device at 1-4 on a fake bus: its interface bound to driver (none
// when empty), a tty when it has one, brltty running or not, the chip's
// driver loaded or not.
void AddAdapter(FakeSystem& fake, const QString& vendor, const QString& product,
                const QString& bound, bool tty,
                const QString& interfaceClass = QStringLiteral("ff"))
{
    const QString bus = QStringLiteral("1-4");
    fake.addUsbDevice(bus, vendor, product, QStringLiteral("Maker"), QStringLiteral("Bridge"));
    const QString iface = fake.addUsbInterface(bus, 0, bound, interfaceClass);
    if (tty) fake.addTty(QStringLiteral("ttyUSB0"), iface + QStringLiteral("/ttyUSB0"));
}
} // namespace

void TestDiagPorts::adapterWithoutPort_data()
{
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("bound");
    QTest::addColumn<bool>("tty");
    QTest::addColumn<bool>("brltty");
    QTest::addColumn<QString>("loaded"); // a driver whose module is loaded
    QTest::addColumn<QString>("interfaceClass");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("state"); // "" when the adapter is not listed
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QString>("advice");

    QTest::newRow("CH340 with its ttyUSB") << "1a86"
                                           << "7523"
                                           << "ch341" << true << false << "ch341"
                                           << "ff" << 0 << ""
                                           << ""
                                           << "";
    QTest::newRow("CP210x claimed through usbfs")
        << "10c4"
        << "ea60"
        << "usbfs" << false << false << "cp210x"
        << "ff" << 0 << "claimed-usbfs"
        << "claimed by another program through usbfs"
        << "Close the program that holds the adapter through usbfs, then plug it in again";
    QTest::newRow("FTDI unbound while brltty runs")
        << "0403"
        << "6001"
        << "" << false << true << "ftdi_sio"
        << "ff" << 0 << "claimed-by-brltty"
        << "claimed by brltty (PID 4242)" << BrlttyAdvice;
    QTest::newRow("FTDI unbound while brltty runs, simplified Chinese")
        << "0403"
        << "6001"
        << "" << false << true << "ftdi_sio"
        << "ff" << 1 << "claimed-by-brltty"
        << "被 brltty (PID 4242) 占用"
        << QString(BrlttyAdvice)
               .replace(QStringLiteral("If no braille display is used: "),
                        QStringLiteral("若不使用点字显示器: "))
               .replace(QStringLiteral(", then plug the adapter in again; if one is used: "),
                        QStringLiteral(", 然后重新插上转接器; 若使用: "));
    QTest::newRow("CH9102 without driver") << "1a86"
                                           << "55d4"
                                           << "" << false << false << ""
                                           << "02" << 0 << "no-driver"
                                           << "no driver bound"
                                           << "Load its driver: sudo modprobe cdc_acm";
    QTest::newRow("CH9102 without driver, traditional Chinese")
        << "1a86"
        << "55d4"
        << "" << false << false << ""
        << "02" << 2 << "no-driver"
        << "沒有驅動程式"
        << "請載入其驅動程式: sudo modprobe cdc_acm";
    QTest::newRow("PL2303GC on a kernel that does not know it")
        << "067b"
        << "23a3"
        << "" << false << false << "pl2303"
        << "ff" << 0 << "kernel-too-old"
        << "no driver bound"
        << "The driver pl2303 is loaded but does not know this chip: this kernel is too old for it";
    QTest::newRow("a mouse") << "046d"
                             << "c52b"
                             << "" << false << true << ""
                             << "03" << 0 << ""
                             << ""
                             << "";
}

void TestDiagPorts::adapterWithoutPort()
{
    QFETCH(QString, vendor);
    QFETCH(QString, product);
    QFETCH(QString, bound);
    QFETCH(bool, tty);
    QFETCH(bool, brltty);
    QFETCH(QString, loaded);
    QFETCH(QString, interfaceClass);
    QFETCH(int, language);
    QFETCH(QString, state);
    ScopedConfigHome config;
    FakeSystem fake;
    AddAdapter(fake, vendor, product, bound, tty, interfaceClass);
    if (brltty) fake.addProcess(BrlttyPid, QStringLiteral("brltty"));
    fake.addProcess(1, QStringLiteral("systemd"));
    if (!loaded.isEmpty()) QDir().mkpath(fake.sys() + QStringLiteral("/bus/usb/drivers/") + loaded);

    const PortsReport report = DiagnoseAllPorts();
    if (state.isEmpty()) {
        QVERIFY(report.adapters.isEmpty());
        return;
    }
    QCOMPARE(report.adapters.size(), 1);
    const AdapterDiagnosis& d = report.adapters.first();
    QCOMPARE(AdapterProblemName(d.problem), state);
    QCOMPARE(d.adapter.busPath, QStringLiteral("1-4"));
    QTEST(AdapterStateText(d, LanguageOf(language)), "stateText");
    QTEST(AdapterAdvice(d, LanguageOf(language)), "advice");
    // The table names it too.
    const QString table = PortsTable(report, LanguageOf(language));
    QVERIFY2(table.contains(AdapterStateText(d, LanguageOf(language))), qPrintable(table));
    // Only reading: the tree is as it was.
    QCOMPARE(QFileInfo(fake.sys() + QStringLiteral("/devices/usb1/1-4/1-4:1.0/driver")).exists(),
             !bound.isEmpty());
}

void TestDiagPorts::adaptersInJsonBesidePorts()
{
    ScopedConfigHome config;
    FakeSystem fake;
    fake.addUsbDevice(QStringLiteral("1-1"), QStringLiteral("1a86"), QStringLiteral("7523"));
    fake.addTty(QStringLiteral("ttyUSB0"),
                fake.addUsbInterface(QStringLiteral("1-1"), 0, QStringLiteral("ch341")) +
                    QStringLiteral("/ttyUSB0"));
    fake.addUsbDevice(QStringLiteral("1-2"), QStringLiteral("10c4"), QStringLiteral("ea60"));
    fake.addUsbInterface(QStringLiteral("1-2"), 0, QStringLiteral("usbfs"));
    fake.addUsbDevice(QStringLiteral("1-3"), QStringLiteral("0403"), QStringLiteral("6001"));
    fake.addUsbInterface(QStringLiteral("1-3"), 0, QString());
    fake.addProcess(BrlttyPid, QStringLiteral("brltty"));

    QJsonParseError error{};
    const QJsonObject top = QJsonDocument::fromJson(PortsJson(DiagnoseAllPorts()), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray ports = top.value(QStringLiteral("ports")).toArray();
    QCOMPARE(ports.size(), 1);
    QCOMPARE(ports.at(0).toObject().value(QStringLiteral("device")).toString(),
             fake.dev() + QStringLiteral("/ttyUSB0"));
    const QJsonArray adapters = top.value(QStringLiteral("adapters")).toArray();
    QCOMPARE(adapters.size(), 2);
    QCOMPARE(adapters.at(0).toObject().value(QStringLiteral("usbPath")).toString(),
             QStringLiteral("1-2"));
    QCOMPARE(adapters.at(1).toObject().value(QStringLiteral("usbPath")).toString(),
             QStringLiteral("1-3"));
    for (const QJsonValue& a : adapters) {
        QCOMPARE(a.toObject().value(QStringLiteral("state")).toString(),
                 QStringLiteral("claimed-by-brltty"));
        QCOMPARE(a.toObject().value(QStringLiteral("pid")).toInteger(), BrlttyPid);
    }
    QCOMPARE(adapters.at(1).toObject().value(QStringLiteral("driver")).toString(),
             QStringLiteral("ftdi_sio"));
}

// The ports folder points elsewhere: the adapter came back under another
// name, and the advice names the COM link to change.
void TestDiagPorts::adapterRenamedAwayFromFolder()
{
    ScopedConfigHome config;
    FakeSystem fake;
    fake.addUsbDevice(QStringLiteral("1-1"), QStringLiteral("1a86"), QStringLiteral("7523"));
    fake.addTty(QStringLiteral("ttyUSB1"),
                fake.addUsbInterface(QStringLiteral("1-1"), 0, QStringLiteral("ch341")) +
                    QStringLiteral("/ttyUSB1"));
    const QString ports = config.makePortsDir();
    QVERIFY(QFile::link(fake.dev() + QStringLiteral("/ttyUSB0"), ports + QStringLiteral("/COM3")));

    const PortsReport report = DiagnoseAllPorts();
    QCOMPARE(report.adapters.size(), 1);
    const AdapterDiagnosis& d = report.adapters.first();
    QCOMPARE(d.problem, AdapterProblem::NotInPortsFolder);
    QCOMPARE(AdapterStateText(d, Language::English),
             QStringLiteral("its port %1/ttyUSB1 is not in the ports folder").arg(fake.dev()));
    QCOMPARE(AdapterAdvice(d, Language::English),
             QStringLiteral("Point COM3 at it: ln -sfn %1/ttyUSB1 %2/COM3").arg(fake.dev(), ports));
}

QTEST_GUILESS_MAIN(TestDiagPorts)
// A network port's state and advice, in the language asked for: a window in
// Chinese shows Chinese words for a server that cannot be reached.
void TestDiagPorts::networkPortTexts_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("adviceStart");

    const int en = int(Language::English);
    const int gb = int(Language::SimplifiedChinese);
    const int big5 = int(Language::TraditionalChinese);
    QTest::newRow("answers en") << int(PortError::None) << en << QStringLiteral("server answers")
                                << QString();
    QTest::newRow("answers gb") << int(PortError::None) << gb << QStringLiteral("服务器有回应")
                                << QString();
    QTest::newRow("refused en") << int(PortError::Refused) << en
                                << QStringLiteral("network port not reached: connect: refused")
                                << QStringLiteral("The host is up");
    QTest::newRow("refused gb") << int(PortError::Refused) << gb
                                << QStringLiteral("无法连上网络串口: connect: refused")
                                << QStringLiteral("主机在线");
    QTest::newRow("refused big5") << int(PortError::Refused) << big5
                                  << QStringLiteral("無法連上網路串口: connect: refused")
                                  << QStringLiteral("主機在線");
    QTest::newRow("unresolved gb")
        << int(PortError::Unresolved) << gb << QStringLiteral("无法连上网络串口: connect: refused")
        << QStringLiteral("请检查主机名称");
    QTest::newRow("timed out big5")
        << int(PortError::TimedOut) << big5 << QStringLiteral("無法連上網路串口: connect: refused")
        << QStringLiteral("請確認伺服器已開機");
    QTest::newRow("unreachable gb")
        << int(PortError::Unreachable) << gb << QStringLiteral("无法连上网络串口: connect: refused")
        << QStringLiteral("没有通往该主机的路由");
    QTest::newRow("not rfc2217 big5") << int(PortError::NotRfc2217) << big5
                                      << QStringLiteral("無法連上網路串口: connect: refused")
                                      << QStringLiteral("該伺服器不支援 RFC 2217");
    QTest::newRow("bad url gb") << int(PortError::BadUrl) << gb
                                << QStringLiteral("不是网络串口的网址: connect: refused")
                                << QStringLiteral("请将串口写成 rfc2217://");
    QTest::newRow("bad url en") << int(PortError::BadUrl) << en
                                << QStringLiteral("not a network port's URL: connect: refused")
                                << QStringLiteral("Write the port as rfc2217://host:port");
}

void TestDiagPorts::networkPortTexts()
{
    QFETCH(int, error);
    QFETCH(int, language);
    QFETCH(QString, state);
    QFETCH(QString, adviceStart);

    PortDiagnosis d;
    d.port.commNo = 5;
    d.port.state = ComState::Network;
    d.port.device = QStringLiteral("rfc2217://192.0.2.7:4001");
    d.open.error = PortError(error);
    d.open.osText = QStringLiteral("connect: refused");
    QCOMPARE(StateText(d, Language(language)), state);
    const QString advice = AdviceText(d, Language(language));
    if (adviceStart.isEmpty())
        QCOMPARE(advice, QString());
    else
        QVERIFY2(advice.startsWith(adviceStart), qPrintable(advice));
}

namespace
{
enum Rs485Case { Rs485Off, Rs485OnSend, Rs485AfterSend, Rs485Echoing, Rs485None, Rs485Refused };

Rs485Reading ReadingOf(Rs485Case c)
{
    Rs485Reading r;
    r.support = Rs485Support::Supported;
    switch (c) {
    case Rs485Off:
        break;
    case Rs485OnSend:
        r.mode.enabled = r.mode.rtsOnSend = true;
        break;
    case Rs485AfterSend:
        r.mode.enabled = r.mode.rtsAfterSend = true;
        break;
    case Rs485Echoing:
        r.mode.enabled = r.mode.rtsOnSend = r.mode.rxDuringTx = true;
        break;
    case Rs485None:
        r.support = Rs485Support::NotSupported;
        r.osError = ENOTTY;
        break;
    case Rs485Refused:
        r.support = Rs485Support::Refused;
        r.osError = EPERM;
        break;
    }
    return r;
}
} // namespace

// A board UART's RS485 mode in the port's state, and the advice where it is
// off, in the language asked for; in English the words the trace and the
// JSON use. A port without the mode shows no RS485 state at all.
void TestDiagPorts::rs485PortTexts_data()
{
    QTest::addColumn<int>("reading");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("adviceStart");

    const int en = int(Language::English);
    const int gb = int(Language::SimplifiedChinese);
    const int big5 = int(Language::TraditionalChinese);
    QTest::newRow("off en") << int(Rs485Off) << en << QStringLiteral("free (RS485: off)")
                            << QStringLiteral("If an RS485 transceiver's driver-enable is wired "
                                              "to RTS, the kernel's RS485 mode must drive it: "
                                              "nxr300 --port COM5 --rs485 on --keep-rs485 info");
    QTest::newRow("off gb") << int(Rs485Off) << gb << QStringLiteral("可用 (RS485: 关闭)")
                            << QStringLiteral("若 RS485 收发器的发送致能接在 RTS 上, 须由核心的 "
                                              "RS485 模式驱动: nxr300 --port COM5 --rs485 on "
                                              "--keep-rs485 info");
    QTest::newRow("off big5") << int(Rs485Off) << big5 << QStringLiteral("可用 (RS485: 關閉)")
                              << QStringLiteral("若 RS485 收發器的發送致能接在 RTS 上, 須由核心的 "
                                                "RS485 模式驅動: nxr300 --port COM5 --rs485 on "
                                                "--keep-rs485 info");
    QTest::newRow("on send en") << int(Rs485OnSend) << en
                                << QStringLiteral("free (RS485: on, RTS on send)") << QString();
    QTest::newRow("on send gb") << int(Rs485OnSend) << gb
                                << QStringLiteral("可用 (RS485: 开启, 发送时启用 RTS)")
                                << QString();
    QTest::newRow("after send big5")
        << int(Rs485AfterSend) << big5 << QStringLiteral("可用 (RS485: 開啟, 發送後啟用 RTS)")
        << QString();
    QTest::newRow("echoing en") << int(Rs485Echoing) << en
                                << QStringLiteral(
                                       "free (RS485: on, RTS on send, receiving while sending)")
                                << QString();
    QTest::newRow("echoing big5") << int(Rs485Echoing) << big5
                                  << QStringLiteral(
                                         "可用 (RS485: 開啟, 發送時啟用 RTS, 發送時仍在接收)")
                                  << QString();
    QTest::newRow("none gb") << int(Rs485None) << gb << QStringLiteral("可用") << QString();
}

void TestDiagPorts::rs485PortTexts()
{
    QFETCH(int, reading);
    QFETCH(int, language);
    QFETCH(QString, state);
    QFETCH(QString, adviceStart);

    PortDiagnosis d;
    d.port.commNo = 5;
    d.port.device = QStringLiteral("/dev/ttyAMA0");
    d.rs485 = ReadingOf(Rs485Case(reading));
    QCOMPARE(StateText(d, Language(language)), state);
    QCOMPARE(AdviceText(d, Language(language)), adviceStart);
    QCOMPARE(Rs485ModeWords(*d.rs485, Language::English), Rs485ModeText(*d.rs485));
}

// Why --rs485 was not carried out, as nxr300 says it in the locale's language;
// in English the words of the trace.
void TestDiagPorts::rs485FailureWords_data()
{
    QTest::addColumn<int>("support");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("words");

    const int en = int(Language::English);
    const int gb = int(Language::SimplifiedChinese);
    const int big5 = int(Language::TraditionalChinese);
    const QString enotty = QString::fromLocal8Bit(std::strerror(ENOTTY));
    const QString eperm = QString::fromLocal8Bit(std::strerror(EPERM));
    const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
    QTest::newRow("carried out") << int(Rs485Support::Supported) << 0 << gb << QString();
    QTest::newRow("none en") << int(Rs485Support::NotSupported) << ENOTTY << en
                             << QStringLiteral("the port has no RS485 mode (%1)").arg(enotty);
    QTest::newRow("none gb") << int(Rs485Support::NotSupported) << ENOTTY << gb
                             << QStringLiteral("该串口没有 RS485 模式 (%1)").arg(enotty);
    QTest::newRow("none big5") << int(Rs485Support::NotSupported) << ENOTTY << big5
                               << QStringLiteral("該串口沒有 RS485 模式 (%1)").arg(enotty);
    QTest::newRow("refused gb") << int(Rs485Support::Refused) << EPERM << gb
                                << QStringLiteral("驱动程式拒绝变更 RS485 模式 (%1)").arg(eperm);
    QTest::newRow("refused big5") << int(Rs485Support::Refused) << EPERM << big5
                                  << QStringLiteral("驅動程式拒絕變更 RS485 模式 (%1)").arg(eperm);
    QTest::newRow("failed en")
        << int(Rs485Support::Failed) << EIO << en
        << QStringLiteral("the RS485 mode could not be changed (%1)").arg(eio);
    QTest::newRow("failed big5") << int(Rs485Support::Failed) << EIO << big5
                                 << QStringLiteral("無法變更 RS485 模式 (%1)").arg(eio);
}

void TestDiagPorts::rs485FailureWords()
{
    QFETCH(int, support);
    QFETCH(int, error);
    QFETCH(int, language);

    Rs485Change change;
    change.request = Rs485Request::On;
    change.support = Rs485Support(support);
    change.osError = error;
    QTEST(Rs485FailureWords(change, Language(language)), "words");
    QCOMPARE(Rs485FailureWords(change, Language::English), Rs485FailureText(change));
}

#include "tst_diag_ports.moc"
