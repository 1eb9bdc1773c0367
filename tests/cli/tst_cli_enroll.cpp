// "nxr300 enroll" and "nxr300 report" run as programs: enroll against the
// simulated reader on a real pty, its cards held in the order the simulator
// presents them; report against provisioning logs written for the test.
// What a run wrote is read back from its files, never from its own words.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "ManualKeys.h"
#include "ProgramRun.h"
#include "SimReaderCase.h"

namespace
{

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitBadUsage = 2;

// RunMs is the limit passed for a started program to finish. FramesWaitMs bounds the wait for the
// simulator to receive the polls that come before the stop signal.
constexpr int RunMs = 30000;
constexpr int FramesWaitMs = 20000;
constexpr int FactoryLine = 5;
// Polls before the stop: the cards held, and some empty polls after them.
constexpr int PollsAfterCards = 3;

// Tests put this in front of their own lines to make a valid cards file, and the help is checked
// against it, so a changed column has to be changed here too.
const QByteArray Header = "number,time,hex,decimal,wiegand26_facility,wiegand26_card\n";
// The facility is the third byte from the right, BC = 188, and the card number the last two, 614E
// = 24910. The decimal column is the whole value.
const QByteArray CardA = "00BC614E"; // 12345678: facility 188, card 24910
const QByteArray CardB = "0000ABCD"; // 43981: facility 0, card 43981
const QByteArray CardC = "01FFFFFF"; // the low 24 bits only: facility 255, card 65535

const QByteArray LogHeader = "time,port,serial,version,found_id,found_mode,found_line,set_id,"
                             "set_mode,set_line,result,note\n";

// number, hex, decimal, facility, card of each line after the header.
QList<QStringList> CardRows(const QString& path)
{
    QFile f(path);
    QList<QStringList> rows;
    // A file that cannot be opened gives no rows, so the caller's comparison fails instead of the
    // helper.
    if (!f.open(QIODevice::ReadOnly)) return rows;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty()) continue;
        const QStringList fields = QString::fromLatin1(lines.at(i)).split(QLatin1Char(','));
        // Field 1, the time, is left out because it changes from run to run. value() gives an
        // empty string for a field that a short line lacks, where at() would be out of range.
        rows << QStringList{fields.value(0), fields.value(2), fields.value(3), fields.value(4),
                            fields.value(5)};
    }
    return rows;
}

} // namespace

// QTest calls init() before and cleanup() after each test, and for each row of those with data, so
// no file, setting or reader is carried over. The programs run with the work directory as their
// current one, which is why arguments such as cards.csv name the files that path() finds.
class TestCliEnroll : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void eachCardOnce_data();
    void eachCardOnce();
    void summaryCounts_data();
    void summaryCounts();
    void secondRunGoesOn();
    void readerGoesAway();
    void damagedFileRefused_data();
    void damagedFileRefused();
    void tornLastLineCutOff();
    void enrollJsonAsTheManualSays();
    void helpNamesTheFileColumns();
    void reportFromLogs();
    void reportRefuses_data();
    void reportRefuses();

  private:
    // enroll with the reader holding these cards in turn; stopped with
    // Ctrl-C once they and a few empty polls have been read.
    ProgramRun enroll(const QList<QByteArray>& cards, const QStringList& args,
                      const QList<SimFault>& faults = {});
    ProgramRun report(const QStringList& args);
    QString path(const QString& name) const { return work->filePath(name); }
    bool write(const QString& name, const QByteArray& bytes);

    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<SimReaderCase> simCase;
    QProcessEnvironment env;
};

void TestCliEnroll::init()
{
    work = std::make_unique<QTemporaryDir>();
    simCase = std::make_unique<SimReaderCase>();
    QVERIFY(simCase->storeSettings(1, FactoryLine, QStringLiteral("19200,e,8,1")));
    env = QProcessEnvironment::systemEnvironment();
    // The program then uses the simulator case's configuration and not that of the user who runs
    // the tests. A test that replaces simCase has to set this again.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), simCase->config.path());
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they must go for the LANG set
    // below to count; the tests compare English words. QT_LOGGING_RULES could change what Qt logs
    // to standard error.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "QT_LOGGING_RULES"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
}

void TestCliEnroll::cleanup()
{
    simCase.reset();
    work.reset();
}

bool TestCliEnroll::write(const QString& name, const QByteArray& bytes)
{
    QFile f(path(name));
    // A short write counts as failure. The file is closed when f goes out of scope, so the bytes
    // are on disk before a program is started on them.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

ProgramRun TestCliEnroll::enroll(const QList<QByteArray>& cards, const QStringList& args,
                                 const QList<SimFault>& faults)
{
    SimOptions o;
    o.portsDir = simCase->config.makePortsDir();
    o.cards = cards;
    o.faults = faults;
    // QVERIFY cannot be used in a function that returns a value, so a failed start or wait gives a
    // default ProgramRun and the calling test judges it.
    if (!simCase->startReader(o)) return ProgramRun();
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work->path());
    p.start(QStringLiteral(NXR300_PROGRAM), QStringList{QStringLiteral("enroll")} + args);
    if (!p.waitForStarted()) return ProgramRun();
    // With a fault given there is neither a wait for polls nor a signal: the program must end by
    // itself, because the reader is lost or its file is refused.
    if (faults.isEmpty()) {
        // Each card is one poll's; the empty polls after them show it all read.
        if (!simCase->reader().waitForReceived(int(cards.size()) + PollsAfterCards, FramesWaitMs))
            return ProgramRun();
        ::kill(pid_t(p.processId()), SIGINT);
    }
    return FinishProgram(p, RunMs);
}

// No reader is started and no signal sent, as report works from files and ends by itself.
ProgramRun TestCliEnroll::report(const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work->path());
    p.start(QStringLiteral(NXR300_PROGRAM), QStringList{QStringLiteral("report")} + args);
    if (!p.waitForStarted()) return ProgramRun();
    return FinishProgram(p, RunMs);
}

// A card read on polls in a row is one holding; one held again later is
// already enrolled (or, with --repeat, listed again); the 26-bit view is of
// the low 24 bits.
void TestCliEnroll::eachCardOnce_data()
{
    QTest::addColumn<QList<QByteArray>>("held");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<int>("again");
    const QStringList a1{"1", CardA, "12345678", "188", "24910"};
    const QStringList b2{"2", CardB, "43981", "0", "43981"};
    // Of the four polls, the second A continues the first holding and is counted nowhere. The A
    // after B is a new holding of an enrolled card: no row, but again becomes 1.
    QTest::newRow("left on, then held again") << QList<QByteArray>{CardA, CardA, CardB, CardA}
                                              << QStringList() << QList<QStringList>{a1, b2} << 1;
    // The same cards with --repeat: the later A gets a row of its own with the next number, 3, and
    // is then not counted as held again.
    QTest::newRow("--repeat") << QList<QByteArray>{CardA, CardA, CardB, CardA}
                              << QStringList{"--repeat"}
                              << QList<QStringList>{a1,
                                                    b2,
                                                    {"3", CardA, "12345678", "188", "24910"}}
                              << 0;
    // The decimal 33554431 keeps the high 01 byte, while facility and card come from FFFFFF and so
    // reach their largest values, 255 and 65535.
    QTest::newRow("high bits outside the 26-bit view")
        << QList<QByteArray>{CardC} << QStringList()
        << QList<QStringList>{{"1", CardC, "33554431", "255", "65535"}} << 0;
}

void TestCliEnroll::eachCardOnce()
{
    QFETCH(QList<QByteArray>, held);
    QFETCH(QStringList, args);
    QFETCH(QList<QStringList>, rows);
    QFETCH(int, again);
    const ProgramRun r = enroll(held, args + QStringList{"--out", "cards.csv", "--json"});
    QVERIFY2(!r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, ExitDone);
    QCOMPARE(CardRows(path(QStringLiteral("cards.csv"))), rows);
    const QJsonObject end = JsonLines(r.out).last();
    QCOMPARE(end.value(QStringLiteral("event")).toString(), QStringLiteral("end"));
    QCOMPARE(end.value(QStringLiteral("end")).toString(), QStringLiteral("interrupted"));
    // With --repeat the card listed a second time counts as new as well, so this number equals the
    // rows written in each case.
    QCOMPARE(end.value(QStringLiteral("newCards")).toInt(), int(rows.size()));
    QCOMPARE(end.value(QStringLiteral("again")).toInt(), again);
}

void TestCliEnroll::summaryCounts_data()
{
    QTest::addColumn<QByteArray>("before"); // the file's lines after the header
    QTest::addColumn<QList<QByteArray>>("held");
    QTest::addColumn<QString>("resumed"); // standard error; empty: a new file
    QTest::addColumn<QString>("summary");
    // This is a line as an earlier run would leave it, with card A under number 1.
    const QByteArray one = "1,2027-01-04T09:00:00.000+00:00,00BC614E,12345678,188,24910\n";
    QTest::newRow("one card") << QByteArray() << QList<QByteArray>{CardB} << QString()
                              << "1 new card, 0 held again; 1 card in ";
    QTest::newRow("two cards, one again")
        << QByteArray() << QList<QByteArray>{CardA, CardB, CardA} << QString()
        << "2 new cards, 1 held again; 2 cards in ";
    // The last count is of the whole file: one card from before and one from this run make 2,
    // although the run itself added 1.
    QTest::newRow("a file of one card goes on")
        << one << QList<QByteArray>{CardB} << "cards.csv holds 1 card already; numbering goes on at 2"
        << "1 new card, 0 held again; 2 cards in ";
}

// The summary and the resumed file's note count in English's singular and
// plural forms.
void TestCliEnroll::summaryCounts()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, held);
    QFETCH(QString, resumed);
    QFETCH(QString, summary);
    // An empty column means that no file exists when the run starts. Otherwise the header is added
    // here, as a file without it would be refused.
    if (!before.isEmpty()) QVERIFY(write(QStringLiteral("cards.csv"), Header + before));
    const ProgramRun r = enroll(held, {"--out", "cards.csv"});
    QCOMPARE(r.exitCode, ExitDone);
    if (!resumed.isEmpty()) QVERIFY2(r.err.contains(resumed), qPrintable(r.err));
    QVERIFY2(r.out.contains(summary), qPrintable(r.out));
}

void TestCliEnroll::secondRunGoesOn()
{
    QVERIFY(write(QStringLiteral("cards.csv"),
                  Header + "1,2027-01-04T09:00:00.000+00:00,00BC614E,12345678,188,24910\n"
                           "2,2027-01-04T09:00:01.000+00:00,0000ABCD,43981,0,43981\n"));
    // B already stands in the file as number 2 and must not be added again, even though this run
    // has not seen it before. C is new and gets number 3.
    const ProgramRun r = enroll({CardB, CardC}, {"--out", "cards.csv", "--json"});
    QCOMPARE(r.exitCode, ExitDone);
    QVERIFY2(
        r.err.contains(QLatin1String("cards.csv holds 2 cards already; numbering goes on at 3")),
        qPrintable(r.err));
    const QList<QStringList> rows = CardRows(path(QStringLiteral("cards.csv")));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.last(), (QStringList{"3", CardC, "33554431", "255", "65535"}));
    // B is held first, so its event is the first JSON line. The note about going on with the file
    // goes to standard error and leaves the JSON output clean for parsing.
    const QJsonObject againLine = JsonLines(r.out).first();
    QCOMPARE(againLine.value(QStringLiteral("event")).toString(), QStringLiteral("again"));
    QCOMPARE(againLine.value(QStringLiteral("firstNumber")).toInt(), 2);
}

// The reader unplugged after its cards: told as read-cards tells it, exit 1,
// and the cards read are in the file.
void TestCliEnroll::readerGoesAway()
{
    // Because a fault is passed, enroll() sends no signal. The exit code and the end told below
    // therefore come from the loss of the reader.
    const ProgramRun r = enroll({CardA, CardB}, {"--out", "cards.csv", "--json"},
                                {Fault("unplug", QByteArray(), -1, 4)});
    QCOMPARE(r.exitCode, ExitFailed);
    QCOMPARE(JsonLines(r.out).last().value(QStringLiteral("end")).toString(),
             QStringLiteral("reader-lost"));
    // Both cards must be in the file although the run ended in failure, so rows may not be held
    // back until an orderly end.
    QCOMPARE(CardRows(path(QStringLiteral("cards.csv"))).size(), 2);
}

void TestCliEnroll::damagedFileRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("told");
    QTest::newRow("another file") << QByteArray("serial,id\nSV000001,5\n")
                                  << "cards.csv:1: not a cards file";
    QTest::newRow("bad card") << QByteArray(Header + "1,t,00BC614E,1,2,3\n2,t,XYZ,1,2,3\n")
                              << "cards.csv:3: bad card \"XYZ\"";
    QTest::newRow("bad number") << QByteArray(Header + "one,t,00BC614E,1,2,3\n")
                                << "cards.csv:2: bad number \"one\"";
}

// Refused before the port opens, and left as it was.
void TestCliEnroll::damagedFileRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, told);
    QVERIFY(write(QStringLiteral("cards.csv"), file));
    // A refused run never polls, so waiting for polls would only time out; passing a fault makes
    // enroll() skip that wait.
    const ProgramRun r = enroll({}, {"--out", "cards.csv"}, {Fault("no-answer", "A00F")});
    QCOMPARE(r.exitCode, ExitBadUsage);
    QVERIFY2(r.err.contains(told), qPrintable(r.err));
    QFile f(path(QStringLiteral("cards.csv")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file);
    // An empty command list shows that the file was checked before anything was sent to the
    // reader.
    QVERIFY(simCase->commands().isEmpty());
}

void TestCliEnroll::tornLastLineCutOff()
{
    // The last line has no newline and breaks off inside the time, as when a write is cut short.
    // Unlike the damaged files above it does not stop the run.
    QVERIFY(
        write(QStringLiteral("cards.csv"),
              Header + "1,2027-01-04T09:00:00.000+00:00,00BC614E,12345678,188,24910\n2,2027-01"));
    const ProgramRun r = enroll({CardB}, {"--out", "cards.csv"});
    QCOMPARE(r.exitCode, ExitDone);
    QVERIFY2(r.err.contains(QLatin1String("is left out: 2,2027-01")), qPrintable(r.err));
    const QList<QStringList> rows = CardRows(path(QStringLiteral("cards.csv")));
    QCOMPARE(rows.size(), 2);
    // The torn line's number 2 is free again and goes to the new card, so the numbering has no gap
    // and no double.
    QCOMPARE(rows.last().first(), QStringLiteral("2"));
    QCOMPARE(rows.last().at(1), QString::fromLatin1(CardB));
}

void TestCliEnroll::enrollJsonAsTheManualSays()
{
    // The keys of both runs are gathered here, since a run stopped by the user and one that loses
    // its reader need not report the same ones. Holding A twice in the first run brings in the
    // event for a card held again.
    QSet<QString> seen;
    ProgramRun r = enroll({CardA, CardB, CardA}, {"--out", "a.csv", "--json"});
    QCOMPARE(r.exitCode, ExitDone);
    for (const QJsonObject& o : JsonLines(r.out))
        NoteKeys(o, QString(), seen);
    // The second run gets a fresh reader and configuration, so settings and environment have to be
    // set up again as in init(). The file is a new one too, which makes card A count as new.
    simCase = std::make_unique<SimReaderCase>();
    QVERIFY(simCase->storeSettings(1, FactoryLine, QStringLiteral("19200,e,8,1")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), simCase->config.path());
    r = enroll({CardA}, {"--out", "b.csv", "--json"}, {Fault("unplug", QByteArray(), -1, 3)});
    QCOMPARE(r.exitCode, ExitFailed);
    for (const QJsonObject& o : JsonLines(r.out))
        NoteKeys(o, QString(), seen);
    const QSet<QString> manual =
        ManualKeys(QStringLiteral(NXR300_MANUAL_SOURCE), QStringLiteral("enroll"));
    // The sets must be equal, so the test fails for a key the manual leaves out as well as for one
    // it names that neither run produced.
    QVERIFY2(manual == seen, qPrintable(DescribeKeys(manual, seen)));
}

// The help names the columns the file gets, as an import is set up from it
// (the help's lines may break after any comma).
void TestCliEnroll::helpNamesTheFileColumns()
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(NXR300_PROGRAM), {QStringLiteral("enroll"), QStringLiteral("--help")});
    QVERIFY(p.waitForStarted());
    const ProgramRun r = FinishProgram(p, RunMs);
    QCOMPARE(r.exitCode, ExitDone);
    QString help = r.out;
    // Removing the white space joins a column list that was broken over several lines. Header is
    // trimmed to match, as its newline would be gone from the help.
    help.remove(QRegularExpression(QStringLiteral("\\s+")));
    QVERIFY2(help.contains(QString::fromLatin1(Header.trimmed())), qPrintable(r.out));
}

// Each reader once with its last record, the failures of every log, the
// totals; exit 1 while a reader's last record failed.
void TestCliEnroll::reportFromLogs()
{
    // SV000001 is done and SV000002 fails on Monday. On Tuesday SV000002 is done and SV000003 is
    // lost, which leaves one reader whose last record is bad and so exit code 1.
    QVERIFY(write(QStringLiteral("monday.csv"),
                  LogHeader + "2027-01-04T09:00:00+01:00,COM1,SV000001,03.20-01,01,wiegand26,"
                              "\"19200,e,8,1\",05,wiegand26,\"9600,n,8,1\",done,\n"
                              "2027-01-04T09:05:00+01:00,COM2,SV000002,03.20-01,01,wiegand26,"
                              "\"19200,e,8,1\",06,,,failed-at-id,no answer\n"));
    QVERIFY(write(QStringLiteral("tuesday.csv"),
                  LogHeader + "2027-01-05T10:00:00+01:00,COM1,SV000002,03.20-01,01,wiegand26,"
                              "\"19200,e,8,1\",06,rs485-32,,done,\n"
                              "2027-01-05T10:05:00+01:00,COM1,SV000003,03.20-01,01,wiegand26,"
                              "\"19200,e,8,1\",07,,,lost-at-verify,unplugged\n"));
    const ProgramRun r = report(
        {"--log", "monday.csv", "--log", "tuesday.csv", "--csv", "r.csv", "--html", "r.html"});
    QCOMPARE(r.exitCode, ExitFailed);
    QFile csv(path(QStringLiteral("r.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{
                        "serial,id,mode,line,time,port,result,note",
                        "SV000001,05,wiegand26,\"9600,n,8,1\",2027-01-04T09:00:00+01:00,COM1,done,",
                        "SV000002,06,rs485-32,\"19200,e,8,1\",2027-01-05T10:00:00+01:00,COM1,done,",
                        "SV000003,07,wiegand26,\"19200,e,8,1\",2027-01-05T10:05:00+01:00,COM1,lost-"
                        "at-verify,unplugged"}));
    QFile html(path(QStringLiteral("r.html")));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    QVERIFY(page.contains(QLatin1String("Commissioning report")));
    QVERIFY(page.contains(QLatin1String("monday.csv, tuesday.csv")));
    // Monday's failure stays in the report although the same reader was done on Tuesday. The CSV
    // above has its last record alone.
    QVERIFY(page.contains(QLatin1String("SV000002: failed (id) (no answer)")));
    QVERIFY(page.contains(QStringLiteral("class=\"status bad\">\u2716 lost (verify)</td>")));
    QVERIFY(r.outLines().last().contains(QLatin1String("SV000003: lost (verify) (unplugged)")));

    const ProgramRun json = report({"--log", "monday.csv", "--log", "tuesday.csv", "--json"});
    QSet<QString> seen;
    // value(0) gives an empty object if there was no output, so that case shows up as differing
    // keys and not as an access out of range.
    NoteKeys(JsonLines(json.out).value(0), QString(), seen);
    const QSet<QString> manual =
        ManualKeys(QStringLiteral(NXR300_MANUAL_SOURCE), QStringLiteral("report"));
    QVERIFY2(manual == seen, qPrintable(DescribeKeys(manual, seen)));
    // The logs are given in the opposite order, so the records that are older by their time come
    // last on the command line.
    const ProgramRun monday = report({"--log", "tuesday.csv", "--log", "monday.csv", "--json"});
    QCOMPARE(JsonLines(monday.out).value(0).value(QStringLiteral("failed")).toInt(), 1);
}

void TestCliEnroll::reportRefuses_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("told");
    // One sound record that sets ID 05. Several rows use it so that the refusal comes from the
    // arguments or from the line added to it, not from the log.
    const QByteArray good =
        LogHeader + "2027-01-04T09:00:00+01:00,COM1,SV000001,03.20-01,01,wiegand26,,05,,,done,\n";
    QTest::newRow("no log") << good << QStringList()
                            << "report needs one or more provisioning logs";
    QTest::newRow("not a log") << QByteArray("serial,id\n") << QStringList{"--log", "log.csv"}
                               << "log.csv:1: not a provisioning log";
    QTest::newRow("a port") << good << QStringList{"--log", "log.csv", "--port", "COM1"}
                            << "--port";
    // Both records are done, yet two serials share ID 05. Such a log is refused as a whole instead
    // of being reported with the conflict in it.
    QTest::newRow("ID given twice")
        << QByteArray(good +
                      "2027-01-04T09:01:00+01:00,COM1,SV000002,03.20-01,01,wiegand26,,05,,,done,\n")
        << QStringList{"--log", "log.csv"} << "ID 05 is given to serial";
    // Writing the HTML would overwrite the log it is made from, so the clash of names has to be
    // found before an output is opened.
    QTest::newRow("html same as log")
        << good << QStringList{"--log", "log.csv", "--html", "log.csv"}
        << "--log and --html name the same file";
}

void TestCliEnroll::reportRefuses()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, args);
    QFETCH(QString, told);
    QVERIFY(write(QStringLiteral("log.csv"), log));
    const ProgramRun r = report(args);
    QCOMPARE(r.exitCode, ExitBadUsage);
    QVERIFY2(r.err.contains(told), qPrintable(r.err));
    QFile f(path(QStringLiteral("log.csv")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The log must be byte for byte what was written, whatever the reason for the refusal.
    QCOMPARE(f.readAll(), log);
}

// The test needs no display, as this main creates no GUI application. The .moc file has to be
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliEnroll)
#include "tst_cli_enroll.moc"
