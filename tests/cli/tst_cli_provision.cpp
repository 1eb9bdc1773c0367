// "nxr300 provision" run as a program against readers queued on several
// simulated adapters (nxr300-sim on real ptys): what each reader was left
// holding is read from the simulator's state file and log, never from
// nxr300's own words; the provisioning log, the JSON events, the exit codes,
// a stop in the middle of a reader and the arguments it refuses.
//
// Unplugging: most tests unplug a reader through the simulator's standard
// input the moment nxr300 reports it (`reader` event), which holds on a busy
// machine; the text-output test leaves it to the simulator's idle unplugging,
// as the demo does.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QStringDecoder>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "Comm.h"
#include "ExitCodes.h"
#include "ProgramRun.h"
#include "ProvisionProgram.h"
#include "PtyPair.h"
#include "ScopedConfigHome.h"
#include "SimFleetProgram.h"
#include "SimReaderCase.h"
#include "WholeName.h"

namespace
{

// The last run and log, shown when a test fails after its exit code was right.
QString LastRun;

// A run that left readers not done ends as one that found no reader.
constexpr int ExitNotAllDone = ExitNoReader;
constexpr int ExitTerminated = ExitSignalBase + SIGTERM;

// Loose bounds: the machine decides them, the program must not need them.
constexpr int RunMs = 90000;
constexpr int EventMs = 30000;
constexpr int UsageMs = 15000;
constexpr int PulledAfterWaitingMs = 2000;

constexpr int FactoryLine = 5;        // "19200,e,8,1"
constexpr int TargetLine = 2;         // "9600,n,8,1"
constexpr int PlanLine = 6;           // "38400,n,8,1"
const QByteArray FactoryMode = "001"; // Wiegand 26
const QByteArray Rs485With32 = "101";
const QByteArray Wiegand34 = "011";

// Longer than nxr300 takes to see a reader gone (two unanswered polls some
// 0.7 s apart), so that the same serial plugged in again is a new plugging.
constexpr int SameReaderGapMs = 4000;
// Shorter than nxr300's polls of a reader it is done with (some 0.7 s apart),
// longer than any pause while it works on one (100 ms).
constexpr int IdleUnplugMs = 500;
// With the idle unplugging, the next reader comes once nxr300 has seen the
// last one gone, as at a bench where a person plugs in one after another.
constexpr int IdleUnplugGapMs = 3000;

const QString LogHeader =
    QStringLiteral("time,port,serial,version,found_id,found_mode,found_line,set_id,set_mode,"
                   "set_line,result,note");
const QStringList LogFields = LogHeader.split(QLatin1Char(','));

QueuedReader Factory(int com, const QByteArray& serial)
{
    QueuedReader r;
    r.com = com;
    r.serial = serial;
    return r;
}

QStringList Strings(const QJsonValue& v)
{
    QStringList list;
    for (const QJsonValue& x : v.toArray())
        list << x.toString();
    return list;
}

QList<int> Ints(const QJsonValue& v)
{
    QList<int> list;
    for (const QJsonValue& x : v.toArray())
        list << x.toInt();
    return list;
}

// One CSV line into its fields: quoted fields may hold commas and doubled
// quotes. False for a line that is no CSV.
bool SplitCsv(const QString& line, QStringList* fields)
{
    fields->clear();
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c != QLatin1Char('"')) {
                field += c;
            } else if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == QLatin1Char('"')) {
            if (!field.isEmpty() || wasQuoted) return false;
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            fields->append(field);
            field.clear();
            wasQuoted = false;
        } else {
            if (wasQuoted) return false;
            field += c;
        }
    }
    if (quoted) return false;
    fields->append(field);
    return true;
}

// A line of the provisioning log by its header's names.
struct LogRow {
    QStringList fields;
    QString operator[](const QString& name) const { return fields.value(LogFields.indexOf(name)); }
};

// The log file: every line whole (ended), the header first, every line after
// it a row that parses; false with why otherwise.
bool ReadLog(const QString& path, QList<LogRow>* rows, QString* why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no log at %1").arg(path);
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (!bytes.endsWith('\n')) {
        *why = QStringLiteral("the last line is not whole: ") + QString::fromUtf8(bytes.right(80));
        return false;
    }
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    lines.removeLast();
    if (lines.isEmpty() || lines.first() != LogHeader) {
        *why = QStringLiteral("no header: ") + lines.value(0);
        return false;
    }
    static const QRegularExpression time(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?([+-]\d\d:\d\d|Z)$)"));
    static const QRegularExpression result(QStringLiteral(
        "^(setting|done|already-done|skipped|(failed|lost)-at-(read|mode|id|line|verify))$"));
    static const QRegularExpression id(QStringLiteral("^([0-9]{2})?$"));
    rows->clear();
    for (int i = 1; i < lines.size(); ++i) {
        LogRow row;
        const QString& line = lines[i];
        if (!SplitCsv(line, &row.fields) || row.fields.size() != LogFields.size() ||
            !time.match(row[QStringLiteral("time")]).hasMatch() ||
            !result.match(row[QStringLiteral("result")]).hasMatch() ||
            !id.match(row[QStringLiteral("found_id")]).hasMatch() ||
            !id.match(row[QStringLiteral("set_id")]).hasMatch()) {
            *why = QStringLiteral("line %1 does not parse: %2").arg(i + 1).arg(line);
            return false;
        }
        rows->append(row);
    }
    return true;
}

// The line written ahead of a reader's settings, which names what it is about
// to be given, and the outcome lines.
const QString WrittenAhead = QStringLiteral("setting");

QList<LogRow> Outcomes(const QList<LogRow>& rows)
{
    QList<LogRow> outcomes;
    for (const LogRow& row : rows) {
        if (row["result"] != WrittenAhead) outcomes.append(row);
    }
    return outcomes;
}

// Every outcome line of a reader that was sent a setting follows a line
// written ahead for the same serial, naming the settings the outcome's set_*
// may hold; no line written ahead is left without an outcome. Empty when so,
// else what is wrong.
QString WrittenAheadOfEveryChange(const QList<LogRow>& rows)
{
    QMap<QString, LogRow> ahead; // serial -> its line written ahead, still open
    for (const LogRow& row : rows) {
        const QString serial = row["serial"];
        if (row["result"] == WrittenAhead) {
            if (ahead.contains(serial)) return QStringLiteral("two lines ahead for ") + serial;
            ahead.insert(serial, row);
            continue;
        }
        const bool changed =
            !row["set_id"].isEmpty() || !row["set_mode"].isEmpty() || !row["set_line"].isEmpty();
        const bool untouched = row["result"] == QLatin1String("already-done") ||
                               row["result"] == QLatin1String("skipped");
        if (!ahead.contains(serial)) {
            if (changed && !untouched && row["result"] != QLatin1String("done"))
                return QStringLiteral("no line ahead of ") + row.fields.join(',');
            continue;
        }
        const LogRow before = ahead.take(serial);
        for (const char* column : {"set_id", "set_mode", "set_line"}) {
            const QString name = QLatin1String(column);
            if (!row[name].isEmpty() && row[name] != before[name])
                return QStringLiteral("%1 differs from the line ahead: %2")
                    .arg(name, row.fields.join(','));
        }
    }
    if (!ahead.isEmpty())
        return QStringLiteral("no outcome after ") + ahead.first().fields.join(',');
    return QString();
}

// The line settings of a terminal device, looked at from outside.
struct LineState {
    bool ok = false;
    termios t{};
    bool operator==(const LineState& o) const
    {
        return ok == o.ok && cfgetospeed(&t) == cfgetospeed(&o.t) &&
               cfgetispeed(&t) == cfgetispeed(&o.t) && t.c_cflag == o.t.c_cflag &&
               t.c_iflag == o.t.c_iflag && t.c_oflag == o.t.c_oflag && t.c_lflag == o.t.c_lflag;
    }
};

LineState LineOf(const QString& device)
{
    LineState s;
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return s;
    s.ok = tcgetattr(fd, &s.t) == 0;
    ::close(fd);
    return s;
}

bool PortIsFree(const QString& device)
{
    PortDevice fd = OpenPortDevice(device);
    if (!fd.isOpen()) return false;
    fd.close();
    return true;
}

constexpr int MainLoopMs = 50;

bool SetColumns(int ptyMaster, int columns)
{
    constexpr unsigned short Rows = 24;
    winsize size{};
    size.ws_row = Rows;
    size.ws_col = static_cast<unsigned short>(columns);
    return ::ioctl(ptyMaster, TIOCSWINSZ, &size) == 0;
}

// What a terminal of so many columns shows of the bytes written to it, row by
// row, with no end at the bottom: text wraps at the last column, and what the
// live lines use is obeyed (CR, LF, BEL, ESC[nA, ESC[K, ESC[J). A Chinese
// character takes two columns (a blank stands for its second one), any other
// one.
class TerminalScreen
{
  public:
    explicit TerminalScreen(int columns) : width(columns) {}
    void setColumns(int columns) { width = columns; }

    void feed(const QByteArray& bytes)
    {
        all += bytes;
        const QString text = decoder.decode(bytes);
        for (const char32_t c : text.toUcs4())
            take(c);
    }
    QStringList rows() const
    {
        QStringList shown = screen;
        while (!shown.isEmpty() && shown.constLast().trimmed().isEmpty())
            shown.removeLast();
        return shown;
    }
    const QByteArray& stream() const { return all; }

  private:
    void take(char32_t c)
    {
        if (!escape.isNull()) {
            escape += QChar(c);
            if (escape.size() == 2 && c == U'[') return;
            if (c >= U'0' && c <= U'9') return;
            const int n = std::max(1, escape.mid(2).chopped(1).toInt());
            if (c == U'A') row = std::max(0, row - n);
            if (c == U'K') line().truncate(col);
            if (c == U'J') {
                line().truncate(col);
                screen.resize(row + 1);
            }
            escape = QString();
            return;
        }
        switch (c) {
        case U'\x1b':
            escape = QString(QChar(0x1b));
            return;
        case U'\r':
            col = 0;
            return;
        case U'\n':
            ++row;
            return;
        case U'\a':
            return;
        default:
            break;
        }
        const bool wide = (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFF60);
        const int columns = wide ? 2 : 1;
        if (col + columns > width) {
            ++row;
            col = 0;
        }
        QString& l = line();
        if (l.size() < col + columns) l = l.leftJustified(col + columns);
        l.replace(col, columns, QString::fromUcs4(&c, 1) + QString(columns - 1, QLatin1Char(' ')));
        col += columns;
    }
    QString& line()
    {
        while (screen.size() <= row)
            screen.append(QString());
        return screen[row];
    }

    int width;
    int row = 0;
    int col = 0;
    QStringList screen;
    QString escape; // null: not in an escape sequence
    QByteArray all;
    QStringDecoder decoder{QStringDecoder::Utf8};
};

// A settings folder of its own (the stored port COM1 at the factory line
// setting), nxr300-sim with its links in its ports folder, and nxr300 run
// with that folder as its settings, in a working folder of its own.
class ProvisionCase
{
  public:
    ProvisionCase()
        : sim(QStringLiteral(NXR_SIM_PROGRAM), simCase.config.makePortsDir(),
              work.path() + QStringLiteral("/sim"))
    {
        simCase.storeSettings(1, FactoryLine, QStringLiteral("19200,e,8,1"));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), simCase.config.path());
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "QT_LOGGING_RULES"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    }

    bool isValid() const { return work.isValid() && simCase.isValid(); }
    // The settings as a first run leaves them: no port stored.
    bool storeNoPort() { return simCase.storeSettings(0, FactoryLine, QStringLiteral("19200,e,8,1")); }
    QString path(const QString& name) const { return work.path() + QLatin1Char('/') + name; }
    QString logPath() const { return path(QStringLiteral("provision.csv")); }

    bool startSim(const QList<QueuedReader>& readers, int idleMs = 0, int gapMs = 0,
                  const QList<int>& emptyPorts = {})
    {
        QString error;
        const bool ok = sim.start(readers, idleMs, gapMs, emptyPorts, &error);
        if (!ok) qWarning("%s", qPrintable(error));
        return ok;
    }

    std::unique_ptr<ProvisionProgram> program() const
    {
        auto p = std::make_unique<ProvisionProgram>(QStringLiteral(NXR300_PROGRAM), env);
        p->setWorkingDirectory(work.path());
        return p;
    }

    // "provision ARGS --json --log <logPath()>".
    QStringList args(const QStringList& more) const
    {
        return QStringList{QStringLiteral("provision")} + more +
               QStringList{QStringLiteral("--json"), QStringLiteral("--log"), logPath()};
    }

    // The outcome lines of the log.
    QList<LogRow> log() const { return Outcomes(wholeLog()); }
    // Every line after the header, those written ahead of settings too.
    QList<LogRow> wholeLog() const
    {
        QFile f(logPath());
        if (f.open(QIODevice::ReadOnly))
            LastRun += QStringLiteral("\nlog:\n") + QString::fromUtf8(f.readAll());
        QList<LogRow> rows;
        QString why;
        if (!ReadLog(logPath(), &rows, &why)) qWarning("%s", qPrintable(why));
        return rows;
    }

    QTemporaryDir work;
    SimReaderCase simCase;
    SimFleetProgram sim;
    QProcessEnvironment env;
};

// Every key the runs' JSON events carried, nested ones as "found.id".
QSet<QString> KeysSeen;

void NoteKeys(const QJsonObject& object, const QString& prefix)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        KeysSeen.insert(prefix + it.key());
        if (it.value().isObject()) NoteKeys(it.value().toObject(), prefix + it.key() + '.');
    }
}

// The keys the manual lists under JSON OUTPUT for provision: "- *key* (type)".
QSet<QString> ManualKeys(QString* problem)
{
    QFile f(QStringLiteral(NXR300_MANUAL_SOURCE));
    if (!f.open(QIODevice::ReadOnly)) {
        *problem = f.errorString();
        return {};
    }
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype from = text.indexOf(QLatin1String("\n## provision\n"));
    const qsizetype to = text.indexOf(QLatin1String("\n## "), from + 1);
    if (from < 0 || to < 0) {
        *problem = QStringLiteral("no provision section under JSON OUTPUT");
        return {};
    }
    QSet<QString> keys;
    static const QRegularExpression item(QStringLiteral("^- \\*([A-Za-z.]+)\\* \\("));
    for (const QString& line : text.mid(from, to - from).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = item.match(line);
        if (m.hasMatch()) keys.insert(m.captured(1));
    }
    return keys;
}

// How a run ended, for a failure message: the end of the trace is enough.
QString Describe(const ProgramRun& r)
{
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        NoteKeys(QJsonDocument::fromJson(line.toUtf8()).object(), QString());
    constexpr int ErrTail = 4000;
    return QStringLiteral("exit %1%2\nstdout:\n%3\nstderr:\n%4")
        .arg(r.exitCode)
        .arg(r.crashed ? QStringLiteral(" (crashed or killed)") : QString())
        .arg(r.out, r.err.right(ErrTail));
}

#define VERIFY_RUN(r, exit)                                                                        \
    LastRun = Describe(r);                                                                         \
    QVERIFY2(!(r).crashed && (r).exitCode == (exit), qPrintable(LastRun))

QJsonObject LastEvent(const ProvisionProgram& p)
{
    return p.events().isEmpty() ? QJsonObject() : p.events().constLast().json;
}

// Which commands the simulator's log shows a plugging received that change a reader.
QList<QByteArray> SetCommands(const QList<QByteArray>& commands)
{
    QList<QByteArray> set;
    for (const QByteArray& c : commands) {
        if (IsSetCommand(c)) set.append(c);
    }
    return set;
}

} // namespace

class TestCliProvision : public QObject
{
    Q_OBJECT

  private slots:
    void cleanup();
    void provisionsEveryReader_data();
    void provisionsEveryReader();
    void everyLineSyncedBeforeItIsTold();
    void logFull_data();
    void logFull();
    void defaultLogUnwritable();
    void countBelowTheReadyPorts();
    void verifyComparesEverySetting_data();
    void verifyComparesEverySetting();
    void unusableSerialLeftAlone_data();
    void unusableSerialLeftAlone();
    void knownReadersAfterTheIdsAreUsedUp();
    void followsThePlan();
    void lostReaderFinishedByTheNextRun();
    void slowAtItsNewLine_data();
    void slowAtItsNewLine();
    void sameReaderTwice_data();
    void sameReaderTwice();
    void stopInTheMiddle_data();
    void stopInTheMiddle();
    void idsUsedUp();
    void swappedMidway();
    void adapterPulledWhileWaiting();
    void lateReply_data();
    void lateReply();
    void portGivenTwice_data();
    void portGivenTwice();
    void oneWorkerPerPort();
    void rs485NotCarriedToldOncePerPort();
    void textOutput();
    void exitStatusSaysWhy_data();
    void exitStatusSaysWhy();
    void everyPortOfTheMap_data();
    void everyPortOfTheMap();
    void liveLinesOnATerminal_data();
    void liveLinesOnATerminal();
    void badArguments_data();
    void badArguments();
    // Last: the keys every run before it printed.
    void jsonKeysInTheManual();
};

void TestCliProvision::cleanup()
{
    if (QTest::currentTestFailed()) qInfo("%s", qPrintable(LastRun));
    LastRun.clear();
}

void TestCliProvision::provisionsEveryReader_data()
{
    QTest::addColumn<QStringList>("faults"); // of every reader
    // A setting acknowledged by a frame that repeats the command's letter.
    QTest::newRow("acknowledged with the letter") << QStringList();
    // By any other valid frame: all the reader's protocol asks of a reply.
    QTest::newRow("acknowledged with OK") << QStringList{QStringLiteral("plain-ack")};
}

// Three adapters with three factory readers each: every reader gets one ID
// of 1-9, none twice, and the mode and line asked for.
void TestCliProvision::provisionsEveryReader()
{
    QFETCH(QStringList, faults);
    ProvisionCase c;
    QVERIFY(c.isValid());
    QList<QueuedReader> readers;
    QMap<QByteArray, QString> portOf;
    for (int com = 1; com <= 3; ++com) {
        for (int i = 1; i <= 3; ++i) {
            const QByteArray serial = QByteArray::number(com * 10000000 + i);
            readers << Factory(com, serial);
            readers.last().faults = faults;
            portOf.insert(serial, QStringLiteral("COM%1").arg(com));
        }
    }
    QVERIFY(c.startSim(readers));
    auto p = c.program();
    // A reader that did not end done leaves --count 9 out of reach with the
    // queues empty: the run would wait for readers that never come until the
    // time-out. Ctrl-C then, so that the failure shows at once, with its log.
    const ProvisionProgram::Reaction unplug = ProvisionProgram::unplugAfterEachReader(c.sim);
    ProvisionProgram* program = p.get();
    p->setReaction([unplug, program](const ProvisionEvent& e) {
        unplug(e);
        if (e.name() == QLatin1String("reader") && e.result() != QLatin1String("done"))
            program->sendSignal(SIGINT);
    });
    QVERIFY(p->start(c.args({"--ids", "1-9", "--mode", "rs485-32", "--line", "9600,n,8,1", "--port",
                             "COM1", "--port", "COM2", "--port", "COM3", "--count", "9"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());

    // What the readers hold, as the simulator saw it.
    const QList<SimReaderSeen> state = c.sim.state();
    QCOMPARE(state.size(), 9);
    QSet<int> ids;
    QMap<QByteArray, int> idOf;
    for (const SimReaderSeen& s : state) {
        QCOMPARE(s.mode, QString::fromLatin1(Rs485With32));
        QCOMPARE(s.line, TargetLine);
        QVERIFY2(s.id >= 1 && s.id <= 9, qPrintable(QString::number(s.id)));
        ids.insert(s.id);
        idOf.insert(s.serial, s.id);
        QCOMPARE(s.presence, QStringLiteral("unplugged"));
    }
    QCOMPARE(ids.size(), 9);

    // The log says the same, line for line.
    const QList<LogRow> log = c.log();
    QCOMPARE(log.size(), 9);
    QSet<QByteArray> logged;
    for (const LogRow& row : log) {
        const QByteArray serial = row["serial"].toLatin1();
        QVERIFY2(idOf.contains(serial), qPrintable(row.fields.join(',')));
        logged.insert(serial);
        QCOMPARE(row["result"], QStringLiteral("done"));
        QCOMPARE(row["port"], portOf.value(serial));
        QCOMPARE(row["found_id"], QStringLiteral("01"));
        QCOMPARE(row["found_mode"], QStringLiteral("wiegand26"));
        QCOMPARE(row["found_line"], QStringLiteral("19200,e,8,1"));
        QCOMPARE(row["set_id"],
                 QStringLiteral("%1").arg(idOf.value(serial), 2, 10, QLatin1Char('0')));
        QCOMPARE(row["set_mode"], QStringLiteral("rs485-32"));
        QCOMPARE(row["set_line"], QStringLiteral("9600,n,8,1"));
        QVERIFY(!row["version"].isEmpty());
    }
    QCOMPARE(logged.size(), 9);
    const QString aheadProblem = WrittenAheadOfEveryChange(c.wholeLog());
    QVERIFY2(aheadProblem.isEmpty(), qPrintable(aheadProblem));
    QCOMPARE(c.wholeLog().size(), 2 * 9);

    // The events: the start, a find and a result per reader, the summary last.
    const QJsonObject start = p->events().constFirst().json;
    QCOMPARE(start.value(QStringLiteral("event")).toString(), QStringLiteral("start"));
    QCOMPARE(Strings(start.value(QStringLiteral("ports"))), QStringList({"COM1", "COM2", "COM3"}));
    QCOMPARE(start.value(QStringLiteral("earlierLines")).toInt(-1), 0);
    QCOMPARE(QFileInfo(start.value(QStringLiteral("log")).toString()).absoluteFilePath(),
             c.logPath());
    const QList<ProvisionEvent> found = p->eventsNamed(QStringLiteral("found"));
    QCOMPARE(found.size(), 9);
    for (const ProvisionEvent& e : found) {
        QCOMPARE(e.port(), portOf.value(e.serial().toLatin1()));
        QCOMPARE(e.json.value(QStringLiteral("id")).toInt(), 1);
        QCOMPARE(e.json.value(QStringLiteral("mode")).toString(), QStringLiteral("wiegand26"));
        QCOMPARE(e.json.value(QStringLiteral("lineSetting")).toString(),
                 QStringLiteral("19200,e,8,1"));
    }
    const QList<ProvisionEvent> results = p->eventsNamed(QStringLiteral("reader"));
    QCOMPARE(results.size(), 9);
    for (const ProvisionEvent& e : results) {
        QCOMPARE(e.result(), QStringLiteral("done"));
        QCOMPARE(e.port(), portOf.value(e.serial().toLatin1()));
        const QJsonObject set = e.json.value(QStringLiteral("set")).toObject();
        QCOMPARE(set.value(QStringLiteral("id")).toInt(), idOf.value(e.serial().toLatin1()));
        QCOMPARE(set.value(QStringLiteral("mode")).toString(), QStringLiteral("rs485-32"));
        QCOMPARE(set.value(QStringLiteral("lineSetting")).toString(), QStringLiteral("9600,n,8,1"));
    }
    const QJsonObject summary = LastEvent(*p);
    QCOMPARE(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value(QStringLiteral("done")).toInt(-1), 9);
    QCOMPARE(summary.value(QStringLiteral("alreadyDone")).toInt(-1), 0);
    QCOMPARE(summary.value(QStringLiteral("failed")).toInt(-1), 0);
    QCOMPARE(summary.value(QStringLiteral("skipped")).toInt(-1), 0);
    QCOMPARE(Ints(summary.value(QStringLiteral("idsGiven"))),
             QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    QVERIFY2(p->otherLines().isEmpty(), qPrintable(p->otherLines().join('\n')));
}

// With a plan alone: its serials get its IDs (and a row's own line and mode
// win over the run's); a serial not in it is skipped and left as it was.
void TestCliProvision::followsThePlan()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "11110001"), Factory(1, "11110002"), Factory(1, "11110003")}));
    QFile plan(c.path(QStringLiteral("plan.csv")));
    QVERIFY(plan.open(QIODevice::WriteOnly));
    plan.write("serial,id,line,mode\n"
               "11110001,42\n"
               "11110003,43,\"38400,n,8,1\",wiegand34\n");
    plan.close();

    auto p = c.program();
    p->setReaction(ProvisionProgram::unplugAfterEachReader(c.sim));
    QVERIFY(p->start(c.args({"--plan", plan.fileName(), "--mode", "rs485-32", "--line",
                             "9600,n,8,1", "--port", "COM1", "--count", "2"})));
    const ProgramRun r = p->finish(RunMs);
    // The reader the plan leaves out is skipped by rule, no failure.
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());

    const QList<SimReaderSeen> s = c.sim.state();
    QCOMPARE(s.size(), 3);
    QCOMPARE(s[0].id, 42);
    QCOMPARE(s[0].line, TargetLine);
    QCOMPARE(s[0].mode, QString::fromLatin1(Rs485With32));
    QCOMPARE(s[1].id, 1);
    QCOMPARE(s[1].line, FactoryLine);
    QCOMPARE(s[1].mode, QString::fromLatin1(FactoryMode));
    QCOMPARE(s[2].id, 43);
    QCOMPARE(s[2].line, PlanLine);
    QCOMPARE(s[2].mode, QString::fromLatin1(Wiegand34));
    // The skipped reader was read, never told to change.
    const QList<QByteArray> skipped = c.sim.commandsOfPlugging(1);
    QVERIFY(skipped.contains("A00B"));
    QCOMPARE(SetCommands(skipped), QList<QByteArray>());

    const QList<LogRow> log = c.log();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0]["serial"], QStringLiteral("11110001"));
    QCOMPARE(log[0]["result"], QStringLiteral("done"));
    QCOMPARE(log[0]["set_id"], QStringLiteral("42"));
    QCOMPARE(log[1]["serial"], QStringLiteral("11110002"));
    QCOMPARE(log[1]["result"], QStringLiteral("skipped"));
    QCOMPARE(log[2]["result"], QStringLiteral("done"));
    QCOMPARE(log[2]["set_id"], QStringLiteral("43"));
    QCOMPARE(log[2]["set_line"], QStringLiteral("38400,n,8,1"));
    QCOMPARE(log[2]["set_mode"], QStringLiteral("wiegand34"));

    const QJsonObject summary = LastEvent(*p);
    QCOMPARE(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value(QStringLiteral("done")).toInt(-1), 2);
    QCOMPARE(summary.value(QStringLiteral("skipped")).toInt(-1), 1);
    QCOMPARE(Ints(summary.value(QStringLiteral("idsGiven"))), QList<int>({42, 43}));
}

// A reader that falls silent once its new line setting is sent is logged
// lost at the verification; the next run, with the same log, finds it at
// its new line and finishes it with the ID it was given, handing out no other.
void TestCliProvision::lostReaderFinishedByTheNextRun()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QueuedReader silent = Factory(1, "22220001");
    silent.faults = {QStringLiteral("silent-after-line")};
    QVERIFY(c.startSim({silent}));
    const QStringList args =
        c.args({"--ids", "5-9", "--mode", "rs485-32", "--line", "9600,n,8,1", "--port", "COM1"});

    // The run ends with Ctrl-C once the reader is reported.
    auto first = c.program();
    first->setReaction([&first](const ProvisionEvent& e) {
        if (e.name() == QLatin1String("reader")) first->sendSignal(SIGINT);
    });
    QVERIFY(first->start(args));
    const ProgramRun r1 = first->finish(RunMs);
    VERIFY_RUN(r1, ExitInterrupted);
    QVERIFY(c.sim.stop());
    const SimReaderSeen left = c.sim.state().value(0);
    QCOMPARE(left.id, 5);
    QCOMPARE(left.line, TargetLine);
    QCOMPARE(left.mode, QString::fromLatin1(Rs485With32));
    QList<LogRow> log = c.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0]["result"], QStringLiteral("lost-at-verify"));
    QCOMPARE(log[0]["set_id"], QStringLiteral("05"));
    const QList<ProvisionEvent> lost = first->eventsNamed(QStringLiteral("reader"));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost[0].result(), QStringLiteral("lost-at-verify"));

    // Plugged in again: it answers, at the line it was left at.
    QueuedReader again = Factory(1, "22220001");
    again.id = left.id;
    again.line = left.line;
    again.mode = left.mode.toLatin1();
    QVERIFY(c.startSim({again}));
    auto second = c.program();
    second->setReaction(ProvisionProgram::unplugAfterEachReader(c.sim));
    QVERIFY(second->start(args + QStringList{"--count", "1"}));
    const ProgramRun r2 = second->finish(RunMs);
    VERIFY_RUN(r2, ExitDone);
    QVERIFY(c.sim.stop());
    QCOMPARE(c.sim.state().value(0).id, 5);
    QCOMPARE(SetCommands(c.sim.commandsOfPlugging(0)), QList<QByteArray>());

    // The line written ahead of its settings, and its outcome.
    QCOMPARE(second->events().constFirst().json.value(QStringLiteral("earlierLines")).toInt(-1), 2);
    log = c.log();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[1]["serial"], QStringLiteral("22220001"));
    QCOMPARE(log[1]["result"], QStringLiteral("done"));
    QCOMPARE(log[1]["set_id"], QStringLiteral("05"));
    QCOMPARE(log[1]["found_line"], QStringLiteral("9600,n,8,1"));
    const QJsonObject summary = LastEvent(*second);
    QCOMPARE(summary.value(QStringLiteral("done")).toInt(-1), 1);
    for (int id : Ints(summary.value(QStringLiteral("idsGiven"))))
        QCOMPARE(id, 5);
}

void TestCliProvision::slowAtItsNewLine_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("result");
    // Silent for the first two "A00B" at its new line, answering the third:
    // the verification asks often enough to find it.
    QTest::newRow("answers the third ask") << "silent-after-line:2" << "done";
    QTest::newRow("silent for good") << "silent-after-line" << "lost-at-verify";
}

// A reader slow to come back at its new line setting is still verified
// before it counts as lost there.
void TestCliProvision::slowAtItsNewLine()
{
    QFETCH(QString, fault);
    QFETCH(QString, result);

    ProvisionCase c;
    QVERIFY(c.isValid());
    QueuedReader slow = Factory(1, "23230001");
    slow.faults = {fault};
    QVERIFY(c.startSim({slow}));
    auto p = c.program();
    ProvisionProgram* program = p.get();
    p->setReaction([program](const ProvisionEvent& e) {
        if (e.name() == QLatin1String("reader")) program->sendSignal(SIGINT);
    });
    QVERIFY(p->start(c.args({"--ids", "7", "--line", "9600,n,8,1", "--port", "COM1"})));
    // Ended by Ctrl-C once the reader is reported: the log tells its result.
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitInterrupted);
    QVERIFY(c.sim.stop());

    const QList<LogRow> log = c.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0]["result"], result);
    QCOMPARE(c.sim.state().value(0).line, TargetLine);
}

void TestCliProvision::sameReaderTwice_data()
{
    QTest::addColumn<bool>("otherBetween"); // another reader comes between the two
    QTest::addColumn<int>("gapMs");
    // Gone by silence: the gap outlasts nxr300's two unanswered polls.
    QTest::newRow("plugged in again") << false << SameReaderGapMs;
    // Gone because another serial answers.
    QTest::newRow("after another reader") << true << 0;
}

// The same reader plugged in a second time, holding what the first time gave
// it: already done, not sent a single set command, no new ID.
void TestCliProvision::sameReaderTwice()
{
    QFETCH(bool, otherBetween);
    QFETCH(int, gapMs);

    ProvisionCase c;
    QVERIFY(c.isValid());
    const QByteArray serial = "33330001";
    QueuedReader done = Factory(1, serial);
    done.id = 7; // the first ID of the run's pool, which the first plugging gets
    done.line = TargetLine;
    done.mode = Rs485With32;
    QList<QueuedReader> queue{Factory(1, serial)};
    if (otherBetween) queue << Factory(1, "33330002");
    queue << done;
    QVERIFY(c.startSim(queue, 0, gapMs));

    auto p = c.program();
    p->setReaction(ProvisionProgram::unplugAfterEachReader(c.sim));
    QVERIFY(p->start(c.args({"--ids", "7-9", "--mode", "rs485-32", "--line", "9600,n,8,1", "--port",
                             "COM1", "--count", QString::number(queue.size())})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());

    const int last = queue.size() - 1;
    const SimReaderSeen again = c.sim.state().value(last);
    QCOMPARE(again.id, 7);
    QCOMPARE(again.line, TargetLine);
    QCOMPARE(again.mode, QString::fromLatin1(Rs485With32));
    const QList<QByteArray> commands = c.sim.commandsOfPlugging(last);
    QVERIFY(commands.contains("A00B"));
    QCOMPARE(SetCommands(commands), QList<QByteArray>());

    const QList<LogRow> log = c.log();
    QCOMPARE(log.size(), queue.size());
    QCOMPARE(log[0]["result"], QStringLiteral("done"));
    QCOMPARE(log[0]["set_id"], QStringLiteral("07"));
    QCOMPARE(log[last]["serial"], QString::fromLatin1(serial));
    QCOMPARE(log[last]["result"], QStringLiteral("already-done"));
    QCOMPARE(log[last]["set_id"], QStringLiteral("07"));
    const QJsonObject summary = LastEvent(*p);
    QCOMPARE(summary.value(QStringLiteral("alreadyDone")).toInt(-1), 1);
    QCOMPARE(Ints(summary.value(QStringLiteral("idsGiven"))),
             otherBetween ? QList<int>({7, 8}) : QList<int>({7}));
}

void TestCliProvision::stopInTheMiddle_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("afterStep"); // the `step` event the signal follows
    QTest::addColumn<int>("exitCode");

    // The mode was set by then: the reader ends failed, "interrupted".
    QTest::newRow("Ctrl-C at the ID") << int(SIGINT) << "id" << ExitInterrupted;
    QTest::newRow("Ctrl-C at the line") << int(SIGINT) << "line" << ExitInterrupted;
    QTest::newRow("SIGTERM at the ID") << int(SIGTERM) << "id" << ExitTerminated;
}

// A stop in the middle of a reader: the log holds only whole lines that all
// parse, the reader under way is logged failed, "interrupted", and every
// port, the one that waits for a reader too, has its line settings back.
void TestCliProvision::stopInTheMiddle()
{
    QFETCH(int, signal);
    QFETCH(QString, afterStep);
    QFETCH(int, exitCode);

    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "44440001")}, 0, 0, {2}));
    const QString com1 = c.sim.devicePath(1);
    const QString com2 = c.sim.devicePath(2);
    const LineState before1 = LineOf(com1);
    const LineState before2 = LineOf(com2);
    QVERIFY(before1.ok && before2.ok);

    auto p = c.program();
    ProvisionProgram* program = p.get();
    p->setReaction([program, signal, afterStep](const ProvisionEvent& e) {
        if (e.name() == QLatin1String("step") &&
            e.json.value(QStringLiteral("step")).toString() == afterStep)
            program->sendSignal(signal);
    });
    // Not ID 1, which the reader has already: the ID step would be left out.
    QVERIFY(p->start(c.args({"--ids", "11-19", "--mode", "rs485-32", "--line", "9600,n,8,1",
                             "--port", "COM1", "--port", "COM2"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, exitCode);

    QVERIFY(PortIsFree(com1));
    QVERIFY(PortIsFree(com2));
    QVERIFY(LineOf(com1) == before1);
    QVERIFY(LineOf(com2) == before2);

    QList<LogRow> whole;
    QString why;
    QVERIFY2(ReadLog(c.logPath(), &whole, &why), qPrintable(why));
    const QString aheadProblem = WrittenAheadOfEveryChange(whole);
    QVERIFY2(aheadProblem.isEmpty(), qPrintable(aheadProblem));
    const QList<LogRow> log = Outcomes(whole);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0]["result"].startsWith(QLatin1String("failed-at-")),
             qPrintable(log[0].fields.join(',')));
    QVERIFY2(log[0]["note"].contains(QLatin1String("interrupted")),
             qPrintable(log[0].fields.join(',')));
    // A setting is in the line exactly when its command reached the reader.
    QVERIFY(c.sim.stop());
    bool sentMode = false, sentId = false, sentLine = false;
    for (const QByteArray& command : SetCommands(c.sim.commandsOfPlugging(0))) {
        sentMode = sentMode || command.startsWith("A00A");
        sentId = sentId || command.startsWith("A00C");
        sentLine = sentLine || command.startsWith("A00E");
    }
    LastRun +=
        QStringLiteral("\nsent: mode %1, id %2, line %3").arg(sentMode).arg(sentId).arg(sentLine);
    QCOMPARE(!log[0]["set_mode"].isEmpty(), sentMode);
    QCOMPARE(!log[0]["set_id"].isEmpty(), sentId);
    QCOMPARE(!log[0]["set_line"].isEmpty(), sentLine);
    if (signal == SIGINT) {
        const QJsonObject summary = LastEvent(*p);
        QCOMPARE(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
        QCOMPARE(summary.value(QStringLiteral("failed")).toInt(-1), 1);
    }
}

// Two IDs for three readers: two are done, then the port's worker ends for
// want of IDs and the run with it; the third reader is left as it came.
void TestCliProvision::idsUsedUp()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "55550001"), Factory(1, "55550002"), Factory(1, "55550003")}));
    auto p = c.program();
    p->setReaction(ProvisionProgram::unplugAfterEachReader(c.sim));
    QVERIFY(p->start(c.args({"--ids", "1-2", "--mode", "rs485-32", "--port", "COM1"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());

    const QList<ProvisionEvent> ended = p->eventsNamed(QStringLiteral("port-ended"));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].port(), QStringLiteral("COM1"));
    QCOMPARE(ended[0].json.value(QStringLiteral("reason")).toString(),
             QStringLiteral("ids-used-up"));
    QVERIFY(!ended[0].json.value(QStringLiteral("message")).toString().isEmpty());
    const QList<ProvisionEvent> results = p->eventsNamed(QStringLiteral("reader"));
    QCOMPARE(results.size(), 2);
    const QJsonObject summary = LastEvent(*p);
    QCOMPARE(summary.value(QStringLiteral("done")).toInt(-1), 2);
    QCOMPARE(Ints(summary.value(QStringLiteral("idsGiven"))), QList<int>({1, 2}));

    const QList<SimReaderSeen> s = c.sim.state();
    QCOMPARE(s[0].mode, QString::fromLatin1(Rs485With32));
    QCOMPARE(s[1].mode, QString::fromLatin1(Rs485With32));
    QCOMPARE(QSet<int>({s[0].id, s[1].id}), QSet<int>({1, 2}));
    QCOMPARE(s[2].id, 1);
    QCOMPARE(s[2].line, FactoryLine);
    QCOMPARE(s[2].mode, QString::fromLatin1(FactoryMode));
    QCOMPARE(SetCommands(c.sim.commandsOfPlugging(2)), QList<QByteArray>());
    QCOMPARE(c.log().size(), 2);
}

// The log, as an fsync() recorder preloaded into nxr300 saw it on disk: at
// every `reader` event, the reader's line and every line before it had been
// synced by then, and the line written ahead of its settings was synced on
// its own, before the settings went out.
void TestCliProvision::everyLineSyncedBeforeItIsTold()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "12120001"), Factory(1, "12120002")}));
    const QString trace = c.path(QStringLiteral("fsync.trace"));
    // In a sanitized build the AddressSanitizer runtime must be the first
    // library loaded, ahead of the recorder: it refuses to start otherwise.
    const QString runtime = QStringLiteral(NXR_SANITIZER_RUNTIME);
    c.env.insert(QStringLiteral("LD_PRELOAD"),
                 (runtime.isEmpty() ? QString() : runtime + QLatin1Char(':')) +
                     QStringLiteral(NXR_FSYNC_RECORDER));
    c.env.insert(QStringLiteral("NXR_FSYNC_TRACE"), trace);

    // The sizes of the log at its syncs so far.
    const auto syncedSizes = [&] {
        QList<qint64> sizes;
        QFile f(trace);
        if (!f.open(QIODevice::ReadOnly)) return sizes;
        const QString real = QFileInfo(c.logPath()).canonicalFilePath();
        for (const QByteArray& line : f.readAll().split('\n')) {
            const qsizetype blank = line.lastIndexOf(' ');
            if (blank < 0 || QString::fromLocal8Bit(line.left(blank)) != real) continue;
            sizes.append(line.mid(blank + 1).toLongLong());
        }
        return sizes;
    };
    QStringList problems;
    auto p = c.program();
    SimFleetProgram& sim = c.sim;
    p->setReaction([&](const ProvisionEvent& e) {
        if (e.name() != QLatin1String("reader")) return;
        // Where the reader's outcome line ends in the file as it is now.
        QFile f(c.logPath());
        if (!f.open(QIODevice::ReadOnly)) return;
        const QByteArray text = f.readAll();
        const qsizetype at = text.indexOf(e.serial().toLatin1() + ',');
        const qsizetype outcome = text.indexOf(e.serial().toLatin1() + ',', at + 1);
        const qsizetype end = outcome < 0 ? -1 : text.indexOf('\n', outcome) + 1;
        const QList<qint64> sizes = syncedSizes();
        if (end <= 0 || sizes.isEmpty() || sizes.last() < end)
            problems << QStringLiteral(
                            "%1 told with its line not on disk (%2 synced, line ends at %3)")
                            .arg(e.serial())
                            .arg(sizes.isEmpty() ? -1 : sizes.last())
                            .arg(end);
        // The line ahead alone: synced while it was the last line.
        const qsizetype aheadEnd = text.indexOf('\n', at) + 1;
        if (!sizes.contains(aheadEnd))
            problems
                << QStringLiteral("%1: its line ahead was not synced by itself").arg(e.serial());
        sim.unplug(ComNumber(e.port()));
    });
    QVERIFY(
        p->start(c.args({"--ids", "3-9", "--mode", "rs485-32", "--port", "COM1", "--count", "2"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());
    QVERIFY2(QFileInfo::exists(trace), "the recorder saw no fsync: is it preloaded?");
    QCOMPARE(p->eventsNamed(QStringLiteral("reader")).size(), 2);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void TestCliProvision::logFull_data()
{
    QTest::addColumn<int>("room"); // bytes the log may still grow by
    QTest::addColumn<bool>("changed");
    // Not even the line ahead fits: nothing may be sent to the reader.
    QTest::newRow("before the settings") << 40 << false;
    // The line ahead fits, the outcome does not: the reader was changed.
    QTest::newRow("after the settings") << 150 << true;
}

// The log's file may grow only so far (a file size limit): a reader is never
// changed without its line ahead on disk, and one changed whose outcome
// cannot be written is still told on standard output and standard error,
// counted in the summary, and its ID shown as given.
void TestCliProvision::logFull()
{
    QFETCH(int, room);
    QFETCH(bool, changed);
    constexpr int Limit = 4096;

    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "13130001")}));
    // An earlier run's line, its note as long as leaves `room` bytes.
    QByteArray text = LogHeader.toUtf8() + '\n';
    const QByteArray earlier =
        "2026-01-02T03:04:05Z,COM1,13139999,03.20-01,01,wiegand26,\"19200,e,8,1\",,,,skipped,";
    text += earlier + QByteArray(Limit - room - text.size() - earlier.size() - 1, 'x') + '\n';
    QCOMPARE(text.size(), Limit - room);
    QFile log(c.logPath());
    QVERIFY(log.open(QIODevice::WriteOnly));
    QCOMPARE(log.write(text), text.size());
    log.close();

    auto p = std::make_unique<ProvisionProgram>(QStringLiteral("/usr/bin/prlimit"), c.env);
    p->setWorkingDirectory(c.work.path());
    QVERIFY(p->start(
        QStringList{QStringLiteral("--fsize=%1").arg(Limit), QStringLiteral(NXR300_PROGRAM)} +
        c.args({"--ids", "10", "--line", "9600,n,8,1", "--port", "COM1"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitNotAllDone);
    QVERIFY(c.sim.stop());
    QVERIFY2(r.err.contains(c.logPath()), qPrintable(r.err));

    const SimReaderSeen s = c.sim.state().value(0);
    const QList<QByteArray> sent = SetCommands(c.sim.commandsOfPlugging(0));
    QList<LogRow> rows;
    QString why;
    QVERIFY2(ReadLog(c.logPath(), &rows, &why), qPrintable(why));
    if (!changed) {
        QCOMPARE(sent, QList<QByteArray>());
        QCOMPARE(s.id, 1);
        QCOMPARE(s.line, FactoryLine);
        QCOMPARE(rows.size(), 1);
        return;
    }
    QCOMPARE(s.id, 10);
    QCOMPARE(s.line, TargetLine);
    // On disk: the line ahead, binding ID 10 to the serial for the next run.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1]["result"], WrittenAhead);
    QCOMPARE(rows[1]["serial"], QStringLiteral("13130001"));
    QCOMPARE(rows[1]["set_id"], QStringLiteral("10"));
    QCOMPARE(rows[1]["set_line"], QStringLiteral("9600,n,8,1"));
    // Told all the same, on both outputs, and counted.
    const QList<ProvisionEvent> told = p->eventsNamed(QStringLiteral("reader"));
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].result(), QStringLiteral("done"));
    QCOMPARE(told[0].json.value(QStringLiteral("logged")).toBool(true), false);
    QCOMPARE(
        told[0].json.value(QStringLiteral("set")).toObject().value(QStringLiteral("id")).toInt(),
        10);
    QVERIFY2(r.err.contains(QLatin1String("13130001")) && r.err.contains(QLatin1String("10")),
             qPrintable(r.err));
    const QJsonObject summary = LastEvent(*p);
    QCOMPARE(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value(QStringLiteral("done")).toInt(-1), 1);
    QCOMPARE(Ints(summary.value(QStringLiteral("idsGiven"))), QList<int>({10}));
}

// Readers ready on three ports at once and --count 2: two are changed, the
// third is not sent a single setting.
void TestCliProvision::countBelowTheReadyPorts()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "14140001"), Factory(2, "14140002"), Factory(3, "14140003")}));
    auto p = c.program();
    p->setReaction(ProvisionProgram::unplugAfterEachReader(c.sim));
    QVERIFY(p->start(c.args({"--ids", "20-29", "--mode", "rs485-32", "--port", "COM1", "--port",
                             "COM2", "--port", "COM3", "--count", "2"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());

    int changed = 0;
    for (const SimReaderSeen& s : c.sim.state()) {
        if (s.id != 1 || s.mode != QString::fromLatin1(FactoryMode)) ++changed;
    }
    QCOMPARE(changed, 2);
    QCOMPARE(c.log().size(), 2);
    QCOMPARE(LastEvent(*p).value(QStringLiteral("done")).toInt(-1), 2);
}

void TestCliProvision::verifyComparesEverySetting_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("wanted");
    QTest::newRow("the mode kept") << "keeps-setting@A00A" << QStringList{"--mode", "rs485-32"};
    // Still answering at its old line, not at the new one.
    QTest::newRow("the line kept") << "keeps-setting@A00E" << QStringList{"--line", "9600,n,8,1"};
}

// A reader that acknowledges a setting but keeps its old value ends
// failed-at-verify, whatever else it took.
void TestCliProvision::verifyComparesEverySetting()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, wanted);

    ProvisionCase c;
    QVERIFY(c.isValid());
    QueuedReader stubborn = Factory(1, "15150001");
    stubborn.faults = {fault};
    QVERIFY(c.startSim({stubborn}));
    auto p = c.program();
    ProvisionProgram* program = p.get();
    p->setReaction([program](const ProvisionEvent& e) {
        if (e.name() == QLatin1String("reader")) program->sendSignal(SIGINT);
    });
    QVERIFY(p->start(c.args(QStringList{"--ids", "30", "--port", "COM1"} + wanted)));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitInterrupted);
    QVERIFY(c.sim.stop());

    const QList<LogRow> log = c.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0]["result"], QStringLiteral("failed-at-verify"));
    const SimReaderSeen s = c.sim.state().value(0);
    QCOMPARE(s.id, 30);
    QCOMPARE(s.line, FactoryLine);
    QCOMPARE(s.mode, QString::fromLatin1(FactoryMode));
}

void TestCliProvision::unusableSerialLeftAlone_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::newRow("a dash inside") << QByteArray("1616-001");
    QTest::newRow("a dash first") << QByteArray("-1616002");
    QTest::newRow("dashes only") << QByteArray("--------");
    QTest::newRow("a blank inside") << QByteArray("1616 003");
}

// A serial that is not 8 letters or digits cannot be told apart from line
// noise: the reader is skipped and sent no setting.
void TestCliProvision::unusableSerialLeftAlone()
{
    QFETCH(QByteArray, serial);

    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, serial)}));
    auto p = c.program();
    ProvisionProgram* program = p.get();
    p->setReaction([program](const ProvisionEvent& e) {
        if (e.name() == QLatin1String("reader")) program->sendSignal(SIGINT);
    });
    QVERIFY(p->start(c.args({"--ids", "40-49", "--mode", "rs485-32", "--port", "COM1"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitInterrupted);
    QVERIFY(c.sim.stop());

    QCOMPARE(SetCommands(c.sim.commandsOfPlugging(0)), QList<QByteArray>());
    const QList<LogRow> log = c.wholeLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0]["result"], QStringLiteral("skipped"));
    // A field that starts with a dash is kept from a spreadsheet's formulas.
    QString logged = log[0]["serial"];
    if (serial.startsWith('-')) QCOMPARE(logged.left(1), QStringLiteral("'"));
    if (logged.startsWith(QLatin1Char('\''))) logged.remove(0, 1);
    QCOMPARE(logged, QString::fromLatin1(serial));
}

// A log that already gave both IDs of --ids 1-2: a reader it shows done is
// already done, and the port goes on for the next reader it knows, which is
// finished with its own ID instead of being turned away.
void TestCliProvision::knownReadersAfterTheIdsAreUsedUp()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QFile log(c.logPath());
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write(LogHeader.toUtf8() + '\n' +
              "2026-01-02T03:04:05Z,COM1,17170001,03.20-01,01,wiegand26,\"19200,e,8,1\",01,"
              "rs485-32,\"19200,e,8,1\",done,\n"
              "2026-01-02T03:05:05Z,COM1,17170002,03.20-01,01,wiegand26,\"19200,e,8,1\",02,"
              "rs485-32,\"19200,e,8,1\",setting,\n"
              "2026-01-02T03:05:06Z,COM1,17170002,03.20-01,01,wiegand26,\"19200,e,8,1\",,,,"
              "lost-at-mode,it stopped answering\n");
    log.close();
    QueuedReader done = Factory(1, "17170001");
    done.mode = Rs485With32;
    QVERIFY(c.startSim({done, Factory(1, "17170002")}));
    auto p = c.program();
    p->setReaction(ProvisionProgram::unplugAfterEachReader(c.sim));
    QVERIFY(
        p->start(c.args({"--ids", "1-2", "--mode", "rs485-32", "--port", "COM1", "--count", "2"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());

    const QList<ProvisionEvent> told = p->eventsNamed(QStringLiteral("reader"));
    QCOMPARE(told.size(), 2);
    QCOMPARE(told[0].result(), QStringLiteral("already-done"));
    QCOMPARE(told[1].serial(), QStringLiteral("17170002"));
    QCOMPARE(told[1].result(), QStringLiteral("done"));
    const SimReaderSeen second = c.sim.state().value(1);
    QCOMPARE(second.id, 2);
    QCOMPARE(second.mode, QString::fromLatin1(Rs485With32));
}

// Another reader plugged in while one is being set (the first pulled out, the
// next put in at once): the next question gets the other serial, the reader
// under way is logged failed with that serial named, the port stops, and the
// other reader never gets the first one's ID.
void TestCliProvision::swappedMidway()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "66660001"), Factory(1, "66660002")}));
    auto p = c.program();
    bool swapped = false;
    SimFleetProgram& sim = c.sim;
    p->setReaction([&sim, &swapped](const ProvisionEvent& e) {
        if (!swapped && e.name() == QLatin1String("step")) {
            swapped = true;
            sim.unplug(1);
        }
    });
    QVERIFY(p->start(
        c.args({"--ids", "7-9", "--mode", "rs485-32", "--line", "9600,n,8,1", "--port", "COM1"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitNotAllDone);
    QVERIFY(c.sim.stop());

    const QList<ProvisionEvent> ended = p->eventsNamed(QStringLiteral("port-ended"));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].json.value(QStringLiteral("reason")).toString(), QStringLiteral("swapped"));
    const QList<LogRow> log = c.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0]["serial"], QStringLiteral("66660001"));
    QVERIFY2(log[0]["result"].startsWith(QStringLiteral("failed-at-")), qPrintable(LastRun));
    QVERIFY2(log[0]["note"].contains(QStringLiteral("66660002")), qPrintable(LastRun));
    // The ID command carries the serial: the other reader cannot have taken
    // the first one's ID, whatever else reached it.
    const QList<SimReaderSeen> s = c.sim.state();
    QCOMPARE(s[1].id, 1);
}

// The adapter pulled out while its worker waits for a reader: the worker ends
// with the port gone, and the run, with nothing else to do, ends by itself.
void TestCliProvision::adapterPulledWhileWaiting()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "77770001")}, 0, 0, {3}));
    auto p = c.program();
    QVERIFY(p->start(c.args({"--ids", "1-3", "--port", "COM3"})));
    QVERIFY(p->waitForEvent(QStringLiteral("waiting"), EventMs));
    // The worker opens the port right after it says it waits; this leaves it
    // rounds of asking the empty port before the adapter goes.
    QTest::qWait(PulledAfterWaitingMs);
    QVERIFY(c.sim.stop());
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    const QList<ProvisionEvent> ended = p->eventsNamed(QStringLiteral("port-ended"));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].json.value(QStringLiteral("reason")).toString(), QStringLiteral("port-gone"));
    QCOMPARE(p->eventsNamed(QStringLiteral("reader")).size(), 0);
}

void TestCliProvision::lateReply_data()
{
    QTest::addColumn<QString>("fault");
    // A reply a little after the tool's reply window, once: what a USB
    // adapter on a busy machine, or a slow reader, does now and then. The
    // reply arrives while the tool pauses before its next command.
    QTest::newRow("the first question") << "late-reply:250@A00B*1";
    QTest::newRow("the version read") << "late-reply@A00V*1";
    QTest::newRow("the mode read") << "late-reply@A00A*1";
    QTest::newRow("the ID set") << "late-reply@A00C*1";
    QTest::newRow("the ID set, acknowledged with OK") << "late-reply@A00C*1 plain-ack";
    QTest::newRow("the mode read, acknowledged with OK") << "late-reply@A00A*1 plain-ack";
}

// A late reply is not taken for the answer to the command after it: the
// reader is found at the line it is at, with the mode it has, is set, and is
// logged once, done.
void TestCliProvision::lateReply()
{
    QFETCH(QString, fault);

    ProvisionCase c;
    QVERIFY(c.isValid());
    QueuedReader slow = Factory(1, "99990001");
    slow.faults = fault.split(QLatin1Char(' '));
    QVERIFY(c.startSim({slow}));
    auto p = c.program();
    ProvisionProgram* program = p.get();
    // Anything but done ends the run at once: there is no second chance.
    p->setReaction([program](const ProvisionEvent& e) {
        if (e.name() == QLatin1String("reader") && e.result() != QLatin1String("done"))
            program->sendSignal(SIGINT);
    });
    QVERIFY(p->start(c.args({"--ids", "5", "--mode", "rs485-32", "--line", "9600,n,8,1", "--port",
                             "COM1", "--count", "1"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());

    const QList<LogRow> log = c.log();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0]["result"], QStringLiteral("done"));
    QCOMPARE(log[0]["found_line"], QStringLiteral("19200,e,8,1"));
    QCOMPARE(log[0]["found_mode"], QStringLiteral("wiegand26"));
    const SimReaderSeen s = c.sim.state().value(0);
    QCOMPARE(s.id, 5);
    QCOMPARE(s.line, TargetLine);
    QCOMPARE(s.mode, QString::fromLatin1(Rs485With32));
}

void TestCliProvision::portGivenTwice_data()
{
    QTest::addColumn<QStringList>("ports"); // @device: COM1's device, @link: its link
    QTest::newRow("COM1 twice") << QStringList{"COM1", "COM1"};
    QTest::newRow("in other letters") << QStringList{"COM1", "com1"};
    QTest::newRow("its device") << QStringList{"COM1", "@device"};
    QTest::newRow("its link") << QStringList{"@link", "COM1"};
}

// Two workers never talk on one port: a port named twice, by whatever name,
// is a usage error that names it, and nothing is sent to any reader.
void TestCliProvision::portGivenTwice()
{
    QFETCH(QStringList, ports);

    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "66660001"), Factory(2, "66660002")}));
    QStringList args{"--ids", "1-9"};
    for (QString port : ports) {
        port.replace(QLatin1String("@device"), c.sim.devicePath(1));
        port.replace(QLatin1String("@link"), c.sim.linkPath(1));
        args << QStringLiteral("--port") << port;
    }
    args << QStringLiteral("--port") << QStringLiteral("COM2");
    auto p = c.program();
    QVERIFY(p->start(c.args(args)));
    const ProgramRun r = p->finish(UsageMs);
    VERIFY_RUN(r, ExitBadUsage);
    const QString second = args[args.size() - 3];
    QVERIFY2(NamesWhole(r.err, QStringLiteral("COM1")) || NamesWhole(r.err, second), qPrintable(r.err));
    QVERIFY2(!QFileInfo::exists(c.logPath()), "a usage error leaves no log");
    QVERIFY(c.sim.stop());
    for (const SimReaderSeen& s : c.sim.state())
        QCOMPARE(s.frames, 0);
}

// Without --log the log is provision-log.csv in the folder the run starts
// in; where that cannot be written (here a folder in its way; on Windows the
// install folder), the run stops before any frame goes to a reader and says
// to give --log.
void TestCliProvision::defaultLogUnwritable()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "77770001")}));
    QVERIFY(QDir(c.work.path()).mkdir(QStringLiteral("provision-log.csv")));
    auto p = c.program();
    QVERIFY(p->start(QStringList{"provision", "--ids", "5", "--port", "COM1"}));
    const ProgramRun r = p->finish(UsageMs);
    VERIFY_RUN(r, ExitBadUsage);
    QVERIFY2(r.err.contains(QLatin1String("--log")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QDir(c.work.path()).filePath(QStringLiteral("provision-log.csv"))), qPrintable(r.err));
    QVERIFY(c.sim.stop());
    for (const SimReaderSeen& s : c.sim.state())
        QCOMPARE(s.frames, 0);
}

// With two ports, every frame a simulated port received is one nxr300's
// trace shows sent to that port, and on each port a command is answered (or
// given up) before the next goes out: one worker per port.
void TestCliProvision::oneWorkerPerPort()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "77770001"), Factory(1, "77770002"), Factory(2, "77770003"),
                        Factory(2, "77770004")}));
    // Only the first reader of each port goes: a port left without a reader
    // would swallow frames uncounted.
    QMap<QString, int> reported;
    auto p = c.program();
    p->setReaction([&](const ProvisionEvent& e) {
        if (e.name() != QLatin1String("reader")) return;
        if (++reported[e.port()] == 1) c.sim.unplug(ComNumber(e.port()));
    });
    QVERIFY(p->start(
        c.args({"--trace", "--ids", "1-4", "--port", "COM1", "--port", "COM2", "--count", "4"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());

    // "COM1 /dev/pts/3 19200,e,8,1 -> <TAB>A00B0A<CR>", "... <- ...".
    static const QRegularExpression frame(QStringLiteral(R"(\b(COM\d+) \S+ \S+ (->|<-) )"));
    QMap<QString, int> sent;
    QMap<QString, QString> lastDirection;
    for (const QString& line : r.errLines()) {
        const QRegularExpressionMatch m = frame.match(line);
        if (!m.hasMatch()) continue;
        const QString port = m.captured(1);
        const QString direction = m.captured(2);
        QVERIFY2(lastDirection.value(port) != direction, qPrintable(line));
        lastDirection[port] = direction;
        if (direction == QLatin1String("->")) ++sent[port];
    }
    QMap<QString, int> received;
    for (const SimReaderSeen& s : c.sim.state())
        received[s.port] += s.frames;
    QVERIFY(sent.value(QStringLiteral("COM1")) > 0);
    QCOMPARE(received, sent);
}

// --rs485 on, on ports without the kernel's RS485 mode (ptys, as USB
// adapters) behind lines that echo: each port says once that the mode was not
// turned on, though its worker opens it anew at every line setting, and the
// readers are provisioned all the same.
void TestCliProvision::rs485NotCarriedToldOncePerPort()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QList<QueuedReader> readers;
    for (int com = 1; com <= 2; ++com) {
        for (int i = 1; i <= 2; ++i) {
            readers << Factory(com, QByteArray::number(com * 10000000 + 500 + i));
            readers.last().faults = {QStringLiteral("echo")};
        }
    }
    QVERIFY(c.startSim(readers));
    auto p = c.program();
    p->setReaction(ProvisionProgram::unplugAfterEachReader(c.sim));
    QVERIFY(p->start(QStringList{"--rs485", "on"} +
                     c.args({"--ids", "1-4", "--line", "9600,n,8,1", "--port", "COM1", "--port",
                             "COM2", "--count", "4"})));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());
    for (const char* port : {"COM1", "COM2"}) {
        const QString notice =
            QLatin1String(port) +
            QStringLiteral(": --rs485 on not carried out: the port has no RS485 mode");
        QVERIFY2(r.err.count(notice) == 1, qPrintable(r.err));
    }
    QCOMPARE(p->eventsNamed(QStringLiteral("reader")).size(), 4);
    for (const ProvisionEvent& e : p->eventsNamed(QStringLiteral("reader")))
        QCOMPARE(e.result(), QStringLiteral("done"));
}

// Without --json: a result line per reader on standard output, the summary
// after them; the simulator unplugs each reader once nxr300 leaves it alone.
void TestCliProvision::textOutput()
{
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "88880001"), Factory(1, "88880002")}, IdleUnplugMs,
                       IdleUnplugGapMs));
    auto p = c.program();
    QVERIFY(p->start({"provision", "--ids", "11-12", "--line", "9600,n,8,1", "--port", "COM1",
                      "--count", "2", "--log", c.logPath()}));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    // Left alone, the last reader goes too.
    QTRY_COMPARE_WITH_TIMEOUT(c.sim.reader(1).value_or(SimReaderSeen()).presence,
                              QStringLiteral("unplugged"), EventMs);
    QVERIFY(c.sim.stop());
    const QStringList out = r.outLines();
    for (const char* serial : {"88880001", "88880002"}) {
        const QStringList lines = out.filter(QLatin1String(serial));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("COM1: ") + QLatin1String(serial)),
                 qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(QLatin1String("9600,n,8,1")), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(QLatin1String("done")), qPrintable(lines[0]));
    }
    QVERIFY2(out.indexOf(QRegularExpression(QStringLiteral("88880002"))) < out.size() - 1,
             qPrintable(r.out)); // a summary follows the results
    const QList<SimReaderSeen> s = c.sim.state();
    QCOMPARE(QSet<int>({s[0].id, s[1].id}), QSet<int>({11, 12}));
    QCOMPARE(s[0].mode, QString::fromLatin1(FactoryMode)); // no --mode: left as found
    QCOMPARE(s[0].presence, QStringLiteral("unplugged"));
}

void TestCliProvision::exitStatusSaysWhy_data()
{
    QTest::addColumn<QByteArray>("first"); // the serial of the reader before the planned one
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("why"); // the line under the summary; empty: none
    QTest::newRow("skipped by the plan") << QByteArray("77770009") << ExitDone << QString();
    QTest::newRow("skipped for its serial")
        << QByteArray("7777-009") << ExitNotAllDone
        << "Exit status 1: readers failed: 0; skipped for another reason than the plan: 1 (the "
           "log's notes say why).";
}

// A reader the plan leaves out is no failure; one skipped for any other
// reason is, and the line under the summary says which status and why.
void TestCliProvision::exitStatusSaysWhy()
{
    QFETCH(QByteArray, first);
    QFETCH(int, exitCode);
    QFETCH(QString, why);
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, first), Factory(1, "77770001")}, IdleUnplugMs, IdleUnplugGapMs));
    QFile plan(c.path(QStringLiteral("plan.csv")));
    QVERIFY(plan.open(QIODevice::WriteOnly));
    plan.write("serial,id\n77770001,21\n");
    plan.close();
    auto p = c.program();
    QVERIFY(p->start({"provision", "--plan", plan.fileName(), "--port", "COM1", "--count", "1",
                      "--log", c.logPath()}));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, exitCode);
    QVERIFY(c.sim.stop());
    const QStringList out = r.outLines();
    QCOMPARE(out.value(out.size() - 1), why.isEmpty() ? QStringLiteral("IDs given: 21") : why);
    QCOMPARE(c.log().value(0)["result"], QStringLiteral("skipped"));
}

void TestCliProvision::everyPortOfTheMap_data()
{
    QTest::addColumn<bool>("quiet");
    QTest::newRow("with hints") << false;
    QTest::newRow("--quiet") << true;
}

// --all-ports: a COM of the map that cannot be used (a link to a device that
// is not there, a URL that does not parse) is named at the start, on standard
// error with its reason (also with --quiet) and in its row of the summary.
void TestCliProvision::everyPortOfTheMap()
{
    QFETCH(bool, quiet);
    ProvisionCase c;
    QVERIFY(c.isValid());
    QVERIFY(c.startSim({Factory(1, "66660001")}));
    const QString portsDir = c.simCase.config.portsDir();
    QVERIFY(QFile::link(c.path(QStringLiteral("ttyUSB9")), portsDir + QStringLiteral("/COM5")));
    QVERIFY(QFile::link(QStringLiteral("rfc2217://127.0.0.1:1/"),
                        portsDir + QStringLiteral("/COM6")));

    auto p = c.program();
    QStringList args{"provision", "--all-ports", "--ids", "1-3",
                     "--count",   "1",           "--log", c.logPath()};
    if (quiet) args << QStringLiteral("--quiet");
    QVERIFY(p->start(args));
    const ProgramRun r = p->finish(RunMs);
    VERIFY_RUN(r, ExitDone);
    QVERIFY(c.sim.stop());
    QCOMPARE(c.sim.reader(0).value_or(SimReaderSeen()).id, 1);

    if (!quiet)
        QVERIFY2(r.err.contains(QLatin1String("Provisioning on COM1, COM5, COM6;")),
                 qPrintable(r.err));
    const QStringList out = r.outLines();
    for (const char* port : {"COM5", "COM6"}) {
        const QString name = QLatin1String(port);
        QVERIFY2(r.err.contains(QStringLiteral("nxr300: %1 cannot be used: ").arg(name)),
                 qPrintable(r.err));
        const QRegularExpression row(
            QStringLiteral("^%1 +0 +0 +0 +0  cannot be used: \\S").arg(name));
        QVERIFY2(!out.filter(row).isEmpty(), qPrintable(r.out));
    }
    // The port that ended with the run has no reason to give.
    QVERIFY2(!out.filter(QRegularExpression(QStringLiteral("^COM1 +1 +0 +0 +0$"))).isEmpty(),
             qPrintable(r.out));
}

void TestCliProvision::liveLinesOnATerminal_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("widenTo"); // 0: the width stays
    QTest::addColumn<bool>("reader"); // a reader on COM1 and --count 1; else Ctrl-C
    QTest::addColumn<QString>("ended");
    QTest::addColumn<QString>("lang");

    QTest::addColumn<bool>("noPort"); // the one port given has no link: nothing to wait for
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastRow"); // the screen's last row that is not blank

    const QString byCount = QStringLiteral("ended: the 1 readers --count asked for are done");
    const QString byCtrlC = QStringLiteral("ended: interrupted");
    const QString english = QStringLiteral("C.UTF-8");
    const QString oneId = QStringLiteral("IDs given: 1");
    QTest::newRow("--count, 80 columns")
        << 80 << 0 << true << byCount << english << false << ExitDone << oneId;
    QTest::newRow("--count, 30 columns")
        << 30 << 0 << true << QString() << english << false << ExitDone << oneId;
    QTest::newRow("Ctrl-C, 20 columns made 100")
        << 20 << 100 << false << byCtrlC << english << false << ExitInterrupted
        << "Exit status 130: the run was stopped (Ctrl-C).";
    QTest::newRow("--count, 30 columns, in Chinese")
        << 30 << 0 << true << QString::fromUtf8("已结束: 已完成") // cut at 29 columns
        << QStringLiteral("zh_CN.UTF-8") << false << ExitDone
        << QString::fromUtf8("已分配编号: 1");
    // The live lines end, and the summary says why nothing was done.
    QTest::newRow("no port usable, 80 columns")
        << 80 << 0 << false << "COM9    ended: cannot be used: no link" << english << true
        << ExitPortUnusable << "Exit status 3: no port could be used.";
}

// Standard output and error on a terminal, read as a terminal of that width
// shows them: no live line is ever left behind, a live line says why the run
// ended, and a terminal made wider gets whole lines.
void TestCliProvision::liveLinesOnATerminal()
{
    QFETCH(int, columns);
    QFETCH(int, widenTo);
    QFETCH(bool, reader);
    QFETCH(QString, ended);
    QFETCH(QString, lang);
    QFETCH(bool, noPort);
    QFETCH(int, exitCode);
    QFETCH(QString, lastRow);

    ProvisionCase c;
    QVERIFY(c.isValid());
    c.env.insert(QStringLiteral("LANG"), lang);
    QVERIFY(c.startSim({Factory(1, "55550001")}, 0, 0, {2}));
    PtyPair tty;
    QVERIFY(tty.isOpen());
    QVERIFY(SetColumns(tty.master(), columns));
    const int slave = ::open(QFile::encodeName(tty.slavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(slave >= 0);

    QProcess p;
    p.setProcessEnvironment(c.env);
    p.setWorkingDirectory(c.work.path());
    p.setChildProcessModifier([slave] {
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
    });
    // Without the reader only the empty COM2 is asked, until Ctrl-C.
    QStringList args{"provision", "--ids",      "1-2",       "--port",
                     noPort ? "COM9" : "COM2", "--log", c.logPath()};
    if (reader)
        args << QStringLiteral("--port") << QStringLiteral("COM1") << QStringLiteral("--count")
             << QStringLiteral("1");
    p.start(QStringLiteral(NXR300_PROGRAM), args);
    QVERIFY(p.waitForStarted(UsageMs));

    TerminalScreen screen(columns);
    QByteArray sinceWidened;
    QElapsedTimer clock;
    clock.start();
    bool widened = false;
    bool stopped = false;
    while (p.state() != QProcess::NotRunning && clock.elapsed() < RunMs) {
        const QByteArray bytes = tty.readSome(MainLoopMs);
        screen.feed(bytes);
        if (widened) sinceWidened += bytes;
        if (widenTo > 0 && !widened && screen.stream().contains("waiting for")) {
            QVERIFY(SetColumns(tty.master(), widenTo));
            screen.setColumns(widenTo);
            widened = true;
        }
        if (!reader && !stopped && sinceWidened.contains("COM2    waiting for a reader")) {
            ::kill(pid_t(p.processId()), SIGINT);
            stopped = true;
        }
        p.waitForFinished(0);
    }
    ProgramRun r;
    if (p.state() != QProcess::NotRunning) {
        r = FinishProgram(p, UsageMs);
    } else {
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.exitCode = p.exitCode();
    }
    screen.feed(tty.readFor(MainLoopMs));
    ::close(slave);
    LastRun = QStringLiteral("exit %1\nscreen:\n%2\nbytes:\n%3")
                  .arg(r.exitCode)
                  .arg(screen.rows().join(QLatin1Char('\n')),
                       QString::fromUtf8(screen.stream().toPercentEncoding(" /:,.-")));
    QVERIFY2(!r.crashed, qPrintable(LastRun));
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(screen.stream().endsWith('\n'), qPrintable(LastRun));
    QStringList rows = screen.rows();
    while (!rows.isEmpty() && rows.constLast().trimmed().isEmpty())
        rows.removeLast();
    // The screen sets a wide character's second column blank.
    QCOMPARE(rows.value(rows.size() - 1).remove(QLatin1Char(' ')),
             QString(lastRow).remove(QLatin1Char(' ')));
    if (widenTo > 0) QVERIFY2(stopped, "the wider lines never came");
    if (!ended.isEmpty()) QVERIFY2(screen.stream().contains(ended.toUtf8()), qPrintable(LastRun));
    QVERIFY2(!screen.stream().contains("--count asked") || reader, qPrintable(LastRun));

    // A live line is "COM1" and four blanks before its text (a summary row
    // has three or five and more before its numbers); the count line is the
    // last.
    static const QRegularExpression live(
        QString::fromUtf8("^COM[0-9] {4}\\S|^done: [0-9]+, |^已完成: [0-9]+ 台"));
    const QStringList left = screen.rows().filter(live);
    QVERIFY2(left.isEmpty(), qPrintable(LastRun));
    if (reader) {
        QVERIFY2(!screen.rows().filter(QStringLiteral("COM1: 55550001")).isEmpty(),
                 qPrintable(LastRun));
    }
}

void TestCliProvision::badArguments_data()
{
    // @plan: a plan file with the content; @log: a log; @no-stored-port: the
    // settings store no port
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("file"); // the plan's or the log's content
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("mentions");

    const QByteArray none;
    const QStringList port{"--port", "COM1"};
    QTest::newRow("neither --ids nor --plan") << port << none << ExitBadUsage << "--ids";
    QTest::newRow("ID 0") << QStringList{"--ids", "0-3"} + port << none << ExitBadUsage << "0-3";
    QTest::newRow("ID 100") << QStringList{"--ids", "90-100"} + port << none << ExitBadUsage
                            << "90-100";
    QTest::newRow("an ID twice") << QStringList{"--ids", "1-5,3"} + port << none << ExitBadUsage
                                 << "1-5,3";
    QTest::newRow("no range") << QStringList{"--ids", "a-b"} + port << none << ExitBadUsage
                              << "a-b";
    QTest::newRow("no plan file") << QStringList{"--plan", "@dir/missing.csv"} + port << none
                                  << ExitBadUsage << "missing.csv";
    QTest::newRow("a plan row without ID")
        << QStringList{"--plan", "@plan"} + port << QByteArray("11111111\n") << ExitBadUsage
        << "plan.csv:1";
    QTest::newRow("a serial planned twice")
        << QStringList{"--plan", "@plan"} + port << QByteArray("11111111,1\n11111111,2\n")
        << ExitBadUsage << "plan.csv:2";
    QTest::newRow("an ID planned twice")
        << QStringList{"--plan", "@plan"} + port << QByteArray("11111111,1\n22222222,1\n")
        << ExitBadUsage << "plan.csv:2";
    QTest::newRow("a plan's line that is none")
        << QStringList{"--plan", "@plan"} + port << QByteArray("11111111,1,\"1234,x,8,1\"\n")
        << ExitBadUsage << "plan.csv:1";
    QTest::newRow("--count 0") << QStringList{"--ids", "1-3", "--count", "0"} + port << none
                               << ExitBadUsage << "--count";
    QTest::newRow("--all-ports with --port") << QStringList{"--ids", "1-3", "--all-ports"} + port
                                             << none << ExitBadUsage << "--all-ports";
    QTest::newRow("a mode that is none")
        << QStringList{"--ids", "1-3", "--mode", "wiegand99"} + port << none << ExitBadUsage
        << "wiegand99";
    QTest::newRow("a line that is none")
        << QStringList{"--ids", "1-3", "--line", "1234,x,8,1"} + port << none << ExitBadUsage
        << "1234,x,8,1";
    QTest::newRow("a log that is no provisioning log")
        << QStringList{"--ids", "1-3", "--log", "@log"} + port << QByteArray("name,phone\nAnn,1\n")
        << ExitBadUsage << "other.csv";
    QTest::newRow("a port that is not there")
        << QStringList{"--ids", "1-3", "--port", "COM9"} << none << ExitPortUnusable << "COM9";
    // No port to work on: none in the folder is the machine's matter, none
    // named or stored the caller's.
    QTest::newRow("--all-ports, the ports folder empty")
        << QStringList{"--ids", "1-3", "--all-ports"} << none << ExitPortUnusable
        << "--all-ports found no COM port";
    QTest::newRow("no --port, none stored")
        << QStringList{"--ids", "1-3", "@no-stored-port"} << none << ExitBadUsage
        << "No port is known";
    // Through a raw TCP port the server's own line stays where it is.
    const QStringList socketPort{"--port", "socket://127.0.0.1:9"};
    QTest::newRow("socket:// with --line")
        << QStringList{"--ids", "1-3", "--line", "9600,n,8,1"} + socketPort << none << ExitBadUsage
        << "rfc2217://";
    QTest::newRow("socket:// with a plan's line")
        << QStringList{"--plan", "@plan"} + socketPort << QByteArray("11111111,1,\"9600,n,8,1\"\n")
        << ExitBadUsage << "--allow-socket-line";
    QTest::newRow("socket:// with --line allowed")
        << QStringList{"--allow-socket-line", "--ids", "1-3", "--line", "9600,n,8,1"} + socketPort
        << none << ExitPortUnusable << "socket://127.0.0.1:9";
    QTest::newRow("socket:// without a line") << QStringList{"--ids", "1-3"} + socketPort << none
                                              << ExitPortUnusable << "socket://127.0.0.1:9";
    const QByteArray logHead =
        "time,port,serial,version,found_id,found_mode,found_line,set_id,set_mode,set_line,result,"
        "note\n";
    const QByteArray logLine = "2026-12-16T10:02:41+01:00,COM1,%1,V1.05,01,wiegand26,"
                               "\"19200,e,8,1\",07,wiegand26,\"9600,n,8,1\",done,\n";
    QTest::newRow("a log with one ID given to two serials")
        << QStringList{"--ids", "1-3", "--log", "@log"} + port
        << logHead + QByteArray(logLine).replace("%1", "11111111") +
               QByteArray(logLine).replace("%1", "22222222")
        << ExitBadUsage << "ID 07 is given to serial \"22222222\" here and to serial \"11111111\"";
}

// Arguments the command refuses before it touches a port, and a port it
// cannot use.
void TestCliProvision::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, mentions);

    ProvisionCase c;
    QVERIFY(c.isValid());
    const QString plan = c.path(QStringLiteral("plan.csv"));
    const QString other = c.path(QStringLiteral("other.csv"));
    QStringList full{QStringLiteral("provision")};
    bool ownLog = false;
    for (QString a : args) {
        if (a == QLatin1String("@no-stored-port")) {
            QVERIFY(c.storeNoPort());
            continue;
        }
        if (a == QLatin1String("@plan") || a == QLatin1String("@log")) {
            const QString path = a == QLatin1String("@plan") ? plan : other;
            ownLog = ownLog || a == QLatin1String("@log");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
            a = path;
        }
        a.replace(QLatin1String("@dir"), c.work.path());
        full << a;
    }
    if (!ownLog) full << QStringLiteral("--log") << c.logPath();
    auto p = c.program();
    QVERIFY(p->start(full));
    const ProgramRun r = p->finish(UsageMs);
    VERIFY_RUN(r, exitCode);
    QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
    if (exitCode == ExitBadUsage) QCOMPARE(r.out, QString());
    if (exitCode == ExitBadUsage || exitCode == ExitPortUnusable)
        QVERIFY2(!QFileInfo::exists(c.logPath()), "a run that used no port leaves no log");
    if (ownLog) {
        QFile f(other);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), file); // not a line added to it
    }
}

// Every key an event carried in the runs above is listed in the manual.
void TestCliProvision::jsonKeysInTheManual()
{
    QString problem;
    const QSet<QString> manual = ManualKeys(&problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (KeysSeen.isEmpty()) QSKIP("no run before this one printed JSON");
    QStringList missing;
    for (const QString& key : std::as_const(KeysSeen)) {
        if (!manual.contains(key)) missing << key;
    }
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(TestCliProvision)
#include "tst_cli_provision.moc"
