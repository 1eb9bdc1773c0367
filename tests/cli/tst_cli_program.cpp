// nxr300 run as a program against the simulated reader on ptys: its output,
// JSON, exit codes and the frames the reader received; failures, stop
// signals and the locale.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "Comm.h"
#include "ReachableProgram.h"
#include "ScopedConfigHome.h"
#include "SimReader.h"

namespace
{

constexpr int ExitDone = 0;
constexpr int ExitNoReader = 1;
constexpr int ExitBadUsage = 2;
constexpr int ExitPortUnusable = 3;
constexpr int ExitInterrupted = 130;

constexpr int FinishMs = 30000;
constexpr int FramesWaitMs = 10000;
constexpr int NobodyId = 65534;
constexpr int CardEveryMs = 50;
// Long enough for a few polls to go by, had the run not stopped.
constexpr int StallCheckMs = 500;
constexpr int StallChecks = 10;

struct Run {
    int exitCode = -1;
    bool crashed = true;
    QString out;
    QString err;
    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

QList<QByteArray> Commands(std::initializer_list<const char*> texts)
{
    QList<QByteArray> out;
    for (const char* t : texts)
        out << QByteArray(t);
    return out;
}

SimFault Fault(const char* name, const QByteArray& onlyCommand, int times = -1, int arg = -1)
{
    return SimFault{QString::fromLatin1(name), arg, onlyCommand, times};
}

// How the diagnosis names this test process when it holds a port.
QString ThisProcessAsHolder()
{
    return QStringLiteral("%1 (PID %2)")
        .arg(QCoreApplication::applicationName())
        .arg(QCoreApplication::applicationPid());
}

// The line settings of a terminal device, looked at from outside.
struct LineState {
    bool ok = false;
    speed_t speed = 0;
    tcflag_t cflag = 0;
    tcflag_t iflag = 0;
    tcflag_t lflag = 0;
    bool operator==(const LineState& o) const
    {
        return ok == o.ok && speed == o.speed && cflag == o.cflag && iflag == o.iflag &&
               lflag == o.lflag;
    }
};

LineState LineOf(const QString& device)
{
    LineState s;
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return s;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        s.ok = true;
        s.speed = cfgetospeed(&t);
        s.cflag = t.c_cflag;
        s.iflag = t.c_iflag;
        s.lflag = t.c_lflag;
    }
    ::close(fd);
    return s;
}

// A settings folder of its own with a ports folder, the simulated reader in
// it, and nxr300 run as a child process with that folder as its settings.
class CliCase
{
  public:
    CliCase()
    {
        config.makePortsDir();
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    }

    QString portsDir() const { return config.portsDir(); }
    QString settingsPath() const { return config.settingsPath(); }

    void store(int commNo, int lineIndex, const QString& lineSetting)
    {
        QJsonObject o{{QStringLiteral("ScanCommNo"), commNo},
                      {QStringLiteral("ScanBaudRateNo"), lineIndex},
                      {QStringLiteral("ScanBaudRate"), lineSetting}};
        QFile f(settingsPath());
        if (f.open(QIODevice::WriteOnly)) f.write(QJsonDocument(o).toJson());
    }
    QJsonObject stored() const
    {
        QFile f(settingsPath());
        if (!f.open(QIODevice::ReadOnly)) return QJsonObject();
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    bool start(SimOptions options)
    {
        options.portsDir = portsDir();
        sim = std::make_unique<SimReader>(options);
        QString error;
        if (!sim->start(&error)) qWarning("simulated reader: %s", qPrintable(error));
        return sim->isRunning();
    }
    SimReader& reader() { return *sim; }
    QList<QByteArray> commands() const
    {
        return sim ? sim->receivedCommands() : QList<QByteArray>();
    }

    void prepare(QProcess& p, const QStringList& args) const
    {
        p.setProcessEnvironment(env);
        p.setProgram(QStringLiteral(NXR300_PROGRAM));
        p.setArguments(args);
    }

    Run run(const QStringList& args) const
    {
        QProcess p;
        prepare(p, args);
        p.start();
        return finish(p);
    }

    static Run finish(QProcess& p)
    {
        Run r;
        if (!p.waitForFinished(FinishMs)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QProcessEnvironment env;
    ScopedConfigHome config;

  private:
    std::unique_ptr<SimReader> sim;
};

// The port is free again: another program opens it at once.
bool PortIsFree(const QString& device)
{
    const int fd = OpenPortDevice(device);
    if (fd < 0) return false;
    ClosePortDevice(fd);
    return true;
}

} // namespace

Q_DECLARE_METATYPE(SimOptions)

class TestCliProgram : public QObject
{
    Q_OBJECT

  private slots:
    void operations_data();
    void operations();
    void scanSavesWhereTheSearchFoundIt_data();
    void scanSavesWhereTheSearchFoundIt();
    void json_data();
    void json();
    void readCards_data();
    void readCards();
    void failures_data();
    void failures();
    void readCardsLost_data();
    void readCardsLost();
    void heldPort();
    void searchTellsPortsNotOpened();
    void searchWithNoPortAtAll();
    void portWithoutPermission();
    void badUsage_data();
    void badUsage();
    void interrupted_data();
    void interrupted();
    void outputClosed();
    void stalledOutputStillStops();
    void locale_data();
    void locale();
    void progressOnlyOnATerminal();
    void portsAsNxr300Config_data();
    void portsAsNxr300Config();
    void traceShowsTheFrames();
    void scriptingExample();
    void helpNeedsNoReader();
};

// Each operation at the stored port and line setting: what it prints, and
// the frames the reader got, the same as the window's operation sends.
void TestCliProgram::operations_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QList<QByteArray>>("commands");

    QTest::newRow("scan") << QStringList{"scan"}
                          << QStringList{"Get Reader Info Ok. (COM : #1)",
                                         "Port : COM1 (%DEVICE%)",
                                         "BaudRate : 19200,e,8,1",
                                         "S/N : 12345678",
                                         "ID : 01",
                                         "VER : 03.20-01",
                                         "Output mode : Wiegand 26 (001)"}
                          << Commands({"A00B", "A00V", "A00A"});
    QTest::newRow("info") << QStringList{"info"}
                          << QStringList{"Get Reader Info Ok. (COM : #1)",
                                         "Port : COM1 (%DEVICE%)",
                                         "BaudRate : 19200,e,8,1",
                                         "S/N : 12345678",
                                         "ID : 01",
                                         "VER : 03.20-01",
                                         "Output mode : Wiegand 26 (001)"}
                          << Commands({"A00B", "A00V", "A00A"});
    QTest::newRow("set-id") << QStringList{"set-id", "7"}
                            << QStringList{"Set Reader ID = 07", "Set Reader ID Ok"}
                            << Commands({"A00B", "A00C1234567807"});
    QTest::newRow("set-line by text")
        << QStringList{"set-line", "115200,E,8,1"}
        << QStringList{"Set Reader BaudRate = 115200,e,8,1", "Set Reader BaudRate Ok"}
        << Commands({"A00B", "A00EB"});
    QTest::newRow("set-line by index")
        << QStringList{"set-line", "0"}
        << QStringList{"Set Reader BaudRate = 4800,n,8,1", "Set Reader BaudRate Ok"}
        << Commands({"A00B", "A00E0"});
    QTest::newRow("set-mode by name")
        << QStringList{"set-mode", "rs485-40"}
        << QStringList{"Set Reader Mode = RS485 40", "Set Reader Mode Ok"}
        << Commands({"A00B", "A00A102"});
    QTest::newRow("set-mode by digits")
        << QStringList{"set-mode", "112"}
        << QStringList{"Set Reader Mode = RS485 40", "Set Reader Mode Ok"}
        << Commands({"A00B", "A00A112"});
    QTest::newRow("factory") << QStringList{"factory"}
                             << QStringList{"Set Default Wiegand 26", "Set Default Wiegand 26 Ok"}
                             << Commands({"A00B", "A00C1234567801", "A00A001", "A00E5"});
}

void TestCliProgram::operations()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, out);
    QFETCH(QList<QByteArray>, commands);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    const QByteArray before = QJsonDocument(c.stored()).toJson();
    QVERIFY(c.start(SimOptions()));

    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitDone);
    QCOMPARE(r.outLines(),
             out.replaceInStrings(QStringLiteral("%DEVICE%"), c.reader().devicePath(1)));
    QCOMPARE(c.commands(), commands);
    // None of these searches, so none writes the settings file.
    QCOMPARE(QJsonDocument(c.stored()).toJson(), before);
    QVERIFY(PortIsFree(c.reader().devicePath(1)));
}

void TestCliProgram::scanSavesWhereTheSearchFoundIt_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("saved");
    QTest::newRow("scan") << QStringList{"scan"} << true;
    QTest::newRow("--no-save") << QStringList{"scan", "--no-save"} << false;
    QTest::newRow("--port") << QStringList{"--port", "com2", "scan"} << true;
}

void TestCliProgram::scanSavesWhereTheSearchFoundIt()
{
    QFETCH(QStringList, args);
    QFETCH(bool, saved);

    CliCase c;
    SimOptions o;
    o.com = 2;
    o.emptyPorts = {1};
    QVERIFY(c.start(o));
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitDone);
    QCOMPARE(r.outLines().value(0), QStringLiteral("Get Reader Info Ok. (COM : #2)"));
    QCOMPARE(c.commands(), Commands({"A00B", "A00V", "A00A"}));
    if (saved) {
        QCOMPARE(c.stored().value(QStringLiteral("ScanCommNo")).toInt(), 2);
        QCOMPARE(c.stored().value(QStringLiteral("ScanBaudRate")).toString(),
                 QStringLiteral("19200,e,8,1"));
    } else {
        QVERIFY(!QFile::exists(c.settingsPath()));
    }
}

void TestCliProgram::json_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("scan") << QStringList{"scan", "--json"}
                          << QJsonObject{{"command", "scan"},
                                         {"result", "found"},
                                         {"port", "COM1"},
                                         {"commNo", 1},
                                         {"lineSetting", "57600,e,8,1"},
                                         {"lineIndex", 9},
                                         {"serial", "A1B2C3D4"},
                                         {"id", 42},
                                         {"idText", "42"},
                                         {"version", "04.01-07"},
                                         {"outputMode", "rs485-24"},
                                         {"wiegandFormat", "wiegand34"},
                                         {"rs485Format", "rs485-24"},
                                         {"modeDigits", "110"},
                                         {"foundBy", "stored-settings"},
                                         {"saved", false},
                                         {"message", "Get Reader Info Ok. (COM : #1)"}};
    QTest::newRow("info with --port and --line")
        << QStringList{"--port", "COM1", "--line", "57600,e,8,1", "info", "--json"}
        << QJsonObject{{"command", "info"},
                       {"result", "found"},
                       {"serial", "A1B2C3D4"},
                       {"version", "04.01-07"},
                       {"outputMode", "rs485-24"}};
    QTest::newRow("set-id")
        << QStringList{"set-id", "9", "--json"}
        << QJsonObject{{"command", "set-id"},
                       {"result", "done"},
                       {"value", "09"},
                       {"id", 9},
                       {"port", "COM1"},
                       {"lineSetting", "57600,e,8,1"},
                       {"message", "Set Reader ID Ok"},
                       {"commands", QJsonArray{QJsonObject{{"command", "A00B"}, {"answered", true}},
                                               QJsonObject{{"command", "A00CA1B2C3D409"},
                                                           {"answered", true}}}}};
    QTest::newRow("set-mode") << QStringList{"set-mode", "wiegand42", "--json"}
                              << QJsonObject{{"command", "set-mode"},
                                             {"result", "done"},
                                             {"value", "wiegand42"},
                                             {"modeDigits", "021"}};
}

void TestCliProgram::json()
{
    QFETCH(QStringList, args);
    QFETCH(QJsonObject, expected);

    CliCase c;
    c.store(1, 9, QStringLiteral("57600,e,8,1"));
    SimOptions o;
    o.line = 9;
    o.serial = "A1B2C3D4";
    o.id = 42;
    o.version = "04.01-07";
    o.mode = "110";
    QVERIFY(c.start(o));
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitDone);
    // One document, on one line, and nothing else on standard output.
    QCOMPARE(r.outLines().size(), 1);
    const QJsonObject got = r.json();
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(got.value(it.key()) == it.value(),
                 qPrintable(it.key() + QStringLiteral(": ") +
                            QString::fromUtf8(QJsonDocument(got).toJson(QJsonDocument::Compact))));
}

void TestCliProgram::readCards_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("out");

    QTest::newRow("text") << QStringList{"read-cards", "--count", "3"}
                          << QStringList{"Card ID : 0012345678  00BC614E(H)",
                                         "Card ID : 4294967295  FFFFFFFF(H)",
                                         "Card ID : 0000043981  0000ABCD(H)"};
    QTest::newRow("csv") << QStringList{"read-cards", "--count", "3", "--format", "csv"}
                         << QStringList{"0012345678,00BC614E", "4294967295,FFFFFFFF",
                                        "0000043981,0000ABCD"};
    QTest::newRow("json lines")
        << QStringList{"read-cards", "--count", "3", "--json"}
        << QStringList{R"({"decimal":"0012345678","hex":"00BC614E","number":12345678})",
                       R"({"decimal":"4294967295","hex":"FFFFFFFF","number":4294967295})",
                       R"({"decimal":"0000043981","hex":"0000ABCD","number":43981})",
                       R"({"cards":3,"command":"read-cards","end":"count"})"};
}

void TestCliProgram::readCards()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, out);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.cards = {"00BC614E", "FFFFFFFF", "0000ABCD"};
    QVERIFY(c.start(o));
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitDone);
    QCOMPARE(r.outLines(), out);
    QCOMPARE(r.err, QString());
    // Polling only, and no poll after the third card.
    const QList<QByteArray> commands = c.commands();
    QCOMPARE(commands.count("A00F"), commands.size());
    QCOMPARE(commands.size(), 3);
}

void TestCliProgram::failures_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("withReader");
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QString>("jsonResult"); // with --json added; empty: not tried

    QTest::newRow("no reader anywhere")
        << false << false << QList<SimFault>() << QStringList{"scan"} << ExitNoReader
        << "nxr300: Reader Not Find" << QList<QByteArray>() << "not-found";
    QTest::newRow("info before any scan")
        << false << true << QList<SimFault>() << QStringList{"info"} << ExitNoReader
        << "nxr300: Start Scan Reader!" << QList<QByteArray>() << "no-reader-known";
    QTest::newRow("read-cards before any scan")
        << false << true << QList<SimFault>() << QStringList{"read-cards"} << ExitNoReader
        << "nxr300: Start Scan Reader!" << QList<QByteArray>() << "";
    QTest::newRow("the reader stops answering the set command")
        << true << true << QList<SimFault>{Fault("no-answer", "A00C")} << QStringList{"set-id", "5"}
        << ExitNoReader << "nxr300: Set Reader ID Error"
        << Commands({"A00B", "A00C1234567805", "A00B", "A00C1234567805"}) << "not-answered";
    QTest::newRow("the reader does not tell its mode")
        << true << true << QList<SimFault>{Fault("no-answer", "A00A")} << QStringList{"info"}
        << ExitNoReader << "nxr300: Get Reader Info Error. (COM : #1)"
        << Commands({"A00B", "A00V", "A00A"}) << "incomplete";
    QTest::newRow("factory default cut short")
        << true << true << QList<SimFault>{Fault("no-answer", "A00A0")} << QStringList{"factory"}
        << ExitNoReader << "nxr300: Set Default Wiegand 26 Error"
        << Commands({"A00B", "A00C1234567801", "A00A001", "A00B", "A00C1234567801", "A00A001"})
        << "not-answered";
    QTest::newRow("the reader goes away while cards are read")
        << true << true << QList<SimFault>{Fault("unplug", QByteArray(), -1, 2)}
        << QStringList{"read-cards"} << ExitNoReader << "nxr300: Reader Not Find"
        << Commands({"A00F", "A00F", "A00F"}) << "";
    QTest::newRow("a port that is not there")
        << true << true << QList<SimFault>() << QStringList{"--port", "COM9", "info"}
        << ExitPortUnusable << "nxr300: Open COM : 9 Error" << QList<QByteArray>()
        << "port-unusable";
}

void TestCliProgram::failures()
{
    QFETCH(bool, stored);
    QFETCH(bool, withReader);
    QFETCH(QList<SimFault>, faults);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QString, jsonResult);

    CliCase c;
    if (stored) c.store(1, 5, QStringLiteral("19200,e,8,1"));
    if (withReader) {
        SimOptions o;
        o.faults = faults;
        QVERIFY(c.start(o));
    }
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.errLines().value(0).startsWith(error), qPrintable(r.err));
    QCOMPARE(c.commands(), commands);

    if (jsonResult.isEmpty()) return;
    const Run j = c.run(args << QStringLiteral("--json"));
    QCOMPARE(j.exitCode, exitCode);
    QCOMPARE(j.json().value(QStringLiteral("result")).toString(), jsonResult);
}

void TestCliProgram::readCardsLost_data()
{
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::addColumn<bool>("portGone");
    QTest::newRow("the adapter pulled out")
        << QList<SimFault>{Fault("unplug", QByteArray(), -1, 2)} << true;
    QTest::newRow("the reader falls silent, the port stays")
        << QList<SimFault>{Fault("no-answer", "A00F")} << false;
}

// Either way the run ends as a lost reader with exit 1; a port that vanished
// is said to be gone, with its device.
void TestCliProgram::readCardsLost()
{
    QFETCH(QList<SimFault>, faults);
    QFETCH(bool, portGone);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.faults = faults;
    QVERIFY(c.start(o));
    const QString device = c.reader().devicePath(1);
    const Run r = c.run({QStringLiteral("read-cards"), QStringLiteral("--json")});
    QCOMPARE(r.exitCode, ExitNoReader);
    QStringList errors{QStringLiteral("nxr300: Reader Not Find")};
    if (portGone) errors << QStringLiteral("nxr300: COM1 (%1): no such device").arg(device);
    QCOMPARE(r.errLines(), errors);
    const QJsonObject end =
        QJsonDocument::fromJson(r.outLines().value(r.outLines().size() - 1).toUtf8()).object();
    QCOMPARE(end.value(QStringLiteral("end")).toString(), QStringLiteral("reader-lost"));
    QCOMPARE(end.value(QStringLiteral("portGone")).toBool(!portGone), portGone);
    QCOMPARE(end.value(QStringLiteral("device")).toString(), portGone ? device : QString());
}

void TestCliProgram::heldPort()
{
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    QVERIFY(c.start(SimOptions()));
    const int holder = OpenPortDevice(c.reader().devicePath(1));
    QVERIFY(holder >= 0);
    const Run r = c.run({QStringLiteral("read-cards"), QStringLiteral("--json")});
    ClosePortDevice(holder);
    QCOMPARE(r.exitCode, ExitPortUnusable);
    // Who holds it, and what to do: this test holds it.
    const QString holderName = ThisProcessAsHolder();
    QCOMPARE(r.errLines(),
             QStringList({"nxr300: Open COM : 1 Error: held by " + holderName,
                          "nxr300: Close " + holderName + " or wait until it is done"}));
    const QJsonObject end = r.json();
    QCOMPARE(end.value(QStringLiteral("result")).toString(), QStringLiteral("port-unusable"));
    QCOMPARE(end.value(QStringLiteral("reason")).toString(), QStringLiteral("held"));
    QCOMPARE(end.value(QStringLiteral("port")).toString(), QStringLiteral("COM1"));
    QVERIFY(c.commands().isEmpty());
}

void TestCliProgram::searchTellsPortsNotOpened()
{
    CliCase c;
    SimOptions o;
    o.com = 1;
    o.emptyPorts = {2};
    QVERIFY(c.start(o));
    const QString device = c.reader().devicePath(1);
    const int holder = OpenPortDevice(device);
    QVERIFY(holder >= 0);
    const Run r = c.run({QStringLiteral("scan")});
    const Run j = c.run({QStringLiteral("scan"), QStringLiteral("--json")});
    ClosePortDevice(holder);

    // The search went on past the held port; the empty one opened and stayed
    // silent, so the reader was not found, and the held port is named with
    // who holds it and what to do.
    QCOMPARE(r.exitCode, ExitNoReader);
    const QString holderName = ThisProcessAsHolder();
    QCOMPARE(r.errLines().mid(0, 3),
             QStringList({"nxr300: Reader Not Find", "nxr300: Ports that could not be opened:",
                          "nxr300: COM1 " + device + ": held by " + holderName + " - Close " +
                              holderName + " or wait until it is done"}));
    QVERIFY(!r.err.contains(QStringLiteral("COM2")));
    QVERIFY(!r.err.contains(QStringLiteral("nxr300 ports")));
    QVERIFY(c.commands().isEmpty());

    QCOMPARE(j.exitCode, ExitNoReader);
    const QJsonObject end = j.json();
    QCOMPARE(end.value(QStringLiteral("result")).toString(), QStringLiteral("not-found"));
    const QJsonArray ports = end.value(QStringLiteral("portsNotOpened")).toArray();
    QCOMPARE(ports.size(), 1);
    const QJsonObject held = ports.first().toObject();
    QCOMPARE(held.value(QStringLiteral("port")).toString(), QStringLiteral("COM1"));
    QCOMPARE(held.value(QStringLiteral("device")).toString(), device);
    QCOMPARE(held.value(QStringLiteral("reason")).toString(), QStringLiteral("held"));
    QCOMPARE(held.value(QStringLiteral("message")).toString(), "held by " + holderName);
}

void TestCliProgram::searchWithNoPortAtAll()
{
    // An empty ports folder: every COM number of the search names nothing.
    CliCase c;
    const Run r = c.run({QStringLiteral("scan")});
    QCOMPARE(r.exitCode, ExitNoReader);
    QCOMPARE(r.errLines().value(0), QStringLiteral("nxr300: Reader Not Find"));
    QVERIFY2(r.errLines().contains(QStringLiteral(
                 "nxr300: No COM port could be opened: \"nxr300 ports\" lists the serial ports "
                 "of this machine and what keeps each from use.")),
             qPrintable(r.err));

    const Run j = c.run({QStringLiteral("scan"), QStringLiteral("--json")});
    QCOMPARE(j.json().value(QStringLiteral("result")).toString(), QStringLiteral("not-found"));
    QVERIFY(!j.json().contains(QStringLiteral("portsNotOpened")));
}

void TestCliProgram::portWithoutPermission()
{
    if (::geteuid() != 0) QSKIP("needs root to hand the device to another user");
    CliCase c;
    // The other user reaches the settings and ports folders, not the device.
    ::chmod(QFile::encodeName(c.config.path()).constData(), 0755);
    QVERIFY(c.start(SimOptions()));
    const QByteArray device = QFile::encodeName(c.reader().devicePath(1));
    QVERIFY(::chown(device.constData(), 0, 0) == 0);
    QVERIFY(::chmod(device.constData(), 0600) == 0);

    QProcess p;
    c.prepare(p, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("info")});
    // The build tree may lie where the other user cannot enter.
    const ReachableProgram program(QStringLiteral(NXR300_PROGRAM));
    QVERIFY2(program.ok(), qPrintable(program.error()));
    p.setProgram(program.path());
    p.setChildProcessModifier([] {
        const gid_t groups[] = {NobodyId};
        if (::setgroups(1, groups) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)
            ::_exit(127);
    });
    p.start();
    const Run r = CliCase::finish(p);
    QCOMPARE(r.exitCode, ExitPortUnusable);
    QCOMPARE(r.errLines().value(0), QStringLiteral("nxr300: Open COM : 1 Error: no permission"));
    // The advice names the owner that alone may open it.
    QVERIFY2(r.errLines().value(1).contains(QStringLiteral("root")), qPrintable(r.err));
    QVERIFY(c.commands().isEmpty());
}

void TestCliProgram::badUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");

    QTest::newRow("no command") << QStringList() << "a command is needed";
    QTest::newRow("unknown command") << QStringList{"sacn"} << "unknown command \"sacn\"";
    QTest::newRow("ID 0") << QStringList{"set-id", "0"} << "from 1 to 99";
    QTest::newRow("ID 100") << QStringList{"set-id", "100"} << "from 1 to 99";
    QTest::newRow("ID -5") << QStringList{"set-id", "--", "-5"} << "from 1 to 99";
    QTest::newRow("ID missing") << QStringList{"set-id"} << "set-id needs N";
    QTest::newRow("unknown line setting")
        << QStringList{"set-line", "9600"} << "unknown line setting \"9600\"";
    QTest::newRow("line index 12")
        << QStringList{"set-line", "12"} << "unknown line setting \"12\"";
    QTest::newRow("unknown mode") << QStringList{"set-mode", "wiegand44"}
                                  << "unknown output mode \"wiegand44\"";
    QTest::newRow("mode digits out of range")
        << QStringList{"set-mode", "203"} << "unknown output mode \"203\"";
    QTest::newRow("COM0") << QStringList{"--port", "COM0", "info"} << "unknown port \"COM0\"";
    QTest::newRow("COM of letters")
        << QStringList{"--port", "COMx", "info"} << "unknown port \"COMx\"";
    QTest::newRow("--line of scan to read-cards")
        << QStringList{"--line", "19200", "read-cards"} << "unknown line setting";
    QTest::newRow("--count to scan")
        << QStringList{"scan", "--count", "2"} << "--count does not go with scan";
    QTest::newRow("--count 0") << QStringList{"read-cards", "--count", "0"} << "--count needs";
    QTest::newRow("--timeout of words")
        << QStringList{"read-cards", "--timeout", "soon"} << "--timeout needs";
    QTest::newRow("--format xml") << QStringList{"read-cards", "--format", "xml"}
                                  << "--format must be";
    QTest::newRow("an argument too many")
        << QStringList{"info", "now"} << "unexpected argument \"now\"";
    QTest::newRow("unknown option") << QStringList{"scan", "--fast"} << "Unknown option";
}

void TestCliProgram::badUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    QVERIFY(c.start(SimOptions()));
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitBadUsage);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY(c.commands().isEmpty());
}

// A stop signal in the middle: the exchange under way ends, the port is free
// at once with its line settings as they were, and the exit code says so.
void TestCliProgram::interrupted_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("framesFirst");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("readerLine");

    // The search walks line settings the reader does not answer at.
    QTest::newRow("during a search")
        << QStringList{"--port", "COM1", "scan", "--all-speeds"} << 3 << ExitInterrupted << 11;
    QTest::newRow("during card reading") << QStringList{"read-cards"} << 4 << ExitDone << 5;
}

void TestCliProgram::interrupted()
{
    QFETCH(QStringList, args);
    QFETCH(int, framesFirst);
    QFETCH(int, exitCode);
    QFETCH(int, readerLine);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.line = readerLine;
    o.cardEveryMs = 50;
    QVERIFY(c.start(o));
    const QString device = c.reader().devicePath(1);
    const LineState before = LineOf(device);
    QVERIFY(before.ok);

    QProcess p;
    c.prepare(p, args);
    p.start();
    QVERIFY(p.waitForStarted());
    QVERIFY(c.reader().waitForReceived(framesFirst, FramesWaitMs));
    ::kill(pid_t(p.processId()), SIGINT);
    const Run r = CliCase::finish(p);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(PortIsFree(device));
    QVERIFY(LineOf(device) == before);
    // No frame was cut short: every one the reader got carries a good checksum.
    for (const SimReceived& f : c.reader().received())
        QVERIFY(f.checksumOk);
    if (exitCode == ExitInterrupted)
        QVERIFY2(r.err.contains(QStringLiteral("Interrupted")), qPrintable(r.err));
    QVERIFY(c.stored().value(QStringLiteral("ScanBaudRateNo")).toInt() == 5);
}

// A reader of the cards that has read enough (nxr300 read-cards | head -n 1):
// the run ends as on Ctrl-C and lets go of the port.
void TestCliProgram::outputClosed()
{
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.cardEveryMs = CardEveryMs;
    QVERIFY(c.start(o));
    const QString device = c.reader().devicePath(1);
    const LineState before = LineOf(device);

    int pipeFds[2];
    QVERIFY(::pipe2(pipeFds, O_CLOEXEC) == 0);
    QProcess p;
    c.prepare(p, {QStringLiteral("read-cards")});
    const int writeEnd = pipeFds[1];
    p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    p.start();
    ::close(pipeFds[1]);
    QByteArray first;
    char ch = 0;
    while (!first.endsWith('\n') && ::read(pipeFds[0], &ch, 1) == 1)
        first += ch;
    ::close(pipeFds[0]);
    QVERIFY2(first.startsWith("Card ID : "), first.constData());

    const Run r = CliCase::finish(p);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, ExitDone);
    QVERIFY(PortIsFree(device));
    QVERIFY(LineOf(device) == before);
}

// Standard output that takes nothing more (a terminal stopped with Ctrl-S):
// the run waits on its write, and Ctrl-C still ends it and frees the port.
void TestCliProgram::stalledOutputStillStops()
{
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.cardEveryMs = CardEveryMs;
    QVERIFY(c.start(o));
    const QString device = c.reader().devicePath(1);
    const LineState before = LineOf(device);

    int master = -1;
    int slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    QProcess p;
    c.prepare(p, {QStringLiteral("read-cards")});
    p.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
    p.start();
    QVERIFY(p.waitForStarted());
    QByteArray shown;
    char buf[256];
    QElapsedTimer clock;
    clock.start();
    while (!shown.contains("Card ID") && clock.elapsed() < FramesWaitMs) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 100) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) shown.append(buf, int(n));
        }
    }
    QVERIFY(shown.contains("Card ID"));
    ::tcflow(slave, TCOOFF);
    // The polls stop: the next card's line cannot be written.
    qsizetype polls = c.reader().received().size();
    for (int i = 0; i < StallChecks; ++i) {
        QTest::qWait(StallCheckMs);
        const qsizetype now = c.reader().received().size();
        if (now == polls) break;
        polls = now;
    }
    QTest::qWait(StallCheckMs);
    QCOMPARE(c.reader().received().size(), polls);

    ::kill(pid_t(p.processId()), SIGINT);
    const Run r = CliCase::finish(p);
    ::tcflow(slave, TCOON);
    ::close(slave);
    ::close(master);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, ExitDone);
    QVERIFY(PortIsFree(device));
    QVERIFY(LineOf(device) == before);
}

void TestCliProgram::locale_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("error");

    QTest::newRow("zh_TW") << "zh_TW.UTF-8" << QString::fromUtf8("nxr300: 讀卡機沒有連線");
    QTest::newRow("zh_HK") << "zh_HK.UTF-8" << QString::fromUtf8("nxr300: 讀卡機沒有連線");
    QTest::newRow("zh_CN") << "zh_CN.UTF-8" << QString::fromUtf8("nxr300: 读卡机没有连线");
    QTest::newRow("de_DE") << "de_DE.UTF-8"
                           << "nxr300: Reader Not Find";
}

void TestCliProgram::locale()
{
    QFETCH(QString, lang);
    QFETCH(QString, error);

    CliCase c;
    c.env.insert(QStringLiteral("LANG"), lang);
    const Run r = c.run({QStringLiteral("scan")});
    QCOMPARE(r.exitCode, ExitNoReader);
    QCOMPARE(r.errLines().value(0), error);
    // JSON keys and values stay English.
    const Run j = c.run({QStringLiteral("scan"), QStringLiteral("--json")});
    QCOMPARE(j.json().value(QStringLiteral("message")).toString(),
             QStringLiteral("Reader Not Find"));
}

void TestCliProgram::progressOnlyOnATerminal()
{
    CliCase c;
    SimOptions o;
    o.com = 2;
    o.emptyPorts = {1};
    QVERIFY(c.start(o));

    // Standard error a pipe: no progress.
    const Run piped = c.run({QStringLiteral("scan"), QStringLiteral("--no-save")});
    QCOMPARE(piped.exitCode, ExitDone);
    QCOMPARE(piped.err, QString());

    // Standard error a terminal: the port being tried, its place and the share done.
    int master = -1;
    int slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    QProcess p;
    c.prepare(p, {QStringLiteral("scan"), QStringLiteral("--no-save")});
    p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    p.start();
    const Run r = CliCase::finish(p);
    ::close(slave);
    QByteArray shown;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        shown.append(buf, int(n));
    ::close(master);
    QCOMPARE(r.exitCode, ExitDone);
    QVERIFY2(shown.contains("Scan COM : #1 (1/16)  19200,e,8,1  0%"), shown.constData());
    QVERIFY2(shown.contains("Scan COM : #2 (2/16)  19200,e,8,1  6%"), shown.constData());
    // The progress is gone before the result.
    QVERIFY(shown.endsWith("\r\033[K"));
}

void TestCliProgram::portsAsNxr300Config_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("table") << QString();
    QTest::newRow("json") << "--json";
}

// The same port diagnosis, so the same words, as nxr300-config --ports.
void TestCliProgram::portsAsNxr300Config()
{
    QFETCH(QString, option);
    CliCase c;
    SimOptions o;
    o.com = 2;
    o.emptyPorts = {1};
    QVERIFY(c.start(o));
    const int holder = OpenPortDevice(c.reader().devicePath(1));
    QVERIFY(holder >= 0);

    QStringList args{QStringLiteral("ports")};
    QStringList configArgs{QStringLiteral("--ports")};
    if (!option.isEmpty()) {
        args << option;
        configArgs << option;
    }
    const Run r = c.run(args);
    QProcess config;
    c.prepare(config, configArgs);
    config.setProgram(QStringLiteral(NXR_CONFIG_PROGRAM));
    config.start();
    const Run expected = CliCase::finish(config);
    ClosePortDevice(holder);

    QCOMPARE(r.exitCode, ExitDone);
    QCOMPARE(expected.exitCode, ExitDone);
    QVERIFY2(r.out.contains(QStringLiteral("held by")), qPrintable(r.out));
    QCOMPARE(r.out, expected.out);
}

void TestCliProgram::traceShowsTheFrames()
{
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    QVERIFY(c.start(SimOptions()));
    const Run r = c.run({QStringLiteral("--trace"), QStringLiteral("set-id"), QStringLiteral("3")});
    QCOMPARE(r.exitCode, ExitDone);
    QVERIFY2(r.err.contains(QStringLiteral("-> <TAB>A00B0A<CR>")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("-> <TAB>A00C123456780300<CR>")), qPrintable(r.err));
    QCOMPARE(r.outLines(), QStringList({"Set Reader ID = 03", "Set Reader ID Ok"}));
}

// From a reader never seen to one configured, as a script does it.
void TestCliProgram::scriptingExample()
{
    CliCase c;
    SimOptions o;
    o.com = 3;
    o.emptyPorts = {1, 2};
    QVERIFY(c.start(o));
    const QList<QStringList> steps{{"scan"},
                                   {"set-id", "12"},
                                   {"set-line", "9600,n,8,1"},
                                   {"--line", "9600,n,8,1", "info", "--json"}};
    Run last;
    for (const QStringList& step : steps) {
        last = c.run(step);
        QVERIFY2(last.exitCode == ExitDone, qPrintable(step.join(' ') + ": " + last.err));
    }
    const QJsonObject info = last.json();
    QCOMPARE(info.value(QStringLiteral("port")).toString(), QStringLiteral("COM3"));
    QCOMPARE(info.value(QStringLiteral("id")).toInt(), 12);
    QCOMPARE(info.value(QStringLiteral("lineSetting")).toString(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(c.reader().line(), 2);
    // Only the search wrote the settings file.
    QCOMPARE(c.stored().value(QStringLiteral("ScanBaudRate")).toString(),
             QStringLiteral("19200,e,8,1"));
}

void TestCliProgram::helpNeedsNoReader()
{
    CliCase c;
    const Run r = c.run({QStringLiteral("--help")});
    QCOMPARE(r.exitCode, ExitDone);
    for (const char* word : {"scan", "info", "set-id", "set-line", "set-mode", "factory",
                             "read-cards", "Exit codes:", "130"})
        QVERIFY2(r.out.contains(QLatin1String(word)), word);
}

QTEST_GUILESS_MAIN(TestCliProgram)
#include "tst_cli_program.moc"
