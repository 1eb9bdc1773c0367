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
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "Comm.h"
#include "ExitCodes.h"
#include "ProgramRun.h"
#include "ReachableProgram.h"
#include "ScopedConfigHome.h"
#include "SimReaderCase.h"

namespace
{

constexpr int FinishMs = 30000;
constexpr int TerminalRows = 24;
// A limit and not a delay: the waits that use it end as soon as the wanted frame or card line is
// there. It has to cover the start of the child process on a busy machine.
constexpr int FramesWaitMs = 10000;
// Used as user and as group number alike. The numbers go straight to the system calls and are not
// looked up, so no account with this number has to exist.
constexpr int NobodyId = 65534;
// Gives the tests that stop or stall a card run a steady supply of cards, so that there is soon
// another line to write. cardRunReaderLost also uses it as the length of one wait for output.
constexpr int CardEveryMs = 50;
// Long enough for a few polls to go by, had the run not stopped.
constexpr int StallCheckMs = 500;
// With StallCheckMs this allows 10 x 500 ms, so up to 5 s, for the polls to come to rest before
// the test makes its final comparison.
constexpr int StallChecks = 10;

// ISO 8601 local time with milliseconds and the offset from UTC.
const QString TimeStampPattern =
    QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");

using Run = ProgramRun;

// How the diagnosis names this test process when it holds a port.
QString ThisProcessAsHolder()
{
    // The texts expected by heldPort and searchTellsPortsNotOpened contain this string literally,
    // so it has to have the form the program prints: process name, then the PID in brackets. With
    // no application name set, Qt uses the name of the executable.
    return QStringLiteral("%1 (PID %2)")
        .arg(QCoreApplication::applicationName())
        .arg(QCoreApplication::applicationPid());
}

// The line settings of a terminal device, looked at from outside.
struct LineState {
    // Stays false when the device could not be opened or is no terminal. Two such failed looks
    // compare equal, which is why interrupted checks ok before it relies on a comparison.
    bool ok = false;
    speed_t speed = 0;
    tcflag_t cflag = 0;
    tcflag_t iflag = 0;
    tcflag_t lflag = 0;
    // Compares the output speed and the control, input and local flags. Output flags and control
    // characters are not recorded in LineState, so a change to those does not count as a
    // difference.
    bool operator==(const LineState& o) const
    {
        return ok == o.ok && speed == o.speed && cflag == o.cflag && iflag == o.iflag &&
               lflag == o.lflag;
    }
};

LineState LineOf(const QString& device)
{
    LineState s;
    // O_NOCTTY keeps the device from becoming the controlling terminal of the test process, and
    // O_NONBLOCK keeps the open from waiting for a carrier signal.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return s;
    termios t{};
    // Line settings belong to the terminal device and not to one descriptor, so this fresh
    // descriptor sees what another process has left behind. That is what makes a look before and a
    // look after the run comparable.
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
class CliCase : public SimReaderCase
{
  public:
    CliCase()
    {
        // Begins with the environment of the test process, so PATH, library paths and the like
        // still reach the child; only the variables that would change the outcome are replaced
        // below.
        env = QProcessEnvironment::systemEnvironment();
        // Sends the child to the settings folder of this case, so it neither reads nor writes the
        // settings of the user who runs the tests.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // The three language variables take precedence over LANG and would undo the choice made
        // below. Without the two display variables the program has to do its work with no
        // graphical session.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        // The default for tests that do not care about language: the expected texts in this file
        // are the untranslated English ones, read as UTF-8. locale and localeCharset put another
        // value in its place.
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    }

    // The index and the text name the same line setting and have to agree. The pairs used here are
    // 5 with 19200,e,8,1 and 9 with 57600,e,8,1.
    void store(int commNo, int lineIndex, const QString& lineSetting)
    {
        storeSettings(commNo, lineIndex, lineSetting);
    }
    QJsonObject stored() const { return storedSettings(); }
    bool start(SimOptions options) { return startReader(std::move(options)); }

    // Sets up the process but does not start it, so that a caller can still exchange the program,
    // redirect an output or add a child process modifier before calling start.
    void prepare(QProcess& p, const QStringList& args) const
    {
        // QProcess takes a copy here. A change to env after this call no longer reaches the
        // process, so tests change env first and then call prepare or run.
        p.setProcessEnvironment(env);
        p.setProgram(QStringLiteral(NXR300_PROGRAM));
        p.setArguments(args);
    }

    // Starts a new process for each call. What one run leaves for the next is therefore only what
    // lies outside the process: the settings file and the state of the simulated reader.
    // scriptingExample and rs485OnAnEchoingPty build on that.
    Run run(const QStringList& args) const
    {
        QProcess p;
        prepare(p, args);
        p.start();
        return finish(p);
    }

    // The counterpart of prepare for processes the caller has started. It needs nothing from the
    // case, hence static, and it returns the same Run as run does.
    static Run finish(QProcess& p) { return FinishProgram(p, FinishMs); }

    // nxr300 ARGS with the stream fd (standard output or error) on a
    // terminal so many columns wide (0: the pty's own); what the terminal
    // showed goes into shown.
    Run runOnTerminal(const QStringList& args, int fd, int columns, QByteArray* shown) const
    {
        int master = -1;
        int slave = -1;
        winsize size{};
        size.ws_row = TerminalRows;
        size.ws_col = static_cast<unsigned short>(columns);
        if (::openpty(&master, &slave, nullptr, nullptr, columns > 0 ? &size : nullptr) != 0)
            return Run();
        QProcess p;
        prepare(p, args);
        p.setChildProcessModifier([slave, fd] { ::dup2(slave, fd); });
        p.start();
        const Run r = finish(p);
        ::close(slave);
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            shown->append(buf, int(n));
        ::close(master);
        return r;
    }

    // Public because tests adjust it between building the case and running the program: LANG and
    // LC_ALL for the language, LOCPATH for the locales, TZ for the time zone.
    QProcessEnvironment env;
};

// The port is free again: another program opens it at once.
bool PortIsFree(const QString& device)
{
    PortDevice fd = OpenPortDevice(device);
    if (!fd.isOpen()) return false;
    // Closed again before returning, so that the check itself does not hold the port against what
    // follows, such as another run of the program.
    fd.close();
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
    void storedNumberApartFromText_data();
    void storedNumberApartFromText();
    void readCards_data();
    void readCards();
    void failures_data();
    void failures();
    void readCardsLost_data();
    void readCardsLost();
    void heldPort();
    void plainOpenerHoldsPort_data();
    void plainOpenerHoldsPort();
    void messagesSayWhatToDo_data();
    void messagesSayWhatToDo();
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
    void portsOnATerminal_data();
    void portsOnATerminal();
    void portsAsNxr300Config();
    void traceShowsTheFrames();
    void rs485OnAnEchoingPty();
    void scriptingExample();
    void helpNeedsNoReader();
    void jsonMatchesManual();
    void portsJsonMatchesManual();
    void unusablePortIsExit3_data();
    void unusablePortIsExit3();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void quietKeepsResults();
    void setLineJsonKeepsBothLines();
    void helpOfACommand_data();
    void helpOfACommand();
    void usageNamesTheProgram();
    void didYouMean_data();
    void didYouMean();
    void hintsAfterReaderNotFind_data();
    void hintsAfterReaderNotFind();
    void lineHintAfterSetLine_data();
    void lineHintAfterSetLine();
    void storedPortGone_data();
    void storedPortGone();
    void notSerialNamesWhatWasGiven();
    void cardRunRidesOutAHiccup_data();
    void cardRunRidesOutAHiccup();
    void cardRunLostAfter_data();
    void cardRunLostAfter();
    void cardRunReaderLost();
    void cardTimeIsLocalWithOffset();
    void stopSignals_data();
    void stopSignals();
    void localeCharset_data();
    void localeCharset();
};

// Each operation at the stored port and line setting: what it prints, and
// the frames the reader got, the same as the window's operation sends.
void TestCliProgram::operations_data()
{
    QTest::addColumn<QStringList>("args");
    // May contain %DEVICE%, because the path of the simulated port is not known until the reader
    // has been started; operations puts the real path in.
    QTest::addColumn<QStringList>("out");
    // The whole list the reader received, in order. An extra command fails the test just as a
    // missing one does.
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QString>("step"); // the step under way, on standard error

    QTest::newRow("scan") << QStringList{"scan"}
                          << QStringList{"Get Reader Info Ok. (COM : #1)",
                                         "Port : COM1 (%DEVICE%)",
                                         "BaudRate : 19200,e,8,1",
                                         "S/N : 12345678",
                                         "ID : 01",
                                         "VER : 03.20-01",
                                         "Output mode : Wiegand 26 (001)"}
                          << Commands({"A00B", "A00V", "A00A"}) << QString();
    QTest::newRow("info") << QStringList{"info"}
                          << QStringList{"Get Reader Info Ok. (COM : #1)",
                                         "Port : COM1 (%DEVICE%)",
                                         "BaudRate : 19200,e,8,1",
                                         "S/N : 12345678",
                                         "ID : 01",
                                         "VER : 03.20-01",
                                         "Output mode : Wiegand 26 (001)"}
                          << Commands({"A00B", "A00V", "A00A"}) << QString();
    // The set command carries the serial number and the ID in two digits: A00C, then 12345678,
    // then 07. The serial number has to be known before this can be put together, so the exchange
    // with A00B comes first.
    QTest::newRow("set-id") << QStringList{"set-id", "7"}
                            << QStringList{"Set Reader ID Ok"}
                            << Commands({"A00B", "A00C1234567807"}) << "Set Reader ID = 07";
    // The text is taken without regard to case, E for e. The index goes out as one hexadecimal
    // digit: B is 11, the highest index, since badUsage expects 12 to be refused.
    QTest::newRow("set-line by text")
        << QStringList{"set-line", "115200,E,8,1"}
        << QStringList{"Set Reader BaudRate Ok"} << Commands({"A00B", "A00EB"})
        << "Set Reader BaudRate = 115200,e,8,1";
    QTest::newRow("set-line by index")
        << QStringList{"set-line", "0"}
        << QStringList{"Set Reader BaudRate Ok"} << Commands({"A00B", "A00E0"})
        << "Set Reader BaudRate = 4800,n,8,1";
    QTest::newRow("set-mode by name")
        << QStringList{"set-mode", "rs485-40"}
        << QStringList{"Set Reader Mode Ok"} << Commands({"A00B", "A00A102"})
        << "Set Reader Mode = RS485 40";
    // Digits are sent exactly as given. 112 and 102 differ in the middle digit only, and the step
    // is named RS485 40 for both.
    QTest::newRow("set-mode by digits")
        << QStringList{"set-mode", "112"}
        << QStringList{"Set Reader Mode Ok"} << Commands({"A00B", "A00A112"})
        << "Set Reader Mode = RS485 40";
    // One A00B serves three set commands: ID 01, mode 001 and line index 5. The line setting comes
    // last, since a reader that changes it has to be reached at the new setting from then on.
    QTest::newRow("factory") << QStringList{"factory"}
                             << QStringList{"Set Default Wiegand 26 Ok"}
                             << Commands({"A00B", "A00C1234567801", "A00A001", "A00E5"})
                             << "Set Default Wiegand 26";
}

void TestCliProgram::operations()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, out);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QString, step);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    const QByteArray before = QJsonDocument(c.stored()).toJson();
    QVERIFY(c.start(SimOptions()));

    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitDone);
    QCOMPARE(r.outLines(),
             out.replaceInStrings(QStringLiteral("%DEVICE%"), c.reader().devicePath(1)));
    QCOMPARE(c.commands(), commands);
    // Standard output carries the result alone; the step goes to standard error.
    if (step.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QCOMPARE(r.errLines().value(0), "nxr300: " + step);
    // None of these searches; only a line setting the reader took is saved,
    // for the port it was set through.
    QJsonObject after = QJsonDocument::fromJson(before).object();
    if (args.first() == QLatin1String("set-line")) {
        const QString set = step.mid(step.lastIndexOf(QLatin1Char(' ')) + 1);
        after.insert(QStringLiteral("ScanBaudRate"), set);
        after.insert(QStringLiteral("ScanBaudRateNo"), set.startsWith(QLatin1String("4800")) ? 0 : 11);
    }
    QCOMPARE(QJsonDocument(c.stored()).toJson(), QJsonDocument(after).toJson());
    QVERIFY(PortIsFree(c.reader().devicePath(1)));
}

void TestCliProgram::scanSavesWhereTheSearchFoundIt_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("saved");
    QTest::newRow("scan") << QStringList{"scan"} << true;
    QTest::newRow("--no-save") << QStringList{"scan", "--no-save"} << false;
    // Written in lower case on purpose: com2 has to be accepted as COM2. A search limited to one
    // given port still saves what it found.
    QTest::newRow("--port") << QStringList{"--port", "com2", "scan"} << true;
}

void TestCliProgram::scanSavesWhereTheSearchFoundIt()
{
    QFETCH(QStringList, args);
    QFETCH(bool, saved);

    CliCase c;
    SimOptions o;
    o.com = 2;
    // COM1 exists and opens, but no reader is behind it, so a plain scan has to pass over it to
    // get to COM2. What is sent to the silent port does not appear in commands(), which lists just
    // the three commands of the successful exchange.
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
        // Nothing was stored at the start, so with --no-save there must be no settings file at
        // all, not merely one without the scan's keys.
        QVERIFY(!QFile::exists(c.settingsPath()));
    }
}

void TestCliProgram::json_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QJsonObject>("expected");

    // In mode 110 the reader puts out RS485 24, and outputMode says so, while the Wiegand format
    // is reported next to it. The reader sits at the stored place, hence foundBy stored-settings
    // with saved false: there is nothing new to write.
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
    // The ID appears twice: value is the two-digit text sent to the reader, id is the number.
    // lineSetting is the one the run talked at. The commands array repeats the exchange in order,
    // with whether each was answered.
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
    // The name is turned into mode digits before sending: wiegand42 becomes 021. The JSON returns
    // both forms, so a script can compare with either.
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
    // Has to be the same index as in store above; at another one the reader would not answer at
    // the stored place and foundBy would change.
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
    // Only the keys named in the row are compared; further keys in the output are left to
    // jsonMatchesManual. A key that is absent yields an undefined value, which differs from each
    // expected value and so fails. The message carries the whole document.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(got.value(it.key()) == it.value(),
                 qPrintable(it.key() + QStringLiteral(": ") +
                            QString::fromUtf8(QJsonDocument(got).toJson(QJsonDocument::Compact))));
}

void TestCliProgram::storedNumberApartFromText_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("scan") << QStringList{"scan", "--json"};
    QTest::newRow("info") << QStringList{"info", "--json"};
}

// A settings file written by hand may store a number (ScanBaudRateNo) that
// names another entry than the stored text. The stored check opens at the
// text, and the result names the line setting it answered at by that text's
// own index.
void TestCliProgram::storedNumberApartFromText()
{
    QFETCH(QStringList, args);
    CliCase c;
    c.store(1, 5, QStringLiteral("57600,e,8,1"));
    SimOptions o;
    o.line = 9;
    QVERIFY(c.start(o));
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitDone);
    const QJsonObject got = r.json();
    QCOMPARE(got.value(QStringLiteral("lineSetting")).toString(), QStringLiteral("57600,e,8,1"));
    QCOMPARE(got.value(QStringLiteral("lineIndex")).toInt(-1), 9);
}

void TestCliProgram::readCards_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("out");

    // The same card in two notations: decimal padded to ten digits and hexadecimal padded to
    // eight. 00BC614E is 12345678 and 0000ABCD is 43981. FFFFFFFF is 4294967295, the largest
    // 32-bit number, which would come out negative if it passed through a signed 32-bit type.
    QTest::newRow("text") << QStringList{"read-cards", "--count", "3"}
                          << QStringList{"Card ID : 0012345678  00BC614E(H)",
                                         "Card ID : 4294967295  FFFFFFFF(H)",
                                         "Card ID : 0000043981  0000ABCD(H)"};
    QTest::newRow("text with --time")
        << QStringList{"read-cards", "--count", "3", "--time"}
        << QStringList{"%TIME%  Card ID : 0012345678  00BC614E(H)",
                       "%TIME%  Card ID : 4294967295  FFFFFFFF(H)",
                       "%TIME%  Card ID : 0000043981  0000ABCD(H)"};
    // No header line and no closing line: with --count 3 there are exactly three lines, each with
    // decimal, hexadecimal and time.
    QTest::newRow("csv") << QStringList{"read-cards", "--count", "3", "--format", "csv"}
                         << QStringList{"0012345678,00BC614E,%TIME%", "4294967295,FFFFFFFF,%TIME%",
                                        "0000043981,0000ABCD,%TIME%"};
    // --quiet silences chatter, never the cards asked for.
    QTest::newRow("csv --quiet")
        << QStringList{"read-cards", "--count", "3", "--format", "csv", "--quiet"}
        << QStringList{"0012345678,00BC614E,%TIME%", "4294967295,FFFFFFFF,%TIME%",
                       "0000043981,0000ABCD,%TIME%"};
    // The lines are compared as text, key order included; QJsonObject keeps its keys sorted, so a
    // new key shows up at its alphabetical place. The last two literals have no comma between them
    // and form a single string, so four lines are expected: three cards and the end object.
    QTest::newRow("json lines")
        << QStringList{"read-cards", "--count", "3", "--json"}
        << QStringList{
               R"({"decimal":"0012345678","hex":"00BC614E","number":12345678,"time":"%TIME%"})",
               R"({"decimal":"4294967295","hex":"FFFFFFFF","number":4294967295,"time":"%TIME%"})",
               R"({"decimal":"0000043981","hex":"0000ABCD","number":43981,"time":"%TIME%"})",
               R"({"cards":3,"commNo":1,"command":"read-cards","device":"%DEVICE%","end":"count",)"
               R"("lineIndex":5,"lineSetting":"19200,e,8,1","port":"COM1"})"};
}

void TestCliProgram::readCards()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, out);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    // Exactly as many cards as --count asks for. Each has to be read once for the run to end by
    // itself.
    o.cards = {"00BC614E", "FFFFFFFF", "0000ABCD"};
    QVERIFY(c.start(o));
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitDone);
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), out.size());
    for (int i = 0; i < out.size(); ++i) {
        QString expected = out.at(i);
        // Done before the split, so that the path goes through the same escaping as the rest of
        // the text.
        expected.replace(QStringLiteral("%DEVICE%"), c.reader().devicePath(1));
        // Turns the template into a regular expression. The fixed parts are escaped, so the
        // brackets of (H) stand for themselves, and the time pattern is put where %TIME% stood.
        // "0012345678,00BC614E,%TIME%" splits into the text before the time and an empty part, and
        // joining them puts the pattern at the end. A line without %TIME% stays one part.
        QStringList parts = expected.split(QStringLiteral("%TIME%"));
        for (QString& part : parts)
            part = QRegularExpression::escape(part);
        const QString pattern = parts.join(TimeStampPattern);
        // Anchored at both ends, so that extra text before or after the expected line fails.
        QVERIFY2(QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'))
                     .match(lines.at(i))
                     .hasMatch(),
                 qPrintable(lines.at(i)));
    }
    QCOMPARE(r.err, QString());
    // Polling only, and no poll after the third card: the last reply the
    // reader sent carries it. (A poll whose reply came late on a busy machine
    // is ridden out and polled again, so the count of polls may be higher.)
    const QList<QByteArray> commands = c.commands();
    // The number of A00F commands equals the number of commands, so nothing else was sent: reading
    // cards begins without the A00B of the other operations.
    QCOMPARE(commands.count("A00F"), commands.size());
    QVERIFY(commands.size() >= 3);
    // If no reply had been sent, the index would be -1; value() then gives an empty array and the
    // check fails cleanly instead of reading out of range.
    QVERIFY2(c.reader().sentReplies().value(c.reader().sentReplies().size() - 1).contains("0000ABCD"),
             qPrintable(QString::fromLatin1(c.reader().sentReplies().join(' '))));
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
    // A reader is there and would answer, yet no command may reach it: info does not search on its
    // own, it needs a stored or a given port.
    QTest::newRow("info before any scan")
        << false << true << QList<SimFault>() << QStringList{"info"} << ExitNoReader
        << "nxr300: Start Scan Reader!" << QList<QByteArray>() << "no-reader-known";
    QTest::newRow("read-cards before any scan")
        << false << true << QList<SimFault>() << QStringList{"read-cards"} << ExitNoReader
        << "nxr300: Start Scan Reader!" << QList<QByteArray>() << "";
    // An unanswered set command is tried once more, and from the beginning: A00B is sent again
    // before the second A00C. Only then is the error reported.
    QTest::newRow("the reader stops answering the set command")
        << true << true << QList<SimFault>{Fault("no-answer", "A00C")} << QStringList{"set-id", "5"}
        << ExitNoReader << "nxr300: Set Reader ID Error"
        << Commands({"A00B", "A00C1234567805", "A00B", "A00C1234567805"}) << "not-answered";
    // Reading the information is not repeated as a set command is: one pass of three commands,
    // then the result incomplete.
    QTest::newRow("the reader does not tell its mode")
        << true << true << QList<SimFault>{Fault("no-answer", "A00A")} << QStringList{"info"}
        << ExitNoReader << "nxr300: Get Reader Info Error. (COM : #1)"
        << Commands({"A00B", "A00V", "A00A"}) << "incomplete";
    // The second attempt also starts over from the first step, so the ID is set again before the
    // mode. A00E does not appear in the list: the line setting is not touched once the mode has
    // failed.
    QTest::newRow("factory default cut short")
        << true << true << QList<SimFault>{Fault("no-answer", "A00A0")} << QStringList{"factory"}
        << ExitNoReader << "nxr300: Set Default Wiegand 26 Error"
        << Commands({"A00B", "A00C1234567801", "A00A001", "A00B", "A00C1234567801", "A00A001"})
        << "not-answered";
    QTest::newRow("the reader goes away while cards are read")
        << true << true << QList<SimFault>{Fault("unplug", QByteArray(), -1, 2)}
        << QStringList{"read-cards"} << ExitNoReader << "nxr300: Reader Not Find"
        << Commands({"A00F", "A00F", "A00F"}) << "";
    // The port given on the command line takes the place of the stored one. COM9 does not exist,
    // so nothing is sent, although the stored COM1 has a working reader.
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
    // The first line that is not the step under way ("Set Reader ID = 05").
    const QStringList errLines = r.errLines();
    // The step lines are skipped by their form, text = value. The factory step has no value and so
    // no equals sign, which is why it has to be named here in full.
    const auto told = std::find_if(errLines.begin(), errLines.end(), [](const QString& line) {
        return !line.contains(QLatin1String(" = ")) &&
               line != QLatin1String("nxr300: Set Default Wiegand 26");
    });
    // The test for end() comes first and guards the dereference. A run that printed nothing but
    // step lines fails here with its standard error shown.
    QVERIFY2(told != errLines.end() && told->startsWith(error), qPrintable(r.err));
    QCOMPARE(c.commands(), commands);

    if (jsonResult.isEmpty()) return;
    // A second run against the same reader, with its faults still set. The commands are compared
    // before it, because the reader's list would then hold those of both runs.
    const Run j = c.run(args << QStringLiteral("--json"));
    QCOMPARE(j.exitCode, exitCode);
    QCOMPARE(j.json().value(QStringLiteral("result")).toString(), jsonResult);
}

void TestCliProgram::readCardsLost_data()
{
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::addColumn<bool>("portGone");
    QTest::addColumn<QString>("endValue");
    // Both rows end with exit 1 and the same first error line; what sets them apart is the end
    // value and whether the port is said to be gone.
    QTest::newRow("the adapter pulled out")
        << QList<SimFault>{Fault("unplug", QByteArray(), -1, 2)} << true
        << QStringLiteral("reader-lost");
    QTest::newRow("nothing answers, the port stays")
        << QList<SimFault>{Fault("no-answer", "A00F")} << false << QStringLiteral("no-reader");
}

// Either way the run ends with exit 1; a port that vanished is said to be
// gone, with its device, and one that stays is not.
void TestCliProgram::readCardsLost()
{
    QFETCH(QList<SimFault>, faults);
    QFETCH(bool, portGone);
    QFETCH(QString, endValue);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.faults = faults;
    QVERIFY(c.start(o));
    const QString device = c.reader().devicePath(1);
    const Run r = c.run({QStringLiteral("read-cards"), QStringLiteral("--json")});
    QCOMPARE(r.exitCode, ExitNoReader);
    const QStringList errLines = r.errLines();
    QVERIFY2(!errLines.isEmpty(), qPrintable(r.err));
    QCOMPARE(errLines.first(), QStringLiteral("nxr300: Reader Not Find"));
    const QString goneLine = QStringLiteral("nxr300: COM1 (%1): no such device").arg(device);
    // Works in both directions: the line has to be there when the port vanished and must not be
    // there when it stayed.
    QCOMPARE(errLines.contains(goneLine), portGone);
    // For read-cards the last line is the end object, after a line for each card that was read.
    const QJsonObject end =
        QJsonDocument::fromJson(r.outLines().value(r.outLines().size() - 1).toUtf8()).object();
    QCOMPARE(end.value(QStringLiteral("end")).toString(), endValue);
    // The default is the opposite of the expected value, so a missing portGone key fails instead
    // of passing for false.
    QCOMPARE(end.value(QStringLiteral("portGone")).toBool(!portGone), portGone);
    QCOMPARE(end.value(QStringLiteral("device")).toString(), device);
}

void TestCliProgram::heldPort()
{
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    QVERIFY(c.start(SimOptions()));
    // The test process itself holds the port, so the expected holder name and PID are known. The
    // port has to stay open until the run has ended.
    PortDevice holder = OpenPortDevice(c.reader().devicePath(1));
    QVERIFY(holder.isOpen());
    const Run r = c.run({QStringLiteral("read-cards"), QStringLiteral("--json")});
    holder.close();
    QCOMPARE(r.exitCode, ExitPortUnusable);
    // Who holds it, and what to do: this test holds it.
    const QString holderName = ThisProcessAsHolder();
    // Exactly two lines: what is wrong, then what to do about it. Both name the holder.
    QCOMPARE(r.errLines(),
             QStringList({"nxr300: Open COM : 1 Error: held by " + holderName,
                          "nxr300: Close " + holderName + " or wait until it is done"}));
    const QJsonObject end = r.json();
    QCOMPARE(end.value(QStringLiteral("result")).toString(), QStringLiteral("port-unusable"));
    QCOMPARE(end.value(QStringLiteral("reason")).toString(), QStringLiteral("held"));
    QCOMPARE(end.value(QStringLiteral("port")).toString(), QStringLiteral("COM1"));
    // Opening comes before any sending, so a run that cannot open its port leaves no trace at the
    // reader.
    QVERIFY(c.commands().isEmpty());
}

void TestCliProgram::plainOpenerHoldsPort_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("info") << QStringList{"info"} << ExitPortUnusable;
    QTest::newRow("set-id") << QStringList{"set-id", "4"} << ExitPortUnusable;
    QTest::newRow("provision")
        << QStringList{"provision", "--port", "COM1", "--ids", "1-9", "--log", "plain.csv"}
        << ExitPortUnusable;
    // The search passes it by as it passes every held port by.
    QTest::newRow("scan") << QStringList{"scan", "--line", "19200,e,8,1"} << ExitNoReader;
}

// A program with the port open and no lock at all (a script's serial
// library) holds it: nxr300 talks over nobody's exchange, and tells who holds
// it as the ports list does.
void TestCliProgram::plainOpenerHoldsPort()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    QVERIFY(c.start(SimOptions()));
    const QString device = c.reader().devicePath(1);
    // A process of its own: this one is the far end of the port.
    HoldingChild plain(device, "python3", HoldWay::PlainOpen);
    QVERIFY(plain.holding());
    const Run r = c.run(args);
    const Run listed = c.run({QStringLiteral("ports")});
    QCOMPARE(r.exitCode, exitCode);
    const QString holderName = QStringLiteral("python3 (PID %1)").arg(plain.pid());
    const QString advice = "Close " + holderName + " or wait until it is done";
    QVERIFY2(r.err.contains("held by " + holderName), qPrintable(r.err));
    QVERIFY2(r.err.contains(advice), qPrintable(r.err));
    QVERIFY2(listed.out.contains("held by " + holderName), qPrintable(listed.out));
    QVERIFY2(listed.out.contains(advice), qPrintable(listed.out));
    // At another line setting the port would be held all the same.
    QVERIFY2(!r.err.contains(QStringLiteral("--all-speeds")), qPrintable(r.err));
    QVERIFY(c.commands().isEmpty());
}

void TestCliProgram::messagesSayWhatToDo_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("a COM number without a link")
        << QStringList{"--port", "COM9", "info"} << ExitPortUnusable
        << "nxr300: The COM numbers that exist: COM1, COM2 (\"nxr300 ports\" tells more).";
    const QString beyond = QStringLiteral(
        "nxr300: The ports folder holds COM1 to COM16; a device beyond them is reached by its "
        "path: --port PATH, such as --port /dev/ttyUSB20.");
    QTest::newRow("COM17") << QStringList{"--port", "COM17", "info"} << ExitPortUnusable << beyond;
    QTest::newRow("COM99") << QStringList{"--port", "COM99", "set-id", "3"} << ExitPortUnusable
                           << beyond;
    QTest::newRow("a search at one line setting")
        << QStringList{"scan", "--line", "9600,n,8,1"} << ExitNoReader
        << "nxr300: Searched COM1, COM2 at 9600,n,8,1.";
    QTest::newRow("a search at all twelve")
        << QStringList{"--port", "COM2", "scan", "--all-speeds"} << ExitNoReader
        << "nxr300: Searched COM2 at all twelve line settings.";
}

// What a port that names nothing, or a search that found nothing, tells to do.
void TestCliProgram::messagesSayWhatToDo()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.com = 1;
    o.emptyPorts = {2};
    QVERIFY(c.start(o));
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.errLines().contains(says), qPrintable(r.err));
}

void TestCliProgram::searchTellsPortsNotOpened()
{
    CliCase c;
    SimOptions o;
    o.com = 1;
    o.emptyPorts = {2};
    QVERIFY(c.start(o));
    const QString device = c.reader().devicePath(1);
    PortDevice holder = OpenPortDevice(device);
    QVERIFY(holder.isOpen());
    const Run r = c.run({QStringLiteral("scan")});
    const Run j = c.run({QStringLiteral("scan"), QStringLiteral("--json")});
    holder.close();

    // The search went on past the held port; the empty one opened and stayed
    // silent, so the reader was not found, and the held port is named with
    // who holds it and what to do.
    QCOMPARE(r.exitCode, ExitNoReader);
    const QString holderName = ThisProcessAsHolder();
    QCOMPARE(r.errLines().mid(0, 3),
             QStringList({"nxr300: Reader Not Find", "nxr300: Ports that could not be opened:",
                          "nxr300: COM1 " + device + ": held by " + holderName + " - Close " +
                              holderName + " or wait until it is done"}));
    // The empty COM2 opened: it is only among the ports searched.
    QCOMPARE(r.errLines().filter(QStringLiteral("COM2")),
             QStringList{QStringLiteral("nxr300: Searched COM1, COM2 at 19200,e,8,1.")});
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
    // The simulated reader is not started, so there is no device the search could open.
    const Run r = c.run({QStringLiteral("scan")});
    QCOMPARE(r.exitCode, ExitNoReader);
    QCOMPARE(r.errLines().value(0), QStringLiteral("nxr300: Reader Not Find"));
    QVERIFY2(r.errLines().contains(QStringLiteral(
                 "nxr300: No COM port could be opened: \"nxr300 ports\" lists the serial ports "
                 "of this machine and what keeps each from use.")),
             qPrintable(r.err));

    const Run j = c.run({QStringLiteral("scan"), QStringLiteral("--json")});
    QCOMPARE(j.json().value(QStringLiteral("result")).toString(), QStringLiteral("not-found"));
    // Ports that do not exist are not reported as ports that could not be opened. The key is left
    // out altogether, not given as an empty array.
    QVERIFY(!j.json().contains(QStringLiteral("portsNotOpened")));
}

void TestCliProgram::portWithoutPermission()
{
    // Handing a device to root and then changing to another user both need root rights, so the
    // test is skipped otherwise. jsonMatchesManual does without this reason for the same cause.
    if (::geteuid() != 0) QSKIP("needs root to hand the device to another user");
    CliCase c;
    // The other user reaches the settings and ports folders, not the device.
    ::chmod(QFile::encodeName(c.config.path()).constData(), 0755);
    QVERIFY(c.start(SimOptions()));
    // The encoded path is kept in a variable because constData() points into it, and both calls
    // below use that pointer.
    const QByteArray device = QFile::encodeName(c.reader().devicePath(1));
    QVERIFY(::chown(device.constData(), 0, 0) == 0);
    // With owner root and mode 0600 there is no group or other access left, so the child, running
    // as another user, cannot open the device.
    QVERIFY(::chmod(device.constData(), 0600) == 0);

    QProcess p;
    c.prepare(p, {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("info")});
    // The build tree may lie where the other user cannot enter.
    const ReachableProgram program(QStringLiteral(NXR300_PROGRAM));
    QVERIFY2(program.ok(), qPrintable(program.error()));
    p.setProgram(program.path());
    // Runs in the child between fork and exec. The order matters: once setuid has given up root,
    // the groups could no longer be changed. setgroups drops the supplementary groups inherited
    // from root. _exit leaves without running the parent's exit handlers, and its code 127 differs
    // from the expected 3, so a failed change of user cannot pass.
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
    // The text expected is only the start of the message. The suggestion that follows it is tested
    // in didYouMean.
    QTest::newRow("unknown command") << QStringList{"sacn"} << "unknown command \"sacn\"";
    QTest::newRow("ID 0") << QStringList{"set-id", "0"} << "from 1 to 99";
    QTest::newRow("ID 100") << QStringList{"set-id", "100"} << "from 1 to 99";
    // The -- ends the options, so -5 arrives as the argument N and is refused for its range;
    // without it, it would be read as an option.
    QTest::newRow("ID -5") << QStringList{"set-id", "--", "-5"} << "from 1 to 99";
    QTest::newRow("ID missing") << QStringList{"set-id"} << "set-id needs N";
    // A speed by itself is neither an index nor a full line setting such as 9600,n,8,1. The --line
    // row further down tests the same with 19200.
    QTest::newRow("unknown line setting")
        << QStringList{"set-line", "9600"} << "unknown line setting \"9600\"";
    // One past the last index: 11, sent as B, is still valid in operations.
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
    // The option is a valid one, but of another command. It is refused and not silently ignored.
    QTest::newRow("--count to scan")
        << QStringList{"scan", "--count", "2"} << "--count does not go with scan";
    QTest::newRow("--count 0") << QStringList{"read-cards", "--count", "0"} << "--count needs";
    QTest::newRow("--timeout of words")
        << QStringList{"read-cards", "--timeout", "soon"} << "--timeout needs";
    QTest::newRow("--format xml") << QStringList{"read-cards", "--format", "xml"}
                                  << "--format must be";
    QTest::newRow("an argument too many")
        << QStringList{"info", "now"} << "unexpected argument \"now\"";
    QTest::newRow("unknown option") << QStringList{"scan", "--fast"} << "unknown option \"--fast\"";
}

void TestCliProgram::badUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    // A reader is there and its place is stored, so the command could have run. That no command
    // arrives shows the arguments are checked before the port is used.
    QVERIFY(c.start(SimOptions()));
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitBadUsage);
    QCOMPARE(r.out, QString());
    // One line only, so any suggestion or pointer to the help has to stand on the same line as the
    // error.
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY(c.commands().isEmpty());
}

// A stop signal in the middle: the exchange under way ends, the port is free
// at once with its line settings as they were, and the exit code says so.
void TestCliProgram::interrupted_data()
{
    QTest::addColumn<QStringList>("args");
    // The signal is sent once the reader has received this many frames, so that it falls into the
    // work and not into the start of the program.
    QTest::addColumn<int>("framesFirst");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("readerLine");

    // The search walks line settings the reader does not answer at.
    QTest::newRow("during a search")
        << QStringList{"--port", "COM1", "scan", "--all-speeds"} << 3 << ExitInterrupted << 11;
    // Ctrl-C is the normal way to end a card run without --count, hence exit code 0 here and 130
    // for the search.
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
    // Taken before the child opens the port, as the state the child has to restore. Without the
    // check of ok, a failed look before and after would count as unchanged.
    const LineState before = LineOf(device);
    QVERIFY(before.ok);

    QProcess p;
    c.prepare(p, args);
    p.start();
    QVERIFY(p.waitForStarted());
    // Waiting for frames and not for a fixed time makes sure that the program is in the middle of
    // its exchange, however slowly it started.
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
    // An interrupted search must not change the stored line setting: index 5 from store is still
    // there.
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
    // Close-on-exec keeps the child from inheriting the read end. If the child held a copy,
    // closing ours would not break the pipe and its writes would go on succeeding. The copy made
    // by dup2 below does not carry the flag, so standard output survives the exec.
    QVERIFY(::pipe2(pipeFds, O_CLOEXEC) == 0);
    QProcess p;
    c.prepare(p, {QStringLiteral("read-cards")});
    const int writeEnd = pipeFds[1];
    // Runs in the child before exec and puts the pipe in place of the output channel QProcess has
    // set up. The run's cards therefore arrive at pipeFds[0] and not in the QProcess buffers.
    p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    p.start();
    ::close(pipeFds[1]);
    QByteArray first;
    char ch = 0;
    // Reads single bytes so as to stop right after the first line, as head -n 1 would. The parent
    // has closed its own write end, so if the child ends early, read returns 0 and the loop ends
    // instead of waiting for good.
    while (!first.endsWith('\n') && ::read(pipeFds[0], &ch, 1) == 1)
        first += ch;
    ::close(pipeFds[0]);
    QVERIFY2(first.startsWith("Card ID : "), first.constData());

    const Run r = CliCase::finish(p);
    QVERIFY(!r.crashed);
    // The next card meets a pipe without a reader. The run has to end normally with code 0 and not
    // die of SIGPIPE, which would count as a crash.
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
    // The slave becomes the child's standard output, and the test plays the terminal on the
    // master. A pipe would not do, as tcflow works on terminals only.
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
    // Waits until a card has come through, so that the output is known to work before it is
    // stopped. poll returns after 100 ms at the latest, so the time limit is looked at even when
    // nothing arrives.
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
    // The output is still stopped at this point and is released only afterwards. The run thus has
    // to end with its write unfinished.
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

    // Taiwan and Hong Kong share the traditional text, while zh_CN has the simplified one. For
    // German there is no translation, and the English text remains.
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
    // No reader and no port are set up, so the scan ends with the message whose translation is
    // tested. Only the first line is compared in the loop over languages.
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
    QByteArray shown;
    const Run r = c.runOnTerminal({QStringLiteral("scan"), QStringLiteral("--no-save")},
                                  STDERR_FILENO, 0, &shown);
    QCOMPARE(r.exitCode, ExitDone);
    QVERIFY2(shown.contains("Scan COM : #1 (1/16)  19200,e,8,1  0%"), shown.constData());
    QVERIFY2(shown.contains("Scan COM : #2 (2/16)  19200,e,8,1  6%"), shown.constData());
    // The progress is gone before the result.
    QVERIFY(shown.endsWith("\r\033[K"));
}

void TestCliProgram::portsOnATerminal_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("adviceBelow");
    QTest::newRow("80 columns") << 80 << true;
    QTest::newRow("300 columns: as through a pipe") << 300 << false;
}

// nxr300 ports on a terminal too narrow for its rows: each advice on its own
// indented line under its row, whole; wide enough, the table as a pipe gets it.
void TestCliProgram::portsOnATerminal()
{
    QFETCH(int, columns);
    QFETCH(bool, adviceBelow);
    CliCase c;
    SimOptions o;
    o.com = 2;
    o.emptyPorts = {1};
    QVERIFY(c.start(o));
    HoldingChild holder(c.reader().devicePath(1), "python3", HoldWay::PlainOpen);
    QVERIFY(holder.holding());
    const QString advice = QStringLiteral("Close python3 (PID %1) or wait until it is done").arg(holder.pid());

    const Run piped = c.run({QStringLiteral("ports")});
    QByteArray bytes;
    const Run r = c.runOnTerminal({QStringLiteral("ports")}, STDOUT_FILENO, columns, &bytes);
    QCOMPARE(r.exitCode, ExitDone);
    const QString shown = QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = shown.split(QLatin1Char('\n'));

    // Through a pipe the advice stands at the end of its row.
    const QStringList pipedRow = piped.outLines().filter(QRegularExpression(QStringLiteral("^COM1 ")));
    QCOMPARE(pipedRow.size(), 1);
    QVERIFY2(pipedRow.first().endsWith(advice), qPrintable(piped.out));
    if (!adviceBelow) {
        QCOMPARE(shown, piped.out);
        return;
    }
    const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^COM1 .*")));
    QVERIFY2(at > 0, qPrintable(shown));
    QVERIFY2(!lines.at(at).contains(QStringLiteral("Close")), qPrintable(shown));
    QVERIFY2(lines.at(at).contains(QStringLiteral("held by python3")), qPrintable(shown));
    QCOMPARE(lines.value(at + 1).trimmed(), advice);
    QVERIFY2(lines.value(at + 1).startsWith(QStringLiteral("  ")), qPrintable(shown));
    // The heading of a column that is no longer one is gone.
    const QStringList heading = lines.filter(QStringLiteral("Device"));
    QCOMPARE(heading.size(), 1);
    QVERIFY2(!heading.first().contains(QStringLiteral("Advice")), qPrintable(shown));
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("COM")))
            QVERIFY2(line.size() <= columns, qPrintable(line));
    }
    // COM2 is free: nothing to do, no line under it.
    const qsizetype free = lines.indexOf(QRegularExpression(QStringLiteral("^COM2 .*")));
    QVERIFY2(free > 0 && !lines.value(free + 1).startsWith(QLatin1Char(' ')), qPrintable(shown));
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
    // A held port gives both programs a diagnosis to word. It stays held until both have ended, as
    // otherwise their outputs would describe different states.
    PortDevice holder = OpenPortDevice(c.reader().devicePath(1));
    QVERIFY(holder.isOpen());

    QStringList args{QStringLiteral("ports")};
    QStringList configArgs{QStringLiteral("--ports")};
    if (!option.isEmpty()) {
        args << option;
        configArgs << option;
    }
    const Run r = c.run(args);
    QProcess config;
    c.prepare(config, configArgs);
    // prepare has set nxr300 as the program; this replaces it while keeping the environment, so
    // both programs look at the same ports folder and speak the same language.
    config.setProgram(QStringLiteral(NXR_CONFIG_PROGRAM));
    config.start();
    const Run expected = CliCase::finish(config);
    holder.close();

    QCOMPARE(r.exitCode, ExitDone);
    QCOMPARE(expected.exitCode, ExitDone);
    // Makes sure the comparison below is worth something: two outputs that both lacked the
    // diagnosis would be equal too.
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
    // The two characters before <CR> are a checksum: the exclusive or of the bytes from the tab
    // on, in hexadecimal. For this frame that is 09 ^ 41 ^ 30 ^ 30 ^ 42 = 0A.
    QVERIFY2(r.err.contains(QStringLiteral("-> <TAB>A00B0A<CR>")), qPrintable(r.err));
    // The same rule gives 00 here. The tab with A00C makes 0B, the digits 1 to 8 make 08, which
    // together give 03, and the ID 03 makes another 03.
    QVERIFY2(r.err.contains(QStringLiteral("-> <TAB>A00C123456780300<CR>")), qPrintable(r.err));
    QCOMPARE(r.outLines(), QStringList({"Set Reader ID Ok"}));
}

// A reader behind a line that echoes, on a port without the kernel's RS485
// mode (a pty, as a USB adapter): --rs485 on is told as not carried out, the
// operation goes on and succeeds, the echo shows in the trace, and
// --keep-rs485 stores the port's mode, which the next run takes.
void TestCliProgram::rs485OnAnEchoingPty()
{
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.faults = {Fault("echo", QByteArray())};
    QVERIFY(c.start(o));
    // The file's raw bytes, to show that --rs485 without --keep-rs485 changes nothing in it.
    const QByteArray before = c.settingsFile();

    Run r = c.run({"--port", "COM1", "--rs485", "on", "--trace", "info"});
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err));
    // Counted and not merely looked for: the notice has to come once per run, not again with each
    // frame or each opening of the port.
    QCOMPARE(r.err.count(
                 QStringLiteral("COM1: --rs485 on not carried out: the port has no RS485 mode")),
             1);
    QVERIFY2(r.err.contains(QStringLiteral("<- echo <TAB>A00B0A<CR>")), qPrintable(r.err));
    QCOMPARE(c.settingsFile(), before);

    r = c.run({"--port", "COM1", "--rs485", "on", "--keep-rs485", "set-id", "4"});
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err));
    // The mode is kept per port, as an object from port name to mode. The request is stored
    // although this port could not carry it out.
    QCOMPARE(c.stored().value(QStringLiteral("Rs485Ports")).toObject(),
             QJsonObject({{QStringLiteral("COM1"), QStringLiteral("on")}}));
    // Writing the mode must leave the rest of the settings as they were; the stored port is the
    // sample for that.
    QCOMPARE(c.stored().value(QStringLiteral("ScanCommNo")).toInt(), 1);

    // The stored mode is asked for without --rs485; leave forgets it.
    r = c.run({"--trace", "info"});
    QVERIFY2(r.err.contains(QStringLiteral("RS485 mode not turned on")), qPrintable(r.err));
    r = c.run({"--port", "COM1", "--rs485", "leave", "--keep-rs485", "info"});
    QCOMPARE(r.exitCode, ExitDone);
    // Forgetting the last stored mode removes the whole key and leaves no empty object behind.
    QVERIFY(!c.stored().contains(QStringLiteral("Rs485Ports")));

    r = c.run({"--rs485", "maybe", "info"});
    QCOMPARE(r.exitCode, ExitBadUsage);
    // The mode is stored under a port's name, so --keep-rs485 without --port is refused, even
    // though COM1 is stored and would be used.
    r = c.run({"--rs485", "on", "--keep-rs485", "info"});
    QCOMPARE(r.exitCode, ExitBadUsage);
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
                                   {"info", "--json"}};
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
    // The search saved where it found the reader, set-line the line it set.
    QCOMPARE(c.stored().value(QStringLiteral("ScanCommNo")).toInt(), 3);
    QCOMPARE(c.stored().value(QStringLiteral("ScanBaudRate")).toString(),
             QStringLiteral("9600,n,8,1"));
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

// --- What scripts rely on: standard output, JSON against the manual, help,
// messages, card runs and stop signals. ---

namespace
{

constexpr int ExitSigTerm = ExitSignalBase + SIGTERM;
constexpr int ExitSigHup = ExitSignalBase + SIGHUP;
// Polls that the default --lost-after lets go unanswered in a row.
constexpr int DefaultLostAfter = 3;
// How far a card's time stamp may lie from the test's clock.
constexpr qint64 StampSlackMs = 60000;

// The keys of one command as the manual lists them under JSON OUTPUT.
struct ManualKey {
    QStringList types;  // "string", "number or null" gives string and null
    QStringList values; // the closed set of values; empty: any
};
using ManualKeys = QMap<QString, ManualKey>;

// "- *KEY* (TYPE): text. Values: *a*, *b*." items of "## COMMAND" under
// "# JSON OUTPUT" in the manual's source.
QMap<QString, ManualKeys> ReadManualJson(QString* problem)
{
    // Parsing goes on after a bad line, and a later problem overwrites an earlier one. problem is
    // written only when something is wrong, so the caller passes in an empty string and checks
    // that it still is.
    QMap<QString, ManualKeys> commands;
    QFile f(QStringLiteral(NXR300_MANUAL_SOURCE));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = QStringLiteral("cannot read ") + f.fileName();
        return commands;
    }
    // Captures key, type and description. "- *end* (string): How it ended. Values: *count*,
    // *no-reader*." gives end, string and the rest. The whole item has to stand on one line of the
    // manual's source: text wrapped to a next line is not part of the match.
    static const QRegularExpression item(QStringLiteral(R"(^- \*([^*]+)\* \(([^)]+)\): (.*)$)"));
    // The list of values has to close the description, with a full stop at the very end; with more
    // text after it, its last value would come out wrong.
    static const QRegularExpression values(QStringLiteral(R"(Values: (.*)\.$)"));
    static const QStringList types{"string", "number", "boolean", "array", "object", "null"};
    bool inJson = false;
    QString command;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Any top-level heading decides anew whether the lines below count, so the section ends at
        // the next one. Clearing command makes an item that stands before the first "## " heading
        // a reported problem instead of a key of the previous command.
        if (line.startsWith(QLatin1String("# "))) {
            inJson = line == QLatin1String("# JSON OUTPUT");
            command.clear();
            continue;
        }
        if (!inJson) continue;
        if (line.startsWith(QLatin1String("## "))) {
            command = line.mid(3).trimmed();
            // Looks useless but creates the entry, so that a command listed without any key is
            // still known to the caller's contains check.
            commands[command];
            continue;
        }
        if (!line.startsWith(QLatin1String("- "))) continue;
        const QRegularExpressionMatch m = item.match(line);
        // Within the section, each line that begins with "- " has to be a key item. Lines of other
        // forms are passed over as running text.
        if (command.isEmpty() || !m.hasMatch()) {
            *problem = QStringLiteral("not a key item: ") + line;
            continue;
        }
        ManualKey key;
        // "number or null" becomes the two types number and null. Each is checked against the
        // known names, since a misspelt one could never match a printed value.
        key.types = m.captured(2).split(QStringLiteral(" or "));
        for (const QString& t : key.types) {
            if (!types.contains(t)) *problem = QStringLiteral("unknown type in: ") + line;
        }
        const QRegularExpressionMatch v = values.match(m.captured(3));
        if (v.hasMatch()) {
            // Works on a copy of each value, from which the asterisks are removed: "*count*,
            // *no-reader*" ends up as count and no-reader.
            for (QString value : v.captured(1).split(QStringLiteral(", "))) {
                value.remove(QLatin1Char('*'));
                key.values << value;
            }
        }
        if (commands[command].contains(m.captured(1)))
            *problem = QStringLiteral("key listed twice: ") + line;
        commands[command].insert(m.captured(1), key);
    }
    return commands;
}

// The names are the type words the manual uses, because CompareWithManual compares them as text.
// Undefined is not one of the manual's types, so it would be reported as a mismatch.
QString JsonTypeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

// What the program printed, key by dotted path: the types and string values seen.
struct SeenKey {
    QSet<QString> types;
    QSet<QString> values;
};
using SeenKeys = QMap<QString, SeenKey>;

// Builds dotted paths by recursion and adds to what earlier runs have left in seen. Elements of an
// array share one path: {"ports":[{"port":"COM1"}]} is noted as "ports" and "ports[].port". The
// manual has to list nested keys in that same form.
void NoteKeys(const QJsonObject& object, const QString& prefix, SeenKeys& seen)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString path = prefix + it.key();
        const QJsonValue v = it.value();
        seen[path].types.insert(JsonTypeName(v));
        // Only strings are kept as values, since the manual's closed sets consist of words.
        // Numbers and booleans are compared by type alone.
        if (v.isString()) seen[path].values.insert(v.toString());
        if (v.isObject()) NoteKeys(v.toObject(), path + QLatin1Char('.'), seen);
        if (v.isArray()) {
            for (const QJsonValue& e : v.toArray()) {
                // Array elements that are not objects leave no path of their own; only the array
                // itself is noted.
                if (e.isObject()) NoteKeys(e.toObject(), path + QStringLiteral("[]."), seen);
            }
        }
    }
}

// Each line of standard output one JSON object; false with the line that is not.
bool JsonLines(const QString& out, QList<QJsonObject>* objects, QString* bad)
{
    // Empty lines are skipped, so the newline at the end of the output does not count as a bad
    // line. On failure, objects still holds the lines read before the bad one.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            *bad = line;
            return false;
        }
        *objects << doc.object();
    }
    return true;
}

// Compares the keys a command printed with the manual's list, both ways.
// Reason values are compared over all commands together by the caller.
QStringList CompareWithManual(const QString& command, const ManualKeys& manual,
                              const SeenKeys& seen)
{
    QStringList problems;
    for (auto it = seen.begin(); it != seen.end(); ++it) {
        const QString& path = it.key();
        // An unknown key is reported once and then left: there is nothing to hold its types and
        // values against.
        if (!manual.contains(path)) {
            problems << QStringLiteral("%1: key %2 printed but not in the manual").arg(command, path);
            continue;
        }
        const ManualKey& m = manual[path];
        for (const QString& t : it->types) {
            if (!m.types.contains(t))
                problems << QStringLiteral("%1: %2 printed as %3, the manual says %4")
                                .arg(command, path, t, m.types.join(QStringLiteral(" or ")));
        }
        // No closed set in the manual means that the printed strings may be anything, such as a
        // serial number or a device path.
        if (m.values.isEmpty()) continue;
        for (const QString& v : it->values) {
            if (!m.values.contains(v))
                problems << QStringLiteral("%1: %2 printed as \"%3\", not a value of the manual")
                                .arg(command, path, v);
        }
    }
    for (auto it = manual.begin(); it != manual.end(); ++it) {
        if (!seen.contains(it.key())) {
            // portsJsonMatchesManual recognises the problems of this direction by the words "never
            // printed", here and in the message below. Rewording them would turn its tolerated
            // gaps into failures.
            problems << QStringLiteral("%1: key %2 in the manual, never printed")
                            .arg(command, it.key());
            continue;
        }
        // Matches nested keys as well, such as portsNotOpened[].reason. Only this direction is
        // left out: a printed reason that the manual does not list has been reported above.
        if (it.key().endsWith(QLatin1String("reason"))) continue;
        for (const QString& v : it->values) {
            if (!seen[it.key()].values.contains(v))
                problems << QStringLiteral("%1: %2 value \"%3\" in the manual, never printed")
                                .arg(command, it.key(), v);
        }
    }
    return problems;
}

// One run of the JSON table: how the reader and its ports are set up, the
// arguments (--json is added), and a stop signal after so many frames.
struct JsonCase {
    QString command;
    QStringList args;
    // The defaults describe the plain case: COM1 at 19200,e,8,1 is stored and a reader with
    // default options answers there. A row changes only what differs from that.
    bool stored = true;
    bool withReader = true;
    SimOptions sim;
    // The test holds COM1 during the run. The device path comes from the simulated reader, so this
    // needs withReader as well.
    bool holdCom1 = false;
    // Puts a link named COM5 into the ports folder whose target does not exist: the name is there,
    // the device is not.
    bool danglingCom5 = false;
    // 0 means that no signal is sent and the run ends by itself.
    int signalAfterFrames = 0;
    int stopSignal = SIGINT;
};

SimOptions WithFault(SimFault fault, SimOptions o = SimOptions())
{
    o.faults << fault;
    return o;
}

SimOptions ReaderOn(int com, QList<int> empty)
{
    SimOptions o;
    o.com = com;
    o.emptyPorts = empty;
    return o;
}

SimOptions WithCards(QList<QByteArray> cards, QList<SimFault> faults = {})
{
    SimOptions o;
    o.cards = cards;
    o.faults = faults;
    return o;
}

QList<JsonCase> JsonCases()
{
    QList<JsonCase> cases;
    // Returns a reference to the row just added, so that it can be adjusted in the same statement.
    // The next add may move the list's elements, so the reference must not be kept; where a row
    // needs a second change, cases.last() fetches it anew.
    auto add = [&cases](const QString& command, QStringList args) -> JsonCase& {
        JsonCase c;
        c.command = command;
        c.args = args;
        cases << c;
        return cases.last();
    };
    const QStringList settingCommands[] = {
        {"set-id", "9"}, {"set-line", "9600,n,8,1"}, {"set-mode", "rs485-32"}, {"factory"}};

    // scan
    add("scan", {"scan"});
    // Nothing stored and the reader on the second port: the scan has to search and to save, unlike
    // in the row before.
    add("scan", {"scan"}).stored = false;
    cases.last().sim = ReaderOn(2, {1});
    add("scan", {"scan"}).sim = WithFault(Fault("no-answer", "A00A"));
    // COM1 is held and COM2 stays silent, so the scan finds nothing and lists a port it could not
    // open. This is the row that prints portsNotOpened with a holder.
    add("scan", {"scan"}).stored = false;
    cases.last().sim = ReaderOn(1, {2});
    cases.last().holdCom1 = true;
    add("scan", {"--port", "COM9", "scan"});
    add("scan", {"--port", "/dev/null", "scan"});
    // The reader sits at index 11, so the walk through the line settings is still going on when
    // the signal comes after three frames.
    add("scan", {"--port", "COM1", "scan", "--all-speeds"}).sim.line = 11;
    cases.last().signalAfterFrames = 3;

    // info
    add("info", {"info"});
    add("info", {"info"}).sim = WithFault(Fault("no-answer", "A00A"));
    // COM1 is stored and opens, but the reader is on COM2: the port is fine and nobody answers.
    add("info", {"info"}).sim = ReaderOn(2, {1});
    add("info", {"--port", "/dev/null", "info"});
    add("info", {"--port", "COM5", "info"}).danglingCom5 = true;
    add("info", {"info"}).stored = false;
    // The mode is never answered, so the run is still waiting when the signal comes after the
    // first frame.
    add("info", {"info"}).sim = WithFault(Fault("no-answer", "A00A"));
    cases.last().signalAfterFrames = 1;

    // the setting commands
    for (const QStringList& args : settingCommands) {
        // Each setting command goes through the same seven cases: done, not answered, no reader
        // known, interrupted, a COM number without a port, a path without a device, and a held
        // port. Their keys are counted per command, so each command needs its own full set.
        const QString command = args.first();
        add(command, args);
        add(command, args).sim = WithFault(Fault("no-answer", "A00B"));
        add(command, args).stored = false;
        add(command, args).sim = WithFault(Fault("no-answer", "A00B"));
        cases.last().signalAfterFrames = 1;
        add(command, QStringList{"--port", "COM9"} + args);
        add(command, QStringList{"--port", "/dev/no-such-tty"} + args);
        add(command, args).holdCom1 = true;
    }

    // read-cards
    add("read-cards", {"read-cards", "--count", "2"}).sim = WithCards({"00BC614E", "0000ABCD"});
    add("read-cards", {"read-cards", "--timeout", "0.3"});
    add("read-cards", {"read-cards"}).sim.cardEveryMs = CardEveryMs;
    cases.last().signalAfterFrames = 2;
    // Several answered polls before the reader goes: one late reply on a busy
    // machine still leaves a reader that answered.
    add("read-cards", {"read-cards"}).sim =
        WithCards({"00BC614E", "00BC614F", "00BC6150", "00BC6151"},
                  {Fault("unplug", QByteArray(), -1, 5)});
    add("read-cards", {"read-cards"}).sim = ReaderOn(2, {1});
    add("read-cards", {"read-cards"}).holdCom1 = true;
    add("read-cards", {"read-cards"}).stored = false;
    return cases;
}

QString DescribeCase(const JsonCase& jc)
{
    return jc.args.join(QLatin1Char(' ')) +
           (jc.signalAfterFrames > 0 ? QStringLiteral(" (signal)") : QString()) +
           (jc.holdCom1 ? QStringLiteral(" (COM1 held)") : QString());
}

} // namespace

// Every command's JSON against the manual's list: every key printed is
// listed with its type, every key listed is printed in some case, and the
// values of result, end, reason, foundBy and command are those listed.
void TestCliProgram::jsonMatchesManual()
{
    QString problem;
    const QMap<QString, ManualKeys> manual = ReadManualJson(&problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (const char* command :
         {"scan", "info", "set-id", "set-line", "set-mode", "factory", "read-cards"})
        QVERIFY2(manual.contains(QLatin1String(command)), command);

    QMap<QString, SeenKeys> seen;
    QSet<QString> reasonsSeen;
    for (const JsonCase& jc : JsonCases()) {
        CliCase c;
        if (jc.stored) c.store(1, 5, QStringLiteral("19200,e,8,1"));
        if (jc.withReader) QVERIFY(c.start(jc.sim));
        if (jc.danglingCom5)
            QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyUSB9"),
                                c.portsDir() + QStringLiteral("/COM5")));
        PortDevice holder = jc.holdCom1 ? OpenPortDevice(c.reader().devicePath(1)) : PortDevice();
        if (jc.holdCom1) QVERIFY(holder.isOpen());

        QProcess p;
        c.prepare(p, jc.args + QStringList{QStringLiteral("--json")});
        p.start();
        if (jc.signalAfterFrames > 0) {
            QVERIFY(c.reader().waitForReceived(jc.signalAfterFrames, FramesWaitMs));
            ::kill(pid_t(p.processId()), jc.stopSignal);
        }
        const Run r = CliCase::finish(p);
        holder.close();
        QVERIFY2(!r.crashed, qPrintable(DescribeCase(jc)));
        QVERIFY2(r.exitCode != ExitBadUsage, qPrintable(DescribeCase(jc) + ": " + r.err));

        QList<QJsonObject> objects;
        QString bad;
        QVERIFY2(JsonLines(r.out, &objects, &bad),
                 qPrintable(DescribeCase(jc) + ": not one JSON object: " + bad));
        QVERIFY2(!objects.isEmpty(), qPrintable(DescribeCase(jc) + ": no JSON; " + r.err));
        // One object for each command; read-cards one per card and its end.
        if (jc.command != QLatin1String("read-cards"))
            QVERIFY2(objects.size() == 1, qPrintable(DescribeCase(jc) + ": " + r.out));
        for (const QJsonObject& o : objects) {
            NoteKeys(o, QString(), seen[jc.command]);
            for (const QString& key : {QStringLiteral("reason")}) {
                if (o.contains(key)) reasonsSeen.insert(o.value(key).toString());
            }
            for (const QJsonValue& port : o.value(QStringLiteral("portsNotOpened")).toArray())
                reasonsSeen.insert(port.toObject().value(QStringLiteral("reason")).toString());
        }
    }

    QStringList problems;
    // A port beyond COM16, which a ports folder never has: Windows lists such
    // ports (tests/windows/cli_wine.sh reads this key there), as does the
    // automatic map of a machine with more than sixteen serial devices.
    QStringList keysNotMadeHere{
        QStringLiteral("scan: key portsBeyondSearch in the manual, never printed")};
    // A line that fails under the command (a pty gone mid-exchange, a driver
    // that refuses the line): tst_cli_linkfaults makes those.
    for (const char* command :
         {"scan", "info", "set-id", "set-line", "set-mode", "factory", "read-cards"}) {
        for (const char* key : {"linkFailure", "refusedLine"})
            keysNotMadeHere << QStringLiteral("%1: key %2 in the manual, never printed")
                                   .arg(QLatin1String(command), QLatin1String(key));
        for (const char* value : {"port-vanished", "line-refused"})
            keysNotMadeHere
                << QStringLiteral("%1: linkFailure value \"%2\" in the manual, never printed")
                       .arg(QLatin1String(command), QLatin1String(value));
    }
    for (auto it = seen.begin(); it != seen.end(); ++it) {
        for (const QString& p : CompareWithManual(it.key(), manual.value(it.key()), it.value()))
            if (!keysNotMadeHere.contains(p)) problems << p;
    }
    // The reasons are one list in every command; the cases above make each but
    // these two, which this machine cannot make on demand: a device this user
    // may not open (as root every device opens), and a failure of the system;
    // and a network port's, which need a server (tst_cli_network makes those
    // a loopback machine can: refused, not-rfc2217, bad-url; an unresolved
    // name would ask the network's resolver, so tst_link_network makes that
    // one through a lookup of its own).
    const QSet<QString> notMadeHere{
        QStringLiteral("no-permission"), QStringLiteral("io-error"),
        QStringLiteral("bad-url"),       QStringLiteral("unresolved"),
        QStringLiteral("refused"),       QStringLiteral("timed-out"),
        QStringLiteral("unreachable"),   QStringLiteral("not-rfc2217")};
    for (const QString& reason : manual.value(QStringLiteral("info"))
                                     .value(QStringLiteral("reason"))
                                     .values) {
        if (!reasonsSeen.contains(reason) && !notMadeHere.contains(reason))
            problems << QStringLiteral("reason \"%1\" in the manual, never printed").arg(reason);
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// ports --json: one object on one line, its keys those of the manual's
// "## ports" (commNo and port as in the other commands).
void TestCliProgram::portsJsonMatchesManual()
{
    QString problem;
    const QMap<QString, ManualKeys> manual = ReadManualJson(&problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    CliCase c;
    SimOptions o;
    o.com = 1;
    o.emptyPorts = {2};
    QVERIFY(c.start(o));
    // Holding the port without a reader gives the listing one port in use and one free.
    PortDevice holder = OpenPortDevice(c.reader().devicePath(2));
    QVERIFY(holder.isOpen());
    const Run r = c.run({QStringLiteral("ports"), QStringLiteral("--json")});
    holder.close();
    QCOMPARE(r.exitCode, ExitDone);
    if (!manual.contains(QStringLiteral("ports")) || r.outLines().size() != 1)
        QSKIP("ports --json is still the many-line form without a \"## ports\" list in the "
              "manual; the one-line form comes with the work on the ports command");
    QList<QJsonObject> objects;
    QString bad;
    QVERIFY2(JsonLines(r.out, &objects, &bad), qPrintable(bad));
    SeenKeys seen;
    NoteKeys(objects.first(), QString(), seen);
    // An empty list of ports would have few keys to compare, so the output has to contain at least
    // one port with its number or name.
    QVERIFY(seen.contains(QStringLiteral("ports[].commNo")) ||
            seen.contains(QStringLiteral("ports[].port")));
    const QStringList problems =
        CompareWithManual(QStringLiteral("ports"), manual.value(QStringLiteral("ports")), seen);
    // A single machine shows only some states: every key must be listed, and
    // every value printed one of the manual's.
    QStringList printedButWrong;
    for (const QString& p : problems) {
        // Relies on the wording in CompareWithManual: messages with "never printed" concern the
        // manual's side and are dropped, while unlisted keys, wrong types and unlisted values
        // remain.
        if (!p.contains(QLatin1String("never printed"))) printedButWrong << p;
    }
    QVERIFY2(printedButWrong.isEmpty(), qPrintable(printedButWrong.join(QLatin1Char('\n'))));
}

// A command that fails has printed nothing on standard output, and a port
// that is missing or held is exit code 3 for every command that talks to the
// reader.
void TestCliProgram::unusablePortIsExit3_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("held");
    const QStringList commands[] = {{"set-id", "5"},        {"set-line", "9600,n,8,1"},
                                    {"set-mode", "rs485-32"}, {"factory"},
                                    {"info"},               {"read-cards"}};
    // Each command yields two rows. The missing port is given as COM3, for which there is no
    // device; the held one is the stored COM1, used without --port. This covers both ways of
    // naming a port.
    for (const QStringList& command : commands) {
        QTest::addRow("%s, missing port", qPrintable(command.first()))
            << QStringList{"--port", "COM3"} + command << false;
        QTest::addRow("%s, held port", qPrintable(command.first())) << command << true;
    }
}

void TestCliProgram::unusablePortIsExit3()
{
    QFETCH(QStringList, args);
    QFETCH(bool, held);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    QVERIFY(c.start(SimOptions()));
    PortDevice holder = held ? OpenPortDevice(c.reader().devicePath(1)) : PortDevice();
    if (held) QVERIFY(holder.isOpen());
    const Run r = c.run(args);
    holder.close();
    QCOMPARE(r.exitCode, ExitPortUnusable);
    // Without --json the failure belongs on standard error alone, so a script that captures
    // standard output gets nothing it could take for a result.
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(QStringLiteral("Open COM : ")), qPrintable(r.err));
    QVERIFY(c.commands().isEmpty());
}

// Standard output that takes nothing (a full disk): the result is lost, so
// the command fails with a line on standard error.
void TestCliProgram::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("info --json") << QStringList{"info", "--json"};
    QTest::newRow("info") << QStringList{"info"};
    QTest::newRow("set-id") << QStringList{"set-id", "4"};
    QTest::newRow("read-cards csv") << QStringList{"read-cards", "--count", "2", "--format", "csv"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("help scan") << QStringList{"help", "scan"};
    // A command that failed keeps its code, and still says its output is lost.
    QTest::newRow("set-id not answered") << QStringList{"set-id", "4", "--json", "--port", "COM2"};
}

void TestCliProgram::outputThatCannotBeWritten()
{
    QFETCH(QStringList, args);
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.cards = {"00BC614E", "0000ABCD"};
    o.emptyPorts = {2};
    QVERIFY(c.start(o));
    QProcess p;
    c.prepare(p, args);
    // On Linux each write to this device fails with "no space left", as on a full disk, while
    // opening it succeeds.
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start();
    const Run r = CliCase::finish(p);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, ExitNoReader);
    // Only the last line is looked at: a step or another error may come before it, as with set-id.
    QVERIFY2(r.errLines().value(r.errLines().size() - 1).startsWith(
                 QStringLiteral("nxr300: standard output could not be written")),
             qPrintable(r.err));
}

// --quiet leaves out the chatter on standard error, never the results.
void TestCliProgram::quietKeepsResults()
{
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    QVERIFY(c.start(SimOptions()));
    const Run info = c.run({QStringLiteral("info"), QStringLiteral("--quiet")});
    QCOMPARE(info.exitCode, ExitDone);
    QVERIFY2(info.out.contains(QStringLiteral("S/N : 12345678")), qPrintable(info.out));
    const Run set = c.run({QStringLiteral("set-id"), QStringLiteral("6"), QStringLiteral("--quiet")});
    QCOMPARE(set.exitCode, ExitDone);
    QCOMPARE(set.outLines(), QStringList{QStringLiteral("Set Reader ID Ok")});
    // Without --quiet, set-id writes its step "Set Reader ID = 06" to standard error, as
    // operations shows, so an empty stream here is the effect of the option.
    QCOMPARE(set.err, QString());
}

// set-line says the line setting it set and the one it talked at, each under its own key.
void TestCliProgram::setLineJsonKeepsBothLines()
{
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    QVERIFY(c.start(SimOptions()));
    const Run r = c.run({QStringLiteral("set-line"), QStringLiteral("9600,n,8,1"),
                         QStringLiteral("--json")});
    QCOMPARE(r.exitCode, ExitDone);
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("lineSetting")).toString(), QStringLiteral("19200,e,8,1"));
    QCOMPARE(o.value(QStringLiteral("lineIndex")).toInt(), 5);
    QCOMPARE(o.value(QStringLiteral("newLineSetting")).toString(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(o.value(QStringLiteral("newLineIndex")).toInt(), 2);
    QCOMPARE(o.value(QStringLiteral("saved")).toBool(false), true);
}

void TestCliProgram::helpOfACommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("usage");
    // An option the command's help has to list, and in the next column one that belongs to other
    // commands only and must be absent.
    QTest::addColumn<QString>("takes");
    QTest::addColumn<QString>("notTakes");
    QTest::newRow("help scan") << QStringList{"help", "scan"}
                               << "Usage: nxr300 [OPTION]... scan" << "--all-speeds" << "--count";
    QTest::newRow("scan --help") << QStringList{"scan", "--help"}
                                 << "Usage: nxr300 [OPTION]... scan" << "--no-save" << "--format";
    QTest::newRow("help set-id") << QStringList{"help", "set-id"}
                                 << "Usage: nxr300 [OPTION]... set-id N" << "--port"
                                 << "--all-speeds";
    QTest::newRow("set-line --help")
        << QStringList{"set-line", "--help"} << "Usage: nxr300 [OPTION]... set-line SETTING"
        << "--line" << "--count";
    QTest::newRow("help read-cards") << QStringList{"help", "read-cards"}
                                     << "Usage: nxr300 [OPTION]... read-cards" << "--lost-after"
                                     << "--no-save";
    QTest::newRow("help ports") << QStringList{"help", "ports"}
                                << "Usage: nxr300 [OPTION]... ports" << "--json" << "--line";
    QTest::newRow("help factory") << QStringList{"help", "factory"}
                                  << "Usage: nxr300 [OPTION]... factory" << "--trace"
                                  << "--count";
    QTest::newRow("help set-mode") << QStringList{"help", "set-mode"}
                                   << "Usage: nxr300 [OPTION]... set-mode MODE" << "--port"
                                   << "--time";
    QTest::newRow("info --help") << QStringList{"info", "--help"}
                                 << "Usage: nxr300 [OPTION]... info" << "--json" << "--count";
}

// The usage, the options this command takes (and no other command's), an
// example, without a reader or a settings file.
void TestCliProgram::helpOfACommand()
{
    QFETCH(QStringList, args);
    QFETCH(QString, usage);
    QFETCH(QString, takes);
    QFETCH(QString, notTakes);
    CliCase c;
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitDone);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.outLines().value(0), usage);
    // An option counts as listed only at the start of a line after two blanks and with a blank
    // behind it. A mention in running text or a longer option with the same beginning does not
    // match.
    QVERIFY2(r.out.contains(QLatin1String("\n  ") + takes + QLatin1Char(' ')), qPrintable(r.out));
    QVERIFY2(!r.out.contains(QLatin1String("\n  ") + notTakes + QLatin1Char(' ')),
             qPrintable(r.out));
    QVERIFY2(QRegularExpression(QStringLiteral("\\nExamples?:\\n  nxr300 "))
                 .match(r.out)
                 .hasMatch(),
             qPrintable(r.out));
}

// The usage line names the program, not the path it was started by.
void TestCliProgram::usageNamesTheProgram()
{
    CliCase c;
    const Run r = c.run({QStringLiteral("--help")});
    QCOMPARE(r.exitCode, ExitDone);
    QCOMPARE(r.outLines().value(0), QStringLiteral("Usage: nxr300 [OPTION]... COMMAND [ARGUMENT]"));
    // The program was started by its full path from the build, so a usage line made from the first
    // argument would show that path here.
    QVERIFY(!r.out.contains(QStringLiteral(NXR300_PROGRAM)));
    QVERIFY(r.out.contains(QStringLiteral("nxr300 help COMMAND")));
}

void TestCliProgram::didYouMean_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    // The rows cover a missing letter, a missing hyphen, a missing ending and wrong capitals. An
    // unknown name after help gets the same suggestion as one used as a command.
    QTest::newRow("sca") << QStringList{"sca"} << "unknown command \"sca\": did you mean \"scan\"?";
    QTest::newRow("setid") << QStringList{"setid", "3"}
                           << "unknown command \"setid\": did you mean \"set-id\"?";
    QTest::newRow("read-card") << QStringList{"read-card"}
                               << "unknown command \"read-card\": did you mean \"read-cards\"?";
    QTest::newRow("Info") << QStringList{"Info"}
                          << "unknown command \"Info\": did you mean \"info\"?";
    QTest::newRow("help sacn") << QStringList{"help", "sacn"}
                               << "unknown command \"sacn\": did you mean \"scan\"?";
    // The bracket right after the name shows that no suggestion was made: with one, a colon would
    // follow the name.
    QTest::newRow("nothing close") << QStringList{"flash"} << "unknown command \"flash\" (";
    // Two commands as close: no guess.
    QTest::newRow("set-") << QStringList{"set-"} << "unknown command \"set-\" (";
}

void TestCliProgram::didYouMean()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    // Neither a reader nor a port is set up; a wrong command name has to be recognised without
    // them.
    CliCase c;
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, ExitBadUsage);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("nxr300: ") + says), qPrintable(r.err));
}

// After "Reader Not Find", what to try next.
void TestCliProgram::hintsAfterReaderNotFind_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("readerLine");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QString>("notSays");

    // Part of the advice shared by several rows. The reader sits at index 2, 9600,n,8,1, while the
    // rows that get this advice talk at 19200,e,8,1 or 4800,n,8,1, so trying the other speeds
    // would indeed find it.
    const QString allSpeeds = QStringLiteral("try \"nxr300 scan --all-speeds\", or give --line");
    QTest::newRow("scan at the stored line setting")
        << QStringList{"scan"} << true << 2 << ExitNoReader << QStringList{allSpeeds} << QString();
    QTest::newRow("scan at the given line setting")
        << QStringList{"--line", "4800,n,8,1", "scan"} << false << 2 << ExitNoReader
        << QStringList{allSpeeds} << QString();
    // COM2 is the silent port, and the scan has already tried each line setting there. The
    // quotation mark at the end of the forbidden text ties it to the advice, which quotes the
    // command to run.
    QTest::newRow("scan at all speeds: nothing more to try")
        << QStringList{"--port", "COM2", "scan", "--all-speeds"} << false << 2 << ExitNoReader
        << QStringList() << "--all-speeds\"";
    QTest::newRow("info") << QStringList{"info"} << true << 2 << ExitNoReader
                          << QStringList{"The reader did not answer on COM1 at 19200,e,8,1.",
                                         allSpeeds}
                          << QString();
    QTest::newRow("set-id")
        << QStringList{"set-id", "5"} << true << 2 << ExitNoReader
        << QStringList{"The reader did not answer on COM1 at 19200,e,8,1.", allSpeeds}
        << QString();
    QTest::newRow("read-cards")
        << QStringList{"read-cards"} << true << 2 << ExitNoReader
        << QStringList{"Nothing answered on COM1 at 19200,e,8,1.", allSpeeds} << QString();
    // A scan of COM1 to COM16 would not try a port given by its path.
    QTest::newRow("info at a device path")
        << QStringList{"--port", "DEVICE", "info"} << false << 2 << ExitNoReader
        << QStringList{"try \"nxr300 --port DEVICE scan --all-speeds\", or give --line"}
        << allSpeeds;
}

void TestCliProgram::hintsAfterReaderNotFind()
{
    QFETCH(QStringList, args);
    QFETCH(bool, stored);
    QFETCH(int, readerLine);
    QFETCH(int, exitCode);
    QFETCH(QStringList, says);
    QFETCH(QString, notSays);

    CliCase c;
    if (stored) c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.line = readerLine;
    o.com = 1;
    o.emptyPorts = {2};
    QVERIFY(c.start(o));
    const QString device = c.reader().devicePath(1);
    // The device path is known only now that the reader runs. It replaces the word DEVICE in the
    // arguments and in the expected texts alike.
    args.replaceInStrings(QStringLiteral("DEVICE"), device);
    says.replaceInStrings(QStringLiteral("DEVICE"), device);
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, QString());
    for (const QString& text : says)
        QVERIFY2(r.err.contains(text), qPrintable(r.err));
    if (!notSays.isEmpty()) QVERIFY2(!r.err.contains(notSays), qPrintable(r.err));
}

// After an answered set-line or factory the new line setting is saved for
// a COM port, as a scan that found the reader there would, so the next
// command reaches it without --line; with --no-save, or for a port given by
// its path, nothing is saved and the hint names the --line (and --port) to
// give; what the settings file holds is named only when it holds something.
void TestCliProgram::lineHintAfterSetLine_data()
{
    QTest::addColumn<int>("stored"); // COM1 stored at that line index; -1: nothing stored
    QTest::addColumn<QString>("storedText");
    QTest::addColumn<int>("readerLine");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("notSays");
    QTest::addColumn<int>("infoExit"); // a plain "nxr300 info" afterwards
    const QString saved =
        QStringLiteral("Saved: the reader on COM1 talks at 9600,n,8,1 now, and later commands "
                       "reach it there (--no-save leaves the settings file as it was).");
    QTest::newRow("a stored line setting")
        << 5 << "19200,e,8,1" << 5 << QStringList{"set-line", "9600,n,8,1"} << saved << "still names" << ExitDone;
    QTest::newRow("--no-save")
        << 5 << "19200,e,8,1" << 5 << QStringList{"set-line", "9600,n,8,1", "--no-save"}
        << "The settings file still names 19200,e,8,1: give --line 9600,n,8,1 to reach the "
           "reader from now on."
        << "Saved" << ExitNoReader;
    QTest::newRow("nothing stored, --port COM1")
        << -1 << "" << 5 << QStringList{"--port", "COM1", "set-line", "9600,n,8,1"} << saved
        << "No line setting is stored" << ExitDone;
    QTest::newRow("nothing stored, --no-save")
        << -1 << "" << 5 << QStringList{"--port", "COM1", "set-line", "9600,n,8,1", "--no-save"}
        << "No line setting is stored, so a run without --line opens the port at 19200,e,8,1: "
           "give --line 9600,n,8,1 to reach the reader from now on."
        << "Saved" << ExitNoReader;
    QTest::newRow("a port given by its path")
        << -1 << "" << 5 << QStringList{"--port", "DEVICE", "set-line", "9600,n,8,1"}
        << "Not saved: only a COM port is remembered, not DEVICE." << "Saved:" << ExitNoReader;
    QTest::newRow("a port given by its path, the hint")
        << -1 << "" << 5 << QStringList{"--port", "DEVICE", "set-line", "9600,n,8,1"}
        << "give --port DEVICE --line 9600,n,8,1 to reach the reader" << "still names"
        << ExitNoReader;
    QTest::newRow("factory")
        << 2 << "9600,n,8,1" << 2 << QStringList{"factory"}
        << "Saved: the reader on COM1 talks at 19200,e,8,1 now" << "give --line" << ExitDone;
    QTest::newRow("factory --no-save")
        << 2 << "9600,n,8,1" << 2 << QStringList{"factory", "--no-save"}
        << "The settings file still names 9600,n,8,1: give --line 19200,e,8,1" << "Saved"
        << ExitNoReader;
}

void TestCliProgram::lineHintAfterSetLine()
{
    QFETCH(int, stored);
    QFETCH(QString, storedText);
    QFETCH(int, readerLine);
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    QFETCH(QString, notSays);
    QFETCH(int, infoExit);
    CliCase c;
    if (stored >= 0) c.store(1, stored, storedText);
    SimOptions o;
    o.com = 1;
    o.line = readerLine;
    QVERIFY(c.start(o));
    const QString device = c.reader().devicePath(1);
    args.replaceInStrings(QStringLiteral("DEVICE"), device);
    says.replace(QStringLiteral("DEVICE"), device);
    const Run r = c.run(args);
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.err));
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY2(!r.err.contains(notSays), qPrintable(r.err));
    const Run info = c.run({QStringLiteral("info")});
    QVERIFY2(info.exitCode == infoExit, qPrintable(info.err));
}

// A stored port that no longer exists is named as where the last scan
// found the reader, with the advice to scan again; scan itself, whose search
// has just run, says only what became of the port.
void TestCliProgram::storedPortGone_data()
{
    const QString gone = QStringLiteral("COM7, where the last scan found the reader: no link.");
    const QString scanAgain = QStringLiteral(" Run \"nxr300 scan\" to find the reader again.");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("saysScanAgain");
    QTest::newRow("info") << QStringList{"info"} << ExitPortUnusable << gone + scanAgain << true;
    QTest::newRow("set-mode") << QStringList{"set-mode", "wiegand34"} << ExitPortUnusable
                              << gone + scanAgain << true;
    QTest::newRow("read-cards") << QStringList{"read-cards"} << ExitPortUnusable
                                << gone + scanAgain << true;
    QTest::newRow("scan") << QStringList{"scan"} << ExitNoReader << gone << false;
}

void TestCliProgram::storedPortGone()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(bool, saysScanAgain);
    CliCase c;
    c.store(7, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.com = 1;
    o.line = 2; // not found by the scan's search either
    QVERIFY(c.start(o));
    const Run r = c.run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QCOMPARE(r.err.contains(QStringLiteral("Run \"nxr300 scan\"")), saysScanAgain);
}

// The advice for a device that is no serial device names what was given.
void TestCliProgram::notSerialNamesWhatWasGiven()
{
    CliCase c;
    const Run r = c.run({QStringLiteral("--port"), QStringLiteral("/dev/null"),
                         QStringLiteral("info")});
    QCOMPARE(r.exitCode, ExitPortUnusable);
    // The device opens but is no terminal, so it is the reason that differs from a missing port;
    // the exit code is the same.
    QCOMPARE(r.errLines().value(0),
             QStringLiteral("nxr300: Open COM : /dev/null Error: not a serial device"));
    QVERIFY2(r.errLines().value(1).contains(QStringLiteral("/dev/null")), qPrintable(r.err));
    // A port given by its path has no COM number, and a number 0 in its place must not get into
    // the message.
    QVERIFY2(!r.err.contains(QStringLiteral("COM0")), qPrintable(r.err));
}

// One missed or garbled reply does not end a card run.
void TestCliProgram::cardRunRidesOutAHiccup_data()
{
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::newRow("a missed reply") << QList<SimFault>{Fault("no-answer", "A00F", 1)};
    QTest::newRow("a corrupt reply") << QList<SimFault>{Fault("bad-checksum", "A00F", 1)};
    // Two failures in a row stay below the default limit of three, and a missed reply and a
    // corrupt one count alike.
    QTest::newRow("two in a row") << QList<SimFault>{Fault("no-answer", "A00F", 1),
                                                     Fault("bad-checksum", "A00F", 1)};
}

void TestCliProgram::cardRunRidesOutAHiccup()
{
    QFETCH(QList<SimFault>, faults);
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    // A poll the fault takes may take its card along: enough of them.
    o.cards = {"00BC614E", "0000ABCD", "00000001", "00000002"};
    o.faults = faults;
    QVERIFY(c.start(o));
    // --timeout only keeps a failing run from going on for long: were it to end the run, the end
    // value would not be count.
    const Run r = c.run({QStringLiteral("read-cards"), QStringLiteral("--count"),
                         QStringLiteral("2"), QStringLiteral("--timeout"),
                         QStringLiteral("10"), QStringLiteral("--json")});
    QCOMPARE(r.exitCode, ExitDone);
    const QStringList lines = r.outLines();
    // Two cards and the end object.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(QJsonDocument::fromJson(lines.last().toUtf8()).object().value("end").toString(),
             QStringLiteral("count"));
}

// The run ends after --lost-after unanswered polls in a row, not before; a
// reader that never answered is "no-reader".
void TestCliProgram::cardRunLostAfter_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("polls");
    QTest::newRow("default") << QStringList() << DefaultLostAfter;
    // The smallest limit: the first unanswered poll already ends the run.
    QTest::newRow("--lost-after 1") << QStringList{"--lost-after", "1"} << 1;
    QTest::newRow("--lost-after 5") << QStringList{"--lost-after", "5"} << 5;
}

void TestCliProgram::cardRunLostAfter()
{
    QFETCH(QStringList, extra);
    QFETCH(int, polls);
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.faults = {Fault("no-answer", "A00F")};
    QVERIFY(c.start(o));
    const Run r = c.run(QStringList{"read-cards", "--json"} + extra);
    QCOMPARE(r.exitCode, ExitNoReader);
    QCOMPARE(r.json().value(QStringLiteral("end")).toString(), QStringLiteral("no-reader"));
    // Compared exactly: one poll fewer would mean giving up too early, one more that the limit is
    // counted wrongly.
    QCOMPARE(c.commands().size(), polls);
    QVERIFY2(r.errLines().contains(QStringLiteral("nxr300: Nothing answered on COM1 at 19200,e,8,1.")),
             qPrintable(r.err));
}

// A reader that answered and then went away is "reader-lost".
void TestCliProgram::cardRunReaderLost()
{
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.cardEveryMs = CardEveryMs;
    QVERIFY(c.start(o));
    QProcess p;
    c.prepare(p, {QStringLiteral("read-cards"), QStringLiteral("--json")});
    p.start();
    // A card printed: a poll was answered, so there is a reader to lose.
    QByteArray first;
    QElapsedTimer clock;
    clock.start();
    // Takes the output in short waits until a whole line is there. Stopping the reader earlier
    // might leave a run without any answered poll, and that ends as no-reader instead.
    while (!first.contains('\n') && clock.elapsed() < FramesWaitMs) {
        p.waitForReadyRead(CardEveryMs);
        first += p.readAllStandardOutput();
    }
    QVERIFY2(first.contains("\"decimal\""), first.constData());
    c.reader().stop();
    Run r = CliCase::finish(p);
    QCOMPARE(r.exitCode, ExitNoReader);
    // What the loop has read is gone from the process buffer, so finish returns only the rest.
    // Putting it back in front also rejoins a line that was cut in two between the reads.
    r.out.prepend(QString::fromUtf8(first));
    const QStringList lines = r.outLines();
    QVERIFY(!lines.isEmpty());
    QCOMPARE(QJsonDocument::fromJson(lines.last().toUtf8()).object().value("end").toString(),
             QStringLiteral("reader-lost"));
    QVERIFY2(r.err.contains(QStringLiteral("The reader stopped answering on COM1 at 19200,e,8,1: "
                                           "3 polls in a row went unanswered.")),
             qPrintable(r.err));
}

// The card's time is the local time with its offset from UTC, and the
// moment it was read.
void TestCliProgram::cardTimeIsLocalWithOffset()
{
    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    // Five and a half hours east of UTC, in POSIX's sign.
    c.env.insert(QStringLiteral("TZ"), QStringLiteral("XYZ-5:30"));
    SimOptions o;
    o.cards = {"00BC614E"};
    QVERIFY(c.start(o));
    // Taken before the program starts, so the card's stamp lies a little later; the slack allows
    // for the start and the reading of the card.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Run r = c.run({QStringLiteral("read-cards"), QStringLiteral("--count"),
                         QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("csv")});
    QCOMPARE(r.exitCode, ExitDone);
    // The third field to the end of the line: decimal, hexadecimal, time.
    const QString stamp = r.outLines().value(0).section(QLatin1Char(','), 2);
    QVERIFY2(stamp.endsWith(QStringLiteral("+05:30")), qPrintable(stamp));
    const QDateTime read = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    QVERIFY2(read.isValid(), qPrintable(stamp));
    // Both are compared as milliseconds since the epoch, so the offset in the stamp is taken into
    // account and the time zone of the test process plays no part.
    QVERIFY2(qAbs(read.toMSecsSinceEpoch() - before.toMSecsSinceEpoch()) < StampSlackMs,
             qPrintable(stamp));
}

// Every command ends on SIGINT, SIGTERM and SIGHUP with the manual's exit
// code; read-cards takes Ctrl-C as its normal end.
void TestCliProgram::stopSignals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::addColumn<int>("readerLine");
    QTest::addColumn<int>("framesFirst");
    QTest::addColumn<int>("stopSignal");
    QTest::addColumn<int>("exitCode");

    struct Cmd {
        const char* name;
        QStringList args;
        QList<SimFault> faults;
        int readerLine;
        int framesFirst;
    };
    // Each is kept busy past the signal: a search at line settings the reader
    // does not answer at, replies that do not come, a card run.
    const Cmd commands[] = {
        {"scan", {"--port", "COM1", "scan", "--all-speeds"}, {}, 11, 3},
        {"info", {"info"}, {Fault("no-answer", "A00A")}, 5, 1},
        {"set-id", {"set-id", "5"}, {Fault("no-answer", "A00B")}, 5, 1},
        {"set-line", {"set-line", "2"}, {Fault("no-answer", "A00B")}, 5, 1},
        {"set-mode", {"set-mode", "wiegand26"}, {Fault("no-answer", "A00B")}, 5, 1},
        {"factory", {"factory"}, {Fault("no-answer", "A00B")}, 5, 1},
        {"read-cards", {"read-cards"}, {}, 5, 2},
    };
    const std::pair<int, const char*> stopSignalList[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const Cmd& cmd : commands) {
        for (const auto& [stopSignal, signalName] : stopSignalList) {
            // 128 plus the signal number: 130, 143 or 129. For read-cards only SIGINT becomes 0 in
            // the lines below; SIGTERM and SIGHUP keep their codes there too.
            int code = stopSignal == SIGINT ? ExitInterrupted
                                            : (stopSignal == SIGTERM ? ExitSigTerm : ExitSigHup);
            if (stopSignal == SIGINT && QLatin1String(cmd.name) == QLatin1String("read-cards"))
                code = ExitDone;
            // Seven commands with three signals each make 21 rows, named such as "set-id SIGTERM".
            QTest::addRow("%s %s", cmd.name, signalName) << cmd.args << cmd.faults
                                                         << cmd.readerLine << cmd.framesFirst
                                                         << stopSignal << code;
        }
    }
}

void TestCliProgram::stopSignals()
{
    QFETCH(QStringList, args);
    QFETCH(QList<SimFault>, faults);
    QFETCH(int, readerLine);
    QFETCH(int, framesFirst);
    QFETCH(int, stopSignal);
    QFETCH(int, exitCode);

    CliCase c;
    c.store(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.line = readerLine;
    o.faults = faults;
    QVERIFY(c.start(o));
    const QString device = c.reader().devicePath(1);
    QProcess p;
    c.prepare(p, args);
    p.start();
    QVERIFY(p.waitForStarted());
    // The signal is sent only when the reader has received the row's number of frames; before
    // that, the program might not yet be at the work that is to be interrupted.
    QVERIFY(c.reader().waitForReceived(framesFirst, FramesWaitMs));
    ::kill(pid_t(p.processId()), stopSignal);
    const Run r = CliCase::finish(p);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY(PortIsFree(device));
}

namespace
{

// localedef takes a while for GB18030 (some 15 s, more on a busy machine).
constexpr int LocaledefMs = 150000;

// zh_CN.GB18030 made at test time into a folder of its own, once for the
// whole run: the system need not have the locale. Empty when it could not
// be made.
QString GeneratedGb18030Locale()
{
    // Static, so the folder lasts until the test program ends. The children started later read the
    // locale from it, and its removal comes with the end of the process.
    static QTemporaryDir folder;
    // Remembers that the attempt was made, whatever its outcome, so that a failed one is not
    // repeated for each row at the cost of another long wait.
    static bool tried = false;
    static bool made = false;
    if (!tried) {
        tried = true;
        QProcess def;
        def.start(QStringLiteral("localedef"),
                  {QStringLiteral("-i"), QStringLiteral("zh_CN"), QStringLiteral("-f"),
                   QStringLiteral("GB18030"), folder.filePath(QStringLiteral("zh_CN.GB18030"))});
        // The exit code is not looked at; what counts is that localedef ended normally in time and
        // that the compiled LC_CTYPE, which carries the character set, is there.
        made = folder.isValid() && def.waitForFinished(LocaledefMs) &&
               def.exitStatus() == QProcess::NormalExit &&
               QFileInfo::exists(folder.filePath(QStringLiteral("zh_CN.GB18030/LC_CTYPE")));
    }
    return made ? folder.path() : QString();
}

} // namespace

// The locale's character set: GB18030 bytes for a GB18030 locale; for a
// locale that is not installed or is C, the first line on standard error is
// the program's own and the language follows the locale's name.
void TestCliProgram::localeCharset_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<bool>("generated"); // zh_CN.GB18030 made for the test
    QTest::addColumn<QByteArray>("firstLine");

    const QString notFound = QString::fromUtf8("nxr300: 读卡机没有连线\n");
    QStringEncoder gb18030("GB18030");
    // The expected bytes are made by Qt's own encoder from the same text as in locale_data, with
    // the newline included, since the test compares the first line up to and including it.
    const QByteArray inGb18030 = gb18030.encode(notFound);
    QTest::newRow("zh_CN.GB18030") << "zh_CN.GB18030" << QString() << true << inGb18030;
    // Expects the same bytes as with the locale installed: the character set then has to come from
    // the locale's name.
    QTest::newRow("zh_CN.GB18030, not installed")
        << "zh_CN.GB18030" << QString() << false << inGb18030;
    QTest::newRow("a locale that does not exist")
        << "xx_YY.UTF-8" << QString() << false << QByteArray("nxr300: Reader Not Find\n");
    // LC_ALL overrides LANG, so the text is English although LANG names an installed Chinese
    // locale.
    QTest::newRow("LC_ALL=C") << "zh_CN.GB18030" << "C" << true
                              << QByteArray("nxr300: Reader Not Find\n");
    // Traditional Chinese by its name, but no character set to write it in:
    // ASCII, one mark for each character.
    QTest::newRow("LC_ALL=zh_TW, not installed")
        << "C" << "zh_TW" << false << QByteArray("nxr300: ???????\n");
}

void TestCliProgram::localeCharset()
{
    QFETCH(QString, lang);
    QFETCH(QString, lcAll);
    QFETCH(bool, generated);
    QFETCH(QByteArray, firstLine);

    // A folder with no locale in it: what is not made here does not exist.
    QTemporaryDir noLocales;
    QVERIFY(noLocales.isValid());
    CliCase c;
    // glibc looks for compiled locales in this folder first. For the rows with a generated locale,
    // the value is replaced below.
    c.env.insert(QStringLiteral("LOCPATH"), noLocales.path());
    if (generated) {
        const QString made = GeneratedGb18030Locale();
        if (made.isEmpty())
            QSKIP("localedef could not make zh_CN.GB18030 (the locales' sources or the GB18030 "
                  "character map are missing): the GB18030 output is not tested here");
        c.env.insert(QStringLiteral("LOCPATH"), made);
    }
    c.env.insert(QStringLiteral("LANG"), lang);
    if (!lcAll.isEmpty()) c.env.insert(QStringLiteral("LC_ALL"), lcAll);
    QProcess p;
    c.prepare(p, {QStringLiteral("scan")});
    p.start();
    // Waits and reads here instead of calling finish, because a Run holds its output as decoded
    // text and this test is about the bytes.
    QVERIFY(p.waitForFinished(FinishMs));
    QCOMPARE(p.exitCode(), ExitNoReader);
    const QByteArray err = p.readAllStandardError();
    // Without a newline, indexOf gives -1 and the left part is empty, so an output that has no
    // complete line fails the comparison.
    QCOMPARE(err.left(err.indexOf('\n') + 1), firstLine);
    // JSON stays English and UTF-8 whatever the locale.
    const Run j = c.run({QStringLiteral("scan"), QStringLiteral("--json")});
    QCOMPARE(j.json().value(QStringLiteral("message")).toString(),
             QStringLiteral("Reader Not Find"));
}

// Creates a QCoreApplication and no graphical one, so the tests run without a display; the
// application name and PID in ThisProcessAsHolder come from it.
QTEST_GUILESS_MAIN(TestCliProgram)
#include "tst_cli_program.moc"
