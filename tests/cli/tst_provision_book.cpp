// What a provisioning run knows of readers, in-process on real files: the log
// lines and the log file (torn lines, foreign files, several writers), the
// plan, the --ids ranges and which serial gets which ID.
#include "CliValues.h"
#include "ProvisionBook.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Checks the provisioning log, the plan reader, the ID range text and the book of IDs by feeding
// them records, bytes and serials and comparing what comes back. Table-driven tests take their
// rows from a slot of the same name ending in _data. The file tests write real files into one
// temporary folder and read them back both through the tested classes and as raw bytes. Records
// and plans are turned into text before they are compared, so a failure shows the differing field.
// Tests with threads gather results in the threads and compare them after the threads have been
// joined.
Q_DECLARE_METATYPE(ProvisionRecord)

namespace
{

// An offset from UTC in seconds; in the expected log lines it shows as "+01:00".
constexpr int OneHourEast = 3600;

// IDs by their values, as --ids gives them.
QList<reader::ReaderId> Ids(const QList<int>& values)
{
    // Keeps the order of the values, which matters for pools: a book hands out a pool of 5, 3, 9
    // in that order, not sorted.
    QList<reader::ReaderId> ids;
    for (const int value : values)
        ids << reader::ReaderId::ofValue(value);
    return ids;
}

// An ID's value, -1 for none.
int IdOf(const std::optional<reader::ReaderId>& id)
{
    // IDs here run from 1 to 99, so -1 cannot be mistaken for one, and a missing ID fails a
    // comparison instead of reading an empty optional.
    return id ? id->value() : -1;
}

QList<int> Values(const QList<reader::ReaderId>& ids)
{
    // The result keeps the list's order, so comparisons made through it check the order as well as
    // the IDs.
    QList<int> values;
    for (const reader::ReaderId& id : ids)
        values << id.value();
    return values;
}

QDateTime SampleTime()
{
    // The offset is fixed rather than taken from the machine's time zone, so the text is
    // "2026-12-16T19:45:02+01:00" wherever the tests run.
    return QDateTime(QDate(2026, 12, 16), QTime(19, 45, 2), Qt::OffsetFromUTC, OneHourEast);
}

ProvisionSettings Settings(int id, reader::OutputMode mode, int lineIndex)
{
    // An id or lineIndex of -1 stands for a value that is not known; the log then leaves that
    // field empty.
    ProvisionSettings s;
    s.id = id;
    s.mode = mode;
    s.lineIndex = lineIndex;
    return s;
}

// These two modes are the ones the log writes by name, as wiegand26 and rs485-32; the expected
// lines below rely on both names.
constexpr reader::OutputMode Wiegand26{0, 0, 1};
constexpr reader::OutputMode Rs485_32{1, 0, 1};
// Line settings are indexes into a list of twelve, 0-11, with n before e at each speed: 4800 has 0
// and 1, 9600 has 2 and 3, 19200 has 4 and 5.
constexpr int Line9600 = 2;  // "9600,n,8,1"
constexpr int Line19200 = 5; // "19200,e,8,1"

// Found and set settings differ in mode and line, so a formatter or parser that swaps the two
// groups of columns is caught. Tests vary the serial, the set ID (-1 for none) and the result;
// what else they need they change on the returned copy.
ProvisionRecord Record(const QByteArray& serial, int setId, const QString& result)
{
    ProvisionRecord r;
    r.time = SampleTime();
    r.port = QStringLiteral("COM3");
    r.serial = serial;
    r.version = "V1.05";
    r.found = Settings(1, Wiegand26, Line19200);
    r.set = Settings(setId, Rs485_32, Line9600);
    // A word the log does not know leaves the result without one.
    r.result = ProvisionResult::fromText(result).value_or(ProvisionResult());
    return r;
}

QString Digits(const ProvisionSettings& s)
{
    // Chaining arg() works here because the values are numbers: none can bring in a % marker that
    // a later arg() would fill.
    return QStringLiteral("id=%1 mode=%2%3%4 line=%5")
        .arg(s.id)
        .arg(s.mode.mode)
        .arg(s.mode.wiegand)
        .arg(s.mode.rs485)
        .arg(s.lineIndex);
}

// Every field, so that one comparison shows what differs.
QString Described(const ProvisionRecord& r)
{
    // Serial and version are shown as hex because they may hold control bytes, quotes or line
    // ends. The offset stands beside the seconds because two QDateTime values at one instant
    // compare equal whatever their offsets. The seven strings go into a single arg() call, which
    // fills them in one pass, so a "%1" inside a port or note stays as it is.
    return QStringLiteral("%1 offset=%2 port=[%3] serial=[%4] version=[%5] found(%6) set(%7) "
                          "result=%8 note=[%9]")
        .arg(r.time.toSecsSinceEpoch())
        .arg(r.time.offsetFromUtc())
        .arg(r.port, QString::fromLatin1(r.serial.toHex()), QString::fromLatin1(r.version.toHex()),
             Digits(r.found), Digits(r.set), r.result.text(), r.note);
}

QByteArray Contents(const QString& path)
{
    // A file that cannot be opened gives a marker text instead of an empty array, so it is not
    // taken for an empty file and the caller's comparison shows what happened.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("(unreadable)");
    return f.readAll();
}

void Write(const QString& path, const QByteArray& bytes)
{
    // Truncating lets the rows of one test reuse a file name without leftovers of a longer earlier
    // row. QVERIFY and QCOMPARE return from this helper alone: on a failure the test is marked
    // failed, but its caller goes on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A line as a log holds it, with any word in its result column: one the log
// does not know too, as a hand may write it.
// The bytes of a spreadsheet's "Unicode text": UTF-16 with its byte-order mark.
QByteArray Utf16(const char* text, bool bigEndian)
{
    // WriteBom puts the two mark bytes in front of the text. Plan rows build on that: mid(2) takes
    // the mark off again, and chopped(1) leaves half of the last code unit.
    QStringEncoder encoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                           QStringConverter::Flag::WriteBom);
    return encoder(QString::fromUtf8(text));
}

QByteArray SampleLine(const QByteArray& serial, const char* result = "done")
{
    // Formatted with a known result first and exchanged afterwards, because Record() drops a word
    // that ProvisionResult does not know and the line would then hold no word at all. The set ID
    // is 7 for each sample, so samples with different serials clash over one ID; the refusal rows
    // use this.
    QByteArray line = FormatLogLine(Record(serial, 7, QStringLiteral("done")));
    const QByteArray resultField = QByteArrayLiteral(",done,");
    // Searched from the end, since a serial earlier in the line could hold the same text. The note
    // is empty, so the line ends in ",done,\n", and the second comma found here is the one before
    // the note.
    const qsizetype at = line.lastIndexOf(resultField);
    return line.replace(at, resultField.size(), ',' + QByteArray(result) + ',');
}

// Writes each entry as serial:id:line index:mode digits. What the plan leaves out is -1, so a bare
// "AB123456,7" reads "AB123456:7:-1:-1-1-1", and one with 9600,n,8,1 and rs485-32 ends in
// ":2:101".
QString PlanText(const QList<PlanEntry>& plan)
{
    QStringList rows;
    for (const PlanEntry& e : plan)
        rows << QStringLiteral("%1:%2:%3:%4%5%6")
                    .arg(QString::fromLatin1(e.serial))
                    .arg(e.id.value())
                    .arg(e.lineIndex)
                    .arg(e.mode.mode)
                    .arg(e.mode.wiegand)
                    .arg(e.mode.rs485);
    return rows.join(QLatin1Char(' '));
}

// Runs body(i) on count threads that start together. The standard
// library's threads and locks, which ThreadSanitizer sees (make test-tsan).
void RunTogether(int count, const std::function<void(int)>& body)
{
    // The threads use these locals by reference, which holds because the function joins them
    // before it returns. The lock guards both waiting and go.
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;
    bool go = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        // The index is captured by value: the loop goes on changing i while threads that have
        // already started still need their own number.
        threads.emplace_back([&, i] {
            {
                // The guard lives in its own block so that the lock is released before body(i)
                // runs; held any longer, it would make the bodies run one after another and no
                // race could show.
                std::unique_lock<std::mutex> guard(lock);
                ++waiting;
                changed.notify_all();
                // One condition variable serves both directions, so a thread also wakes when
                // another one arrives. The predicate sends it back to sleep until go is set, and
                // covers spurious wakeups too.
                changed.wait(guard, [&] { return go; });
            }
            body(i);
        });
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        // Waits until the last thread has reported in. With count 4, go is set when waiting is 4,
        // so no body starts while a thread is still being created.
        changed.wait(guard, [&] { return waiting == count; });
        go = true;
    }
    changed.notify_all();
    for (std::thread& t : threads)
        t.join();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot ending in
// _data first, to fill the table for the test of the same name. Tests share nothing but the
// temporary folder and keep apart by using different file names in it; a new test needs a name of
// its own.
class TestProvisionBook : public QObject
{
    Q_OBJECT

  private slots:
    void logLine_data();
    void logLine();
    void everyResult_data();
    void everyResult();
    void localTime();
    void badLogLine_data();
    void badLogLine();

    void newLog();
    void reopen();
    void tornLastLine();
    void tornHeader();
    void refused_data();
    void refused();
    void notOpened_data();
    void notOpened();
    void unreadableNotWritten_data();
    void unreadableNotWritten();
    void appendCutShortTakenBack();
    void secondRunOnOneLog();
    void appendFromThreads();

    void plan_data();
    void plan();
    void planNotRead();
    void idRanges_data();
    void idRanges();

    void poolOrder();
    void logBindings();
    void planReserved();
    void idTakenAndNotInPlan();
    void doneWith();
    void threadsNeverShare();

  private:
    // Lives as long as the test object and is deleted with its contents when that goes. A name
    // used by several rows of a test still holds what the previous row left.
    QTemporaryDir dir;
    // Gives the path alone and creates nothing, so a test may use it for a file that must not
    // exist yet.
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// ---- Log lines

void TestProvisionBook::logLine_data()
{
    QTest::addColumn<ProvisionRecord>("record");
    // An empty line means that the exact text is not compared and the row checks just the way
    // there and back.
    QTest::addColumn<QByteArray>("line");
    // Kept apart from the record because a note may change when written: its line ends become
    // blanks.
    QTest::addColumn<QString>("note"); // the note read back

    // The base of the rows below, which copy it and change the fields they are about. Its line
    // settings hold commas and are therefore quoted; its IDs are written with two digits.
    ProvisionRecord plain = Record("AB123456", 7, QStringLiteral("done"));
    QTest::newRow("done, line settings quoted")
        << plain
        << QByteArray("2026-12-16T19:45:02+01:00,COM3,AB123456,V1.05,01,wiegand26,"
                      "\"19200,e,8,1\",07,rs485-32,\"9600,n,8,1\",done,\n")
        << QString();

    // Nothing but the time and the result is set, so the other fields come out empty. The line
    // still has its 12 fields: time, nine empty ones, result and an empty note.
    ProvisionRecord empty;
    empty.time = SampleTime();
    empty.result = ProvisionResult::failedAt(ProvisionStep::Read);
    QTest::newRow("nothing known")
        << empty << QByteArray("2026-12-16T19:45:02+01:00,,,,,,,,,,failed-at-read,\n") << QString();

    // A spreadsheet would take a field that starts with =, +, - or @ for a formula. The writer
    // puts an apostrophe in front of it and the parser takes it off again, so the record reads
    // back unchanged.
    ProvisionRecord formula = plain;
    formula.port = QStringLiteral("+COM3");
    formula.serial = "=1+2345A";
    formula.version = "@SUM(A1)";
    formula.note = QStringLiteral("-2+3");
    // The step given here does not appear in the log, which writes just "skipped"; the comparison
    // uses the result's text, so the step does not matter.
    formula.result = {ProvisionResult::Kind::Skipped, ProvisionStep::Read};
    QTest::newRow("formula starts guarded")
        << formula
        << QByteArray("2026-12-16T19:45:02+01:00,'+COM3,'=1+2345A,'@SUM(A1),01,wiegand26,"
                      "\"19200,e,8,1\",07,rs485-32,\"9600,n,8,1\",skipped,'-2+3\n")
        << formula.note;

    // An apostrophe that belongs to the value gets a second one. The parser takes off exactly one,
    // so "'1234567" is written as "''1234567" and comes back as it was; without the doubling it
    // would lose its own.
    ProvisionRecord ownQuote = plain;
    ownQuote.note = QStringLiteral("'=not a guard");
    ownQuote.serial = "'1234567";
    QTest::newRow("a quote of its own kept")
        << ownQuote
        << QByteArray("2026-12-16T19:45:02+01:00,COM3,''1234567,V1.05,01,wiegand26,"
                      "\"19200,e,8,1\",07,rs485-32,\"9600,n,8,1\",done,''=not a guard\n")
        << ownQuote.note;

    // Quotes inside the note are doubled, and carriage return and line feed each become one blank,
    // which gives the two blanks after "twice". The note read back thus differs from the one
    // given.
    ProvisionRecord quoting = plain;
    quoting.note = QStringLiteral("said \"no\", twice\r\nthen left");
    quoting.port = QStringLiteral("rfc2217://127.0.0.1:2001");
    QTest::newRow("note quoted, one line")
        << quoting
        << QByteArray("2026-12-16T19:45:02+01:00,rfc2217://127.0.0.1:2001,AB123456,V1.05,01,wiegand26,"
                      "\"19200,e,8,1\",07,rs485-32,\"9600,n,8,1\",done,"
                      "\"said \"\"no\"\", twice  then left\"\n")
        << QStringLiteral("said \"no\", twice  then left");

    // Unlike a note, a serial or version must come back byte for byte, line ends and control bytes
    // included. The serial holds a byte above ASCII, a comma, a quote, a line feed and a control
    // byte.
    ProvisionRecord bytes = plain;
    bytes.serial = QByteArray("A\xB5,\"\n\x01xy");
    bytes.version = QByteArray("\tV1\r");
    bytes.note = QStringLiteral("Gerät défaut");
    QTest::newRow("reader bytes kept") << bytes << QByteArray() << bytes.note;

    // U+FEFF is a character of the field here, not a mark of the file: a
    // port or note that begins with it reads back with it.
    ProvisionRecord bom = plain;
    bom.port = QStringLiteral("\uFEFFCOM3");
    bom.note = QStringLiteral("\uFEFF\uFEFFnote");
    QTest::newRow("a byte order mark first in a field kept") << bom << QByteArray() << bom.note;

    // Modes without a name are written as their three digits, with ? for an unknown one: 3, -1, 1
    // gives "3?1". Line index -1 gives an empty field and index 0 gives "4800,n,8,1". A found ID
    // of 0 is written as 00 and must read back, while a set ID of 00 is refused.
    ProvisionRecord digits = plain;
    digits.found = Settings(0, reader::OutputMode{3, -1, 1}, -1);
    digits.set = Settings(99, reader::OutputMode{0, 0, 2}, 0);
    QTest::newRow("modes no name gives whole")
        << digits
        << QByteArray("2026-12-16T19:45:02+01:00,COM3,AB123456,V1.05,00,3?1,,99,002,"
                      "\"4800,n,8,1\",done,\n")
        << QString();
}

void TestProvisionBook::logLine()
{
    QFETCH(ProvisionRecord, record);
    QFETCH(QByteArray, line);
    QFETCH(QString, note);
    const QByteArray written = FormatLogLine(record);
    if (!line.isEmpty()) QCOMPARE(written, line);
    QVERIFY(written.endsWith('\n'));
    QString why;
    // The parser takes a line without its line end, so the last byte is cut off here; the check
    // above makes sure that this byte is a line feed.
    const std::optional<ProvisionRecord> read = ParseLogLine(written.chopped(1), &why);
    QVERIFY2(read, qPrintable(why));
    ProvisionRecord expected = record;
    expected.note = note;
    QCOMPARE(Described(*read), Described(expected));
    // Compares the settings through their own operator as well, so that operator and the text
    // comparison must agree.
    QVERIFY(read->found == expected.found && read->set == expected.set);
}

void TestProvisionBook::everyResult_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("succeeded");
    // Success means done or already-done. "setting", the line written before a reader is set,
    // counts as no success, since it says nothing of the outcome.
    QTest::newRow("done") << QStringLiteral("done") << true;
    QTest::newRow("already-done") << QStringLiteral("already-done") << true;
    QTest::newRow("skipped") << QStringLiteral("skipped") << false;
    QTest::newRow("written ahead") << QStringLiteral("setting") << false;
    // Five steps with two prefixes give ten rows, from failed-at-read to lost-at-verify.
    for (const char* step : {"read", "mode", "id", "line", "verify"}) {
        for (const QString& prefix : {QStringLiteral("failed-at-"), QStringLiteral("lost-at-")}) {
            const QString result = prefix + QLatin1String(step);
            QTest::newRow(qPrintable(result)) << result << false;
        }
    }
}

void TestProvisionBook::everyResult()
{
    QFETCH(QString, result);
    QFETCH(bool, succeeded);
    // The word takes the whole way: text to result in Record(), result to log line, log line back
    // to a result, and that to text again.
    const ProvisionRecord record = Record("AB123456", 7, result);
    QCOMPARE(record.succeeded(), succeeded);
    QString why;
    const std::optional<ProvisionRecord> read =
        ParseLogLine(FormatLogLine(record).chopped(1), &why);
    QVERIFY2(read, qPrintable(why));
    QCOMPARE(read->result.text(), result);
}

void TestProvisionBook::localTime()
{
    ProvisionRecord record = Record("AB123456", 7, QStringLiteral("done"));
    const QDateTime now = QDateTime::currentDateTime();
    // The log holds whole seconds. Without dropping the milliseconds here, a time such as
    // 19:45:02.730 would read back as 19:45:02 and the comparison would fail.
    record.time = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch());
    const QByteArray line = FormatLogLine(record);
    // The offset depends on the machine's time zone, so the pattern takes either Z or a signed
    // hh:mm instead of one fixed text.
    QVERIFY2(QRegularExpression(QStringLiteral("^[-0-9]{10}T[:0-9]{8}(Z|[+-][0-9]{2}:[0-9]{2}),"))
                 .match(QString::fromLatin1(line))
                 .hasMatch(),
             line.constData());
    QString why;
    const std::optional<ProvisionRecord> read = ParseLogLine(line.chopped(1), &why);
    QVERIFY2(read, qPrintable(why));
    QCOMPARE(read->time, record.time);
    // Checked separately because the comparison above is of instants: 19:45+01:00 and 18:45Z would
    // pass it.
    QCOMPARE(read->time.offsetFromUtc(), record.time.offsetFromUtc());
}

void TestProvisionBook::badLogLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("why");
    const QByteArray good = SampleLine("AB123456").chopped(1);
    // Builds a good line with one raw field exchanged. Columns count from 0 in the order of the
    // header: 4-6 are the found ID, mode and line, 7-9 the set ones, 10 the result, 11 the note.
    // The value is put in as it stands, so a row that needs quotes gives them itself.
    const auto with = [&](int column, const QByteArray& value) {
        QList<QByteArray> fields;
        QString ignored;
        // The sample's line settings are quoted: rebuild it field by field.
        fields = {
            "2026-12-16T19:45:02+01:00", "COM3", "AB123456", "V1.05",          "01",   "wiegand26",
            "\"19200,e,8,1\"",           "07",   "rs485-32", "\"9600,n,8,1\"", "done", ""};
        fields[column] = value;
        return fields.join(',');
    };
    // An empty reason means that the line must parse. This row proves the sample good, so that the
    // rows below fail for their one change and nothing else.
    QTest::newRow("sample is good") << good << QString();
    // Cutting at the last comma removes the empty note together with its separator, which leaves
    // 11 fields.
    QTest::newRow("11 fields") << good.left(good.lastIndexOf(','))
                               << QStringLiteral("11 fields, not 12");
    QTest::newRow("13 fields") << good + ",x" << QStringLiteral("13 fields, not 12");
    // Splitting an empty line still gives one field, an empty one, hence "1 fields". A blank line
    // in a log is refused with the same words.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("1 fields, not 12");
    QTest::newRow("time with a blank") << with(0, "2026-12-16 19:45:02+01:00")
                                       << QStringLiteral("bad time \"2026-12-16 19:45:02+01:00\"");
    QTest::newRow("time without offset")
        << with(0, "2026-12-16T19:45:02") << QStringLiteral("bad time \"2026-12-16T19:45:02\"");
    QTest::newRow("month 13") << with(0, "2026-13-16T19:45:02+01:00")
                              << QStringLiteral("bad time \"2026-13-16T19:45:02+01:00\"");
    QTest::newRow("no time") << with(0, "") << QStringLiteral("bad time \"\"");
    QTest::newRow("found id one digit") << with(4, "7") << QStringLiteral("bad found_id \"7\"");
    QTest::newRow("found id letter") << with(4, "0x") << QStringLiteral("bad found_id \"0x\"");
    QTest::newRow("set id 00") << with(7, "00") << QStringLiteral("bad set_id \"00\"");
    QTest::newRow("set id 100") << with(7, "100") << QStringLiteral("bad set_id \"100\"");
    QTest::newRow("mode name") << with(5, "wiegand99")
                               << QStringLiteral("bad found_mode \"wiegand99\"");
    // The first digit must be known, although an unknown second one, as in "3?1", is accepted.
    QTest::newRow("mode unknown first") << with(8, "?01") << QStringLiteral("bad set_mode \"?01\"");
    QTest::newRow("mode one digit") << with(8, "1") << QStringLiteral("bad set_mode \"1\"");
    QTest::newRow("line not in list")
        << with(6, "\"1234,n,8,1\"") << QStringLiteral("bad found_line \"1234,n,8,1\"");
    // A plan may name a line setting by its index; the log takes nothing but the full text.
    QTest::newRow("line index") << with(9, "2") << QStringLiteral("bad set_line \"2\"");
    QTest::newRow("result unknown")
        << with(10, "finished") << QStringLiteral("unknown result \"finished\"");
    QTest::newRow("result step unknown")
        << with(10, "failed-at-write") << QStringLiteral("unknown result \"failed-at-write\"");
    QTest::newRow("result no step")
        << with(10, "lost-at-") << QStringLiteral("unknown result \"lost-at-\"");
    QTest::newRow("result case") << with(10, "Done") << QStringLiteral("unknown result \"Done\"");
    QTest::newRow("quote not closed")
        << with(11, "\"open") << QStringLiteral("a quote is not closed");
    QTest::newRow("text after quote")
        << with(11, "\"a\"b") << QStringLiteral("text after a closing quote");
    QTest::newRow("quote inside") << with(11, "a\"b")
                                  << QStringLiteral("a quote inside a field that is not quoted");
}

void TestProvisionBook::badLogLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, why);
    QString reason;
    const std::optional<ProvisionRecord> read = ParseLogLine(line, &reason);
    // Ties both ways together: a line must parse exactly when its row gives no reason.
    QCOMPARE(bool(read), why.isEmpty());
    if (!read) QCOMPARE(reason, why);
}

// ---- The log file

void TestProvisionBook::newLog()
{
    // Fixes the mask for the time the log is created, so that the permission check below does not
    // depend on the user's own mask: 0666 without 022 is 0644.
    const mode_t mask = umask(022);
    const QString path = file("new.csv");
    {
        ProvisionLog log;
        QString error;
        QVERIFY2(log.open(path, &error), qPrintable(error));
        QVERIFY(log.records().isEmpty());
        QVERIFY(log.tornTail().isEmpty());
        QCOMPARE(log.path(), path);
    }
    // The mask belongs to the whole process, so it is put back as soon as the log is closed; later
    // tests create files too.
    umask(mask);
    QCOMPARE(Contents(path), ProvisionLogHeader);
    // The header is spelled out once here. The other tests use the constant, so a change to it
    // would pass them, though existing logs with the old header would then be refused.
    QCOMPARE(ProvisionLogHeader,
             QByteArray("time,port,serial,version,found_id,found_mode,found_line,"
                        "set_id,set_mode,set_line,result,note\n"));
    struct stat st {
    };
    QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask 0777 cuts off the file type bits that st_mode also carries.
    QCOMPARE(st.st_mode & 0777, mode_t(0644));

    // An empty file, as a user may make one, becomes a log too.
    const QString emptyPath = file("empty.csv");
    Write(emptyPath, QByteArray());
    ProvisionLog log;
    QString error;
    QVERIFY2(log.open(emptyPath, &error), qPrintable(error));
    QCOMPARE(Contents(emptyPath), ProvisionLogHeader);
}

void TestProvisionBook::reopen()
{
    const QString path = file("reopen.csv");
    // The records are picked for trouble on the way back: a serial that needs the formula guard,
    // one with a line feed and a comma, and a record without an ID. The two IDs differ because a
    // log that gives one ID to two serials is refused.
    QList<ProvisionRecord> written{
        Record("AB123456", 7, QStringLiteral("done")),
        Record("=B123456", 8, QStringLiteral("failed-at-id")),
        Record(QByteArray("C\n23456,"), -1, QStringLiteral("lost-at-read"))};
    written[1].note = QStringLiteral("no answer, twice");
    {
        // The block closes this log before the next open: a log that is still held is reported as
        // in use.
        ProvisionLog log;
        QString error;
        QVERIFY2(log.open(path, &error), qPrintable(error));
        for (const ProvisionRecord& r : written)
            QVERIFY2(log.append(r, &error), qPrintable(error));
    }
    ProvisionLog log;
    QString error;
    QVERIFY2(log.open(path, &error), qPrintable(error));
    QVERIFY(log.tornTail().isEmpty());
    QCOMPARE(log.records().size(), written.size());
    for (int i = 0; i < written.size(); ++i)
        QCOMPARE(Described(log.records()[i]), Described(written[i]));
    // Compares the raw bytes too, so that reopening is shown to add no second header and to
    // rewrite no line.
    QCOMPARE(Contents(path), ProvisionLogHeader + FormatLogLine(written[0]) +
                                 FormatLogLine(written[1]) + FormatLogLine(written[2]));
}

void TestProvisionBook::tornLastLine()
{
    const QString path = file("torn.csv");
    const QByteArray whole = ProvisionLogHeader + SampleLine("AB123456") +
                             FormatLogLine(Record("AB123457", 8, QStringLiteral("done")));
    // Torn inside a quoted line setting, as a write cut short may leave it.
    const QByteArray tail = SampleLine("AB123458").left(60);
    QVERIFY(tail.contains('"'));
    Write(path, whole + tail);
    {
        ProvisionLog log;
        QString error;
        QVERIFY2(log.open(path, &error), qPrintable(error));
        // The torn piece is handed to the caller and cut from the file. What stays ends in a line
        // end, so the next append starts on a line of its own instead of joining the half one.
        QCOMPARE(log.tornTail(), tail);
        QCOMPARE(log.records().size(), 2);
        QCOMPARE(log.records()[1].serial, QByteArray("AB123457"));
        QCOMPARE(Contents(path), whole);
        // The torn line held ID 7, which belongs to AB123456. It is not counted as a line, so it
        // neither causes a clash nor binds AB123458, which can be logged with ID 9.
        QVERIFY2(log.append(Record("AB123458", 9, QStringLiteral("done")), &error),
                 qPrintable(error));
    }
    ProvisionLog log;
    QString error;
    QVERIFY2(log.open(path, &error), qPrintable(error));
    QVERIFY(log.tornTail().isEmpty());
    QCOMPARE(log.records().size(), 3);
}

void TestProvisionBook::tornHeader()
{
    const QString path = file("tornheader.csv");
    // The first 20 bytes are "time,port,serial,ver". A file that is a mere beginning of the header
    // counts as a log cut short while being created and is started again; other text without a
    // line end, such as "hello" below, is refused.
    Write(path, ProvisionLogHeader.left(20));
    ProvisionLog log;
    QString error;
    QVERIFY2(log.open(path, &error), qPrintable(error));
    QCOMPARE(log.tornTail(), ProvisionLogHeader.left(20));
    QCOMPARE(Contents(path), ProvisionLogHeader);
}

void TestProvisionBook::refused_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("error"); // after "path:"
    const QString notALog =
        QStringLiteral("1: not a provisioning log (its first line is not \"%1\")")
            .arg(QString::fromLatin1(ProvisionLogHeader.chopped(1)));
    QTest::newRow("a plan") << QByteArray("serial,id\nAB123456,7\n") << notALog;
    QTest::newRow("one line, not the header") << QByteArray("hello") << notALog;
    QTest::newRow("header with CRLF")
        << ProvisionLogHeader.chopped(1) + "\r\n" + SampleLine("AB123456") << notALog;
    QTest::newRow("header and more on its line") << ProvisionLogHeader.chopped(1) + ",extra\n"
                                                 << notALog;
    QTest::newRow("a bad line among good ones")
        << ProvisionLogHeader + SampleLine("AB123456") + SampleLine("AB123457", "finished") +
               SampleLine("AB123458")
        << QStringLiteral("3: unknown result \"finished\"");
    QTest::newRow("a blank line") << ProvisionLogHeader + SampleLine("AB123456") + "\n" +
                                         SampleLine("AB123458")
                                  << QStringLiteral("3: 1 fields, not 12");
    QTest::newRow("a line with a serial on two lines counts both")
        << ProvisionLogHeader + SampleLine("AB\n23456") + SampleLine("AB123457", "gone")
        << QStringLiteral("4: unknown result \"gone\"");
    // One ID with two serials: a run could not tell which reader holds it.
    QTest::newRow("one ID given to two serials")
        << ProvisionLogHeader + SampleLine("AB123456") + SampleLine("AB123457", "failed-at-id") +
               SampleLine("AB123456")
        << QStringLiteral("3: ID 07 is given to serial \"AB123457\" here and to serial "
                          "\"AB123456\" on line 2: an ID belongs to one reader");
    QTest::newRow("one ID given to two serials, the second lost at its ID")
        << ProvisionLogHeader + SampleLine("AB123456", "skipped") + SampleLine("AB123456") +
               SampleLine("AB123458", "lost-at-id")
        << QStringLiteral("4: ID 07 is given to serial \"AB123458\" here and to serial "
                          "\"AB123456\" on line 2: an ID belongs to one reader");
    // A quote opened by hand would take every later line for a torn one.
    QTest::newRow("a quote opened by hand")
        << ProvisionLogHeader + SampleLine("AB123456") + "\"" + SampleLine("AB123457") +
               SampleLine("AB123458").left(30)
        << QStringLiteral("3: a quote is not closed");
}

void TestProvisionBook::refused()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);
    const QString path = file("refused.csv");
    Write(path, contents);
    ProvisionLog log;
    QString why;
    QVERIFY(!log.open(path, &why));
    QCOMPARE(why, path + QLatin1Char(':') + error);
    // A refused file must stay byte for byte as it was, because it may be some other file of the
    // user's, such as a plan given by mistake.
    QCOMPARE(Contents(path), contents);
    // A log that did not open also refuses to append, so a caller that ignored the failed open
    // cannot write to the file.
    QVERIFY(!log.append(Record("AB123456", 7, QStringLiteral("done")), &why));
    QCOMPARE(Contents(path), contents);
}

void TestProvisionBook::notOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("error"); // after the path
    // An empty name stands for the temporary folder itself. The texts after "cannot open:" are the
    // system's own for the error.
    QTest::newRow("a folder") << QString() << false
                              << QStringLiteral(": cannot open: Is a directory");
    QTest::newRow("no such folder") << QStringLiteral("missing/log.csv") << false
                                    << QStringLiteral(": cannot open: No such file or directory");
    QTest::newRow("read-only") << QStringLiteral("readonly.csv") << true
                               << QStringLiteral(": cannot open: Permission denied");
}

void TestProvisionBook::notOpened()
{
    QFETCH(QString, name);
    QFETCH(bool, readOnly);
    QFETCH(QString, error);
    const QString path = name.isEmpty() ? dir.path() : dir.filePath(name);
    QByteArray before;
    if (readOnly) {
        // Root is not held back by file permissions, so the open would succeed and the row would
        // fail for no fault of the log.
        if (geteuid() == 0) QSKIP("root writes to a read-only file: the permissions stop no one");
        before = ProvisionLogHeader + SampleLine("AB123456");
        Write(path, before);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    }
    ProvisionLog log;
    QString why;
    QVERIFY(!log.open(path, &why));
    QCOMPARE(why, path + error);
    if (readOnly) QCOMPARE(Contents(path), before);
}

void TestProvisionBook::unreadableNotWritten_data()
{
    QTest::addColumn<ProvisionRecord>("record");
    QTest::addColumn<QString>("why");
    ProvisionRecord noTime = Record("AB123456", 7, QStringLiteral("done"));
    noTime.time = QDateTime();
    QTest::newRow("no time") << noTime << QStringLiteral("bad time \"\"");
    // "failed-at-open" names no known step, so the record keeps a result without a word, and the
    // log would hold an empty result field.
    QTest::newRow("no result") << Record("AB123456", 7, QStringLiteral("failed-at-open"))
                               << QStringLiteral("unknown result \"\"");
    // 0 is written as 00, which the parser refuses as a set ID though it takes it as a found one.
    QTest::newRow("ID 0 set") << Record("AB123456", 0, QStringLiteral("done"))
                              << QStringLiteral("bad set_id \"00\"");
}

void TestProvisionBook::unreadableNotWritten()
{
    QFETCH(ProvisionRecord, record);
    QFETCH(QString, why);
    const QString path = file("unreadable.csv");
    // The rows share this file and each ends by appending a line. Without the removal, the next
    // row would find that line where it expects the bare header.
    QFile::remove(path);
    ProvisionLog log;
    QString error;
    QVERIFY2(log.open(path, &error), qPrintable(error));
    // The record is refused before anything reaches the file. Written out, the line would make the
    // whole log unopenable for the next run.
    QVERIFY(!log.append(record, &error));
    QCOMPARE(error, path + QStringLiteral(": not written, it would not read back: ") + why);
    QCOMPARE(Contents(path), ProvisionLogHeader);
    // A refused record leaves the log open and usable: the next good one is written.
    QVERIFY2(log.append(Record("AB123456", 7, QStringLiteral("done")), &error), qPrintable(error));
}

void TestProvisionBook::planNotRead()
{
    const QString missing = file("no-plan.csv");
    const std::variant<QList<PlanEntry>, QString> none = ReadPlan(missing);
    QVERIFY(std::holds_alternative<QString>(none));
    // Only the start is compared, since the rest of the text is not fixed here. ReadPlan returns
    // either the entries or an error text that begins with the path.
    QVERIFY2(std::get<QString>(none).startsWith(missing + QStringLiteral(": ")),
             qPrintable(std::get<QString>(none)));
    const std::variant<QList<PlanEntry>, QString> folder = ReadPlan(dir.path());
    QVERIFY(std::holds_alternative<QString>(folder));
    QVERIFY2(std::get<QString>(folder).startsWith(dir.path() + QStringLiteral(": ")),
             qPrintable(std::get<QString>(folder)));
}

void TestProvisionBook::appendCutShortTakenBack()
{
    // A file size limit makes the kernel write part of a line and then fail,
    // as a full disk does.
    const QString path = file("cutshort.csv");
    ProvisionLog log;
    QString error;
    QVERIFY2(log.open(path, &error), qPrintable(error));
    QVERIFY2(log.append(Record("AB123456", 7, QStringLiteral("done")), &error), qPrintable(error));
    const QByteArray before = Contents(path);
    // Any size shorter than a full line will do; 30 bytes end within the second field group, well
    // before the line end.
    constexpr rlim_t PartOfALine = 30;
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with "File too large", which the log can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers just the soft limit and leaves the hard one alone, so that the process may raise it
    // again afterwards.
    small.rlim_cur = rlim_t(before.size()) + PartOfALine;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later. A failing QVERIFY returns at once, and with the limit
    // still in place later tests could not write their files.
    const bool appended = log.append(Record("AB123457", 8, QStringLiteral("done")), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!appended);
    QCOMPARE(error, path + QStringLiteral(": cannot write: File too large"));
    // The part of the line that did fit has been removed again, so the file ends after the first
    // record.
    QCOMPARE(Contents(path), before);
    const ProvisionRecord next = Record("AB123458", 9, QStringLiteral("done"));
    QVERIFY2(log.append(next, &error), qPrintable(error));
    // The new line follows the first one directly: neither a gap nor a rest of the failed line
    // lies between them.
    QCOMPARE(Contents(path), before + FormatLogLine(next));
}

void TestProvisionBook::secondRunOnOneLog()
{
    const QString path = file("shared.csv");
    ProvisionLog first;
    QString error;
    QVERIFY2(first.open(path, &error), qPrintable(error));
    // The first log stays open in this scope, so the second open meets a file in use, even though
    // both belong to one process.
    ProvisionLog second;
    QVERIFY(!second.open(path, &error));
    QCOMPARE(error, path + QStringLiteral(": in use by another provisioning run"));
    // The refused attempt must not loosen the first log's hold or disturb it: it can still append.
    QVERIFY2(first.append(Record("AB123456", 7, QStringLiteral("done")), &error),
             qPrintable(error));
}

void TestProvisionBook::appendFromThreads()
{
    constexpr int Threads = 4;
    constexpr int LinesEach = 200;
    const QString path = file("threads.csv");
    {
        ProvisionLog log;
        QString error;
        QVERIFY2(log.open(path, &error), qPrintable(error));
        // Counted atomically because several threads may fail at once; the comparison waits until
        // they have ended.
        QAtomicInt failures;
        RunTogether(Threads, [&](int t) {
            for (int i = 0; i < LinesEach; ++i) {
                // No ID: one ID given to several serials would not read back.
                ProvisionRecord r = Record(QByteArray("T") + QByteArray::number(t) + "-" +
                                               QByteArray::number(i).rightJustified(5, '0'),
                                           -1, QStringLiteral("failed-at-read"));
                // The port carries the thread's number, from which the check below finds the
                // writer again: thread 2 writes COM3.
                r.port = QStringLiteral("COM%1").arg(t + 1);
                // Long enough that a line written in pieces would show.
                r.note = QStringLiteral("thread %1 line %2, ").arg(t).arg(i).repeated(20);
                QString why;
                if (!log.append(r, &why)) failures.ref();
            }
        });
        QCOMPARE(failures.loadRelaxed(), 0);
    }
    ProvisionLog log;
    QString error;
    QVERIFY2(log.open(path, &error), qPrintable(error));
    QVERIFY(log.tornTail().isEmpty());
    QCOMPARE(log.records().size(), Threads * LinesEach);
    // Holds for each thread the number of the line expected next. Lines of different threads may
    // mix in any order, but those of one thread must stand in the order in which it wrote them,
    // with none lost or doubled.
    QList<int> next(Threads, 0);
    for (const ProvisionRecord& r : log.records()) {
        const int t = r.port.mid(int(qstrlen("COM"))).toInt() - 1;
        // Guards the index into next. A port that does not read as a number gives 0, thus t is -1,
        // and the test stops here instead of reading outside the list.
        QVERIFY(t >= 0 && t < Threads);
        QCOMPARE(r.serial, QByteArray("T") + QByteArray::number(t) + "-" +
                               QByteArray::number(next[t]).rightJustified(5, '0'));
        QCOMPARE(r.note, QStringLiteral("thread %1 line %2, ").arg(t).arg(next[t]).repeated(20));
        ++next[t];
    }
}

// ---- Plans and ID ranges

void TestProvisionBook::plan_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("plan");  // PlanText, or empty on error
    QTest::addColumn<QString>("error"); // after "path:"

    // A plan needs no header, and an ID may have one digit or two: 08 is 8.
    QTest::newRow("serial and ID")
        << QByteArray("AB123456,7\nAB123457,08\n")
        << QStringLiteral("AB123456:7:-1:-1-1-1 AB123457:8:-1:-1-1-1") << QString();
    // Blanks around a field are dropped, and those inside a quoted line setting do no harm:
    // "19200, e, 8, 1" is index 5. A line may also be given as its index and a mode as its three
    // digits; an empty field leaves its value at -1.
    QTest::newRow("header, comments, blanks, line and mode")
        << QByteArray("serial,id,line,mode\n# first floor\n\nAB123456,7,\"9600,n,8,1\",rs485-32\n"
                      "  AB123457 , 8 , \"19200, e, 8, 1\" , 021 \r\n"
                      "AB123458,9,,wiegand34\nAB123459,10,2\n")
        << QStringLiteral(
               "AB123456:7:2:101 AB123457:8:5:021 AB123458:9:-1:011 AB123459:10:2:-1-1-1")
        << QString();
    QTest::newRow("byte order mark, no last line end")
        << QByteArray("\xEF\xBB\xBFserial,id\nAB123456,7") << QStringLiteral("AB123456:7:-1:-1-1-1")
        << QString();
    // As spreadsheets save a sheet as CSV.
    QTest::newRow("header in another case") << QByteArray("Serial,ID\nAB123456,7\n")
                                            << QStringLiteral("AB123456:7:-1:-1-1-1") << QString();
    QTest::newRow("header in capitals, quoted")
        << QByteArray("\"SERIAL\",\"ID\"\nAB123456,7\n") << QStringLiteral("AB123456:7:-1:-1-1-1")
        << QString();
    QTest::newRow("CRLF line ends")
        << QByteArray("serial,id,line\r\nAB123456,7,\"9600,n,8,1\"\r\nAB123457,8\r\n")
        << QStringLiteral("AB123456:7:2:-1-1-1 AB123457:8:-1:-1-1-1") << QString();
    QTest::newRow("every field quoted")
        << QByteArray(
               "\"AB123456\",\"7\",\"9600,n,8,1\",\"rs485-32\"\n\"AB123457\",\"8\",\"\",\"\"\n")
        << QStringLiteral("AB123456:7:2:101 AB123457:8:-1:-1-1-1") << QString();
    // Spreadsheets keep emptied rows as bare separators. A row whose fields are all empty or blank
    // is passed over like an empty line.
    QTest::newRow("blank rows, also of bare commas")
        << QByteArray("AB123456,7\n\n,,,\n  ,  \n\"\",\"\"\nAB123457,8\n")
        << QStringLiteral("AB123456:7:-1:-1-1-1 AB123457:8:-1:-1-1-1") << QString();
    QTest::newRow("a spreadsheet's file, all at once")
        << QByteArray("\xEF\xBB\xBF\"Serial\",\"ID\",\"Line\",\"Mode\"\r\n"
                      "\"AB123456\",\"7\",\"9600,n,8,1\",\"rs485-32\"\r\n,,,\r\n"
                      "\"AB123457\",\"8\",\"\",\"\"\r\n,,,\r\n")
        << QStringLiteral("AB123456:7:2:101 AB123457:8:-1:-1-1-1") << QString();
    // Quotes keep the blanks, so this serial has its 8 characters, blanks included; unquoted it
    // would be trimmed to 6.
    QTest::newRow("serial with a blank inside, quoted")
        << QByteArray("\" B12345 \",7\n") << QStringLiteral(" B12345 :7:-1:-1-1-1") << QString();

    // Spreadsheets of other regions: the separator read from the header,
    // UTF-16 by its byte-order mark.
    QTest::newRow("semicolons, as Excel saves in most of Europe")
        << QByteArray("Serial;ID;Line;Mode\r\nAB123456;7;9600,n,8,1;rs485-32\r\nAB123457;8;;\r\n;;;\r\n")
        << QStringLiteral("AB123456:7:2:101 AB123457:8:-1:-1-1-1") << QString();
    QTest::newRow("semicolons, quoted, with a byte order mark")
        << QByteArray("\xEF\xBB\xBF\"Serial\";\"ID\";\"Line\"\r\n\"AB123456\";\"7\";\"19200,e,8,1\"\r\n")
        << QStringLiteral("AB123456:7:5:-1-1-1") << QString();
    QTest::newRow("tabs")
        << QByteArray("serial\tid\tline\tmode\nAB123456\t7\t9600,n,8,1\twiegand34\nAB123457\t8\n")
        << QStringLiteral("AB123456:7:2:011 AB123457:8:-1:-1-1-1") << QString();
    QTest::newRow("UTF-16 little endian, tabs: Excel's Unicode text")
        << Utf16("Serial\tID\tLine\r\nAB123456\t7\t9600,n,8,1\r\nAB123457\t8\t\r\n", false)
        << QStringLiteral("AB123456:7:2:-1-1-1 AB123457:8:-1:-1-1-1") << QString();
    QTest::newRow("UTF-16 big endian, commas")
        << Utf16("serial,id,line\nAB123456,7,\"38400,n,8,1\"\n", true)
        << QStringLiteral("AB123456:7:6:-1-1-1") << QString();
    // A header of one column shows no separator, so the comma remains in force for the rows below
    // it.
    QTest::newRow("a header of one column, commas after it")
        << QByteArray("serial\nAB123456,7\n") << QStringLiteral("AB123456:7:-1:-1-1-1")
        << QString();
    // Without the mark the bytes are not taken for UTF-16. ASCII text in that form has a NUL in
    // each second byte, which gives it away.
    QTest::newRow("UTF-16 without its byte order mark")
        << Utf16("serial,id\nAB123456,7\n", false).mid(2) << QString()
        << QStringLiteral(" the file holds NUL bytes (UTF-16 without a byte-order mark?): save it "
                          "as CSV UTF-8");
    QTest::newRow("UTF-16 cut in the middle of a character")
        << Utf16("serial,id\nAB123456,7\n", false).chopped(1) << QString()
        << QStringLiteral(" the file starts as UTF-16LE but does not decode as it: save it as CSV "
                          "UTF-8");
    // Added to the serial error where the text looks like a number, such as 1234568 or
    // 1.23457E+07. A short serial with letters, like AB12345 below, gets the plain error.
    const QString numberHint = QStringLiteral(
        ": a spreadsheet took it for a number and dropped its leading zeros or digits; format the "
        "serial column as text and save again");
    QTest::newRow("a leading zero dropped")
        << QByteArray("Serial,ID\n01234567,7\n1234568,8\n") << QString()
        << QStringLiteral("3: bad serial \"1234568\" (8 printable ASCII characters, no comma or "
                          "quote)") + numberHint;
    QTest::newRow("a serial shown as a number")
        << QByteArray("Serial;ID\n1.23457E+07;8\n") << QString()
        << QStringLiteral("2: bad serial \"1.23457E+07\" (8 printable ASCII characters, no comma "
                          "or quote)") + numberHint;
    // With no header to show the separator, the comma is used, and the first field becomes
    // "AB123456;7;9600". In the expected text the first of the two semicolons is the separator
    // named, the second is punctuation.
    QTest::newRow("semicolons without a header, a line setting in the first row")
        << QByteArray("AB123456;7;9600,n,8,1\n") << QString()
        << QStringLiteral("1: bad serial \"AB123456;7;9600\" (8 printable ASCII characters, no "
                          "comma or quote): the file looks separated by ;; start it with the header "
                          "line serial;id;line;mode");
    // 9600 is neither a setting nor an index from 0 to 11, so the message offers both settings of
    // that speed with their indexes. In a file with commas it adds that the text must be quoted;
    // the semicolon row below does without that advice.
    QTest::newRow("a bare speed in the line column")
        << QByteArray("serial,id,line\nAB123456,7,9600\n") << QString()
        << QStringLiteral("2: bad line setting \"9600\": a speed alone is not a line setting; give "
                          "9600,n,8,1 (or 2) or 9600,e,8,1 (or 3), quoted, as \"9600,n,8,1\"");
    QTest::newRow("a bare speed, semicolons")
        << QByteArray("serial;id;line\nAB123456;7;115200\n") << QString()
        << QStringLiteral("2: bad line setting \"115200\": a speed alone is not a line setting; "
                          "give 115200,n,8,1 (or 10) or 115200,e,8,1 (or 11)");
    QTest::newRow("too many fields, semicolons")
        << QByteArray("serial;id\nAB123456;7;;;x\n") << QString()
        << QStringLiteral("2: too many fields: serial;id[;line][;mode]");

    QTest::newRow("nothing but a header") << QByteArray("serial,id\n# none yet\n") << QString()
                                          << QStringLiteral(" the plan names no reader");
    QTest::newRow("empty file") << QByteArray() << QString()
                                << QStringLiteral(" the plan names no reader");
    const QString badSerial =
        QStringLiteral("2: bad serial \"%1\" (8 printable ASCII characters, no comma or quote)");
    QTest::newRow("serial 7 characters") << QByteArray("AB123456,1\nAB12345,7\n") << QString()
                                         << badSerial.arg(QStringLiteral("AB12345"));
    QTest::newRow("serial 9 characters") << QByteArray("AB123456,1\nAB1234567,7\n") << QString()
                                         << badSerial.arg(QStringLiteral("AB1234567"));
    // The doubled quote reads as one, which makes 8 characters. The serial is refused for the
    // quote, not for its length.
    QTest::newRow("serial with a quote") << QByteArray("AB123456,1\n\"AB\"\"12345\",7\n")
                                         << QString() << badSerial.arg(QStringLiteral("AB\"12345"));
    QTest::newRow("serial not ASCII") << QByteArray("AB123456,1\nAB12345\xC3\xA9,7\n") << QString()
                                      << badSerial.arg(QStringLiteral("AB12345é"));
    // Header words count as a header on the first line alone; further down they are read as a
    // reader's row, and "serial" is no valid serial.
    QTest::newRow("header not first") << QByteArray("AB123456,1\nserial,id\n") << QString()
                                      << badSerial.arg(QStringLiteral("serial"));
    QTest::newRow("no ID") << QByteArray("AB123456\n") << QString() << QStringLiteral("1: no ID");
    QTest::newRow("ID 0") << QByteArray("# x\nAB123456,0\n") << QString()
                          << QStringLiteral("2: bad ID \"0\" (1-99)");
    QTest::newRow("ID 100") << QByteArray("AB123456,100\n") << QString()
                            << QStringLiteral("1: bad ID \"100\" (1-99)");
    // An empty ID field is reported as a bad ID, a row that ends after the serial as having no ID.
    QTest::newRow("ID empty") << QByteArray("AB123456,,2\n") << QString()
                              << QStringLiteral("1: bad ID \"\" (1-99)");
    // A bad line setting names the forms that are taken.
    const QString badLine = QStringLiteral(
        "1: bad line setting \"%1\": give one of 4800,n,8,1 4800,e,8,1 9600,n,8,1 9600,e,8,1 "
        "19200,n,8,1 19200,e,8,1 38400,n,8,1 38400,e,8,1 57600,n,8,1 57600,e,8,1 115200,n,8,1 "
        "115200,e,8,1 (quoted, as \"9600,n,8,1\"), or its index 0-11");
    QTest::newRow("bad line") << QByteArray("AB123456,7,\"9600,x,8,1\"\n") << QString()
                              << badLine.arg(QStringLiteral("9600,x,8,1"));
    QTest::newRow("line index 12")
        << QByteArray("AB123456,7,12\n") << QString() << badLine.arg(QStringLiteral("12"));
    QTest::newRow("bad mode") << QByteArray("AB123456,7,,wiegand99\n") << QString()
                              << QStringLiteral("1: bad mode \"wiegand99\"");
    // Without quotes the setting falls apart at its commas and the row has six fields, two more
    // than allowed; the message therefore mentions the quoting.
    QTest::newRow("line setting not quoted")
        << QByteArray("AB123456,7,9600,n,8,1\n") << QString()
        << QStringLiteral("1: too many fields: serial,id[,line][,mode] (a line setting is quoted, "
                          "\"9600,n,8,1\")");
    QTest::newRow("quote not closed") << QByteArray("AB123456,7,\"9600,n,8,1\n") << QString()
                                      << QStringLiteral("1: a quote is not closed");
    QTest::newRow("serial twice") << QByteArray("AB123456,7\nAB123457,8\n\nAB123456,9\n")
                                  << QString()
                                  << QStringLiteral(
                                         "4: serial \"AB123456\" given twice (first on line 1)");
    // IDs are compared as numbers, so 7 and 07 are the same one.
    QTest::newRow("ID twice") << QByteArray("AB123456,7\nAB123457,07\n") << QString()
                              << QStringLiteral("2: ID 07 given twice (first on line 1)");
}

void TestProvisionBook::plan()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, plan);
    QFETCH(QString, error);
    const QString path = file("plan.csv");
    Write(path, contents);
    const std::variant<QList<PlanEntry>, QString> read = ReadPlan(path);
    if (const QString* why = std::get_if<QString>(&read)) {
        QVERIFY2(!error.isEmpty(), qPrintable(*why));
        // Errors about the file as a whole start with a blank in the table and those about a row
        // with its line, so one colon after the path fits both.
        QCOMPARE(*why, path + QLatin1Char(':') + error);
    } else {
        QVERIFY2(error.isEmpty(), "no error");
        QCOMPARE(PlanText(std::get<QList<PlanEntry>>(read)), plan);
    }
}

void TestProvisionBook::idRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("ids"); // empty: refused
    // An empty text here marks a refusal. The row "all" has an empty ID list but a written text:
    // it must be accepted, and just its 99 values go uncompared.
    QTest::addColumn<QString>("written");
    QTest::newRow("one") << QStringLiteral("7") << QList<int>{7} << QStringLiteral("7");
    QTest::newRow("two digits") << QStringLiteral("07") << QList<int>{7} << QStringLiteral("7");
    QTest::newRow("range") << QStringLiteral("1-3") << QList<int>{1, 2, 3} << QStringLiteral("1-3");
    QTest::newRow("range of one") << QStringLiteral("9-9") << QList<int>{9} << QStringLiteral("9");
    QTest::newRow("ranges and one")
        << QStringLiteral("1-3,7,10-11") << QList<int>{1, 2, 3, 7, 10, 11}
        << QStringLiteral("1-3,7,10-11");
    // The order given is the order in which a pool hands out its IDs, so it is neither sorted nor
    // lost when written again.
    QTest::newRow("order kept") << QStringLiteral("20-22,1-2,5") << QList<int>{20, 21, 22, 1, 2, 5}
                                << QStringLiteral("20-22,1-2,5");
    // Neighbours that follow one another are written as one range: 1-3 and 4 become 1-4.
    QTest::newRow("joined when written")
        << QStringLiteral("1-3,4") << QList<int>{1, 2, 3, 4} << QStringLiteral("1-4");
    QTest::newRow("all") << QStringLiteral("1-99") << QList<int>() << QStringLiteral("1-99");
    // Among the refused are a range that runs backwards, IDs named twice (1-5,3), blanks, empty
    // parts, values outside 1-99, and more than two digits, as in 007.
    for (const char* bad : {"",        "0",    "100",   "1-100", "0-5",  "9-3",  "1-5,3", "1,1",
                            "3-4,2-3", "1,,2", ",1",    "1,",    "1 -3", "1, 2", " 1",    "1 ",
                            "1-",      "-3",   "1-2-3", "a",     "+1",   "007",  "1.5"})
        QTest::newRow(qPrintable(QStringLiteral("refused [%1]").arg(QLatin1String(bad))))
            << QString::fromLatin1(bad) << QList<int>() << QString();
}

void TestProvisionBook::idRanges()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, ids);
    QFETCH(QString, written);
    const std::optional<QList<reader::ReaderId>> read = ParseIdRanges(text);
    QCOMPARE(bool(read), !written.isEmpty());
    if (!read) return;
    if (!ids.isEmpty()) QCOMPARE(Values(*read), ids);
    QCOMPARE(IdRangesText(*read), written);
    // What is written must read back as the same list, order included.
    QCOMPARE(ParseIdRanges(written), read);
}

// ---- Which serial gets which ID

void TestProvisionBook::poolOrder()
{
    // The three arguments are the pool, the plan's rows and the log's records; here the pool alone
    // is filled.
    IdBook book(Ids({5, 3, 9}), {}, {});
    QVERIFY(book.poolHasFree());
    QList<int> given;
    for (const char* serial : {"AB000001", "AB000002", "AB000003"}) {
        const IdBook::Answer a = book.idFor(serial);
        QCOMPARE(a.grant, IdBook::Grant::Given);
        QVERIFY(a.plan.serial.isEmpty());
        given << IdOf(a.id);
    }
    // IDs go out in the pool's order, 5 before 3, while the list of those given in this run,
    // compared below, comes back in ascending order.
    QCOMPARE(given, (QList<int>{5, 3, 9}));
    // Asking again for a known serial returns its ID and uses up no other, even with the pool now
    // empty.
    QCOMPARE(IdOf(book.idFor("AB000002").id), 3);
    QVERIFY(!book.poolHasFree());
    QCOMPARE(book.idFor("AB000004").grant, IdBook::Grant::NoIdLeft);
    QCOMPARE(Values(book.idsGivenThisRun()), (QList<int>{3, 5, 9}));
}

void TestProvisionBook::logBindings()
{
    // An ID once given stays its serial's whatever came of it; a log edited
    // by hand that gives one ID to two serials leaves it with the first.
    ProvisionRecord failed = Record("AB000001", 5, QStringLiteral("failed-at-verify"));
    ProvisionRecord second = Record("AB000002", 5, QStringLiteral("done"));
    ProvisionRecord noId = Record("AB000003", -1, QStringLiteral("failed-at-read"));
    // The clash over ID 5 is put straight into the book's records: ProvisionLog::open() would have
    // refused a file with it.
    IdBook book(Ids({5, 6, 7}), {}, {failed, second, noId});
    const IdBook::Answer other = book.idFor("AB000002");
    QCOMPARE(other.grant, IdBook::Grant::Given);
    // ID 5 already belongs to AB000001 through the earlier record, so AB000002 gets the next free
    // one, 6.
    QCOMPARE(IdOf(other.id), 6);
    const IdBook::Answer same = book.idFor("AB000001");
    QCOMPARE(same.grant, IdBook::Grant::Given);
    QCOMPARE(IdOf(same.id), 5);
    QCOMPARE(IdOf(book.idFor("AB000003").id), 7);
    // ID 5 is missing although it was answered above: it came from the log and was not newly given
    // in this run.
    QCOMPARE(Values(book.idsGivenThisRun()), (QList<int>{6, 7}));
    QCOMPARE(book.idFor("AB000004").grant, IdBook::Grant::NoIdLeft);

    // Without a pool, the log's ID still stands.
    IdBook planOnly({}, {}, {failed});
    QCOMPARE(IdOf(planOnly.idFor("AB000001").id), 5);
    // With no pool to draw from, an unknown serial is "not in plan"; "no ID left" is kept for a
    // pool that has run out.
    QCOMPARE(planOnly.idFor("AB000009").grant, IdBook::Grant::NotInPlan);

    // A line written ahead with no outcome after it (the run died while the
    // reader was being set): the ID is that serial's, known to it, and no
    // other serial's; nor is that reader done.
    ProvisionRecord ahead = Record("AB000005", 6, QStringLiteral("setting"));
    IdBook resumed(Ids({6, 7}), {}, {ahead});
    QCOMPARE(IdOf(resumed.idFor("AB000006").id), 7);
    const IdBook::Answer own = resumed.idFor("AB000005");
    QCOMPARE(IdOf(own.id), 6);
    QVERIFY(own.known);
    QVERIFY(!resumed.poolHasFree());
    QVERIFY(!resumed.doneWith("AB000005"));
}

void TestProvisionBook::planReserved()
{
    PlanEntry row;
    row.serial = "AB000001";
    row.id = reader::ReaderId::ofValue(3);
    row.lineIndex = Line9600;
    row.mode = Rs485_32;
    // The pool also contains 3, which the plan row claims. That ID stays reserved for the planned
    // serial even before its reader turns up.
    IdBook book(Ids({3, 4}), {row}, {});
    QVERIFY(book.poolHasFree());
    const IdBook::Answer stranger = book.idFor("AB000009");
    // The stranger skips the reserved 3 and gets 4. From then on the pool has nothing free, though
    // 3 has not been given out yet.
    QCOMPARE(IdOf(stranger.id), 4);
    QVERIFY(!book.poolHasFree());
    QCOMPARE(book.idFor("AB000008").grant, IdBook::Grant::NoIdLeft);
    const IdBook::Answer planned = book.idFor("AB000001");
    QCOMPARE(planned.grant, IdBook::Grant::Given);
    QCOMPARE(IdOf(planned.id), 3);
    // The answer brings the plan's row along, so the caller gets the line and mode to set together
    // with the ID.
    QCOMPARE(planned.plan.serial, row.serial);
    QCOMPARE(planned.plan.lineIndex, Line9600);
    QCOMPARE(planned.plan.mode.mode, Rs485_32.mode);
    QCOMPARE(Values(book.idsGivenThisRun()), (QList<int>{3, 4}));
}

void TestProvisionBook::idTakenAndNotInPlan()
{
    PlanEntry row;
    row.serial = "AB000001";
    row.id = reader::ReaderId::ofValue(3);
    // The log has bound ID 3 to another serial, and a record that ended in lost-at-id binds like
    // any other: that reader may have taken the ID before it was lost.
    IdBook book({}, {row}, {Record("AB000002", 3, QStringLiteral("lost-at-id"))});
    const IdBook::Answer taken = book.idFor("AB000001");
    // The log's binding wins over the plan. The answer names the serial that holds the ID and
    // still carries the plan's row, so that a message can show both sides.
    QCOMPARE(taken.grant, IdBook::Grant::IdTaken);
    QCOMPARE(taken.takenBy, QByteArray("AB000002"));
    QCOMPARE(taken.plan.id.value(), 3);
    const IdBook::Answer stranger = book.idFor("AB000007");
    QCOMPARE(stranger.grant, IdBook::Grant::NotInPlan);
    QVERIFY(stranger.plan.serial.isEmpty());
    QVERIFY(!book.poolHasFree());
    QVERIFY(book.idsGivenThisRun().isEmpty());
}

void TestProvisionBook::doneWith()
{
    ProvisionRecord done = Record("AB000001", 5, QStringLiteral("done"));
    ProvisionRecord laterFailed = Record("AB000001", 5, QStringLiteral("failed-at-mode"));
    ProvisionRecord skipped = Record("AB000002", -1, QStringLiteral("skipped"));
    IdBook book(Ids({6, 7, 8}), {}, {done, laterFailed, skipped});
    // A failure logged after a success does not undo it: the settings of the successful record are
    // still returned.
    QCOMPARE(book.doneWith("AB000001"), std::optional<ProvisionSettings>(done.set));
    QVERIFY(!book.doneWith("AB000002"));
    QVERIFY(!book.doneWith("AB000003"));

    ProvisionRecord already = Record("AB000003", 6, QStringLiteral("already-done"));
    already.set.mode = reader::OutputMode{1, 0, 2};
    // Adds a record during the run, which must count at once in the same way as those read from
    // the log at the start.
    book.record(already);
    QCOMPARE(book.doneWith("AB000003"), std::optional<ProvisionSettings>(already.set));
    ProvisionSettings otherRs485 = already.set;
    otherRs485.mode.rs485 = 1;
    // The settings returned let a caller tell whether the reader was done with the values wanted
    // now; a difference in the rs485 digit alone is enough to make them unequal.
    QVERIFY(*book.doneWith("AB000003") != otherRs485);
    // A line this run wrote binds its ID even when it failed.
    book.record(Record("AB000004", 7, QStringLiteral("lost-at-verify")));
    QVERIFY(!book.doneWith("AB000004"));
    // Of the pool 6, 7, 8 the first went to AB000003 and the second to AB000004 through the
    // recorded lines, so 8 is what remains.
    QCOMPARE(IdOf(book.idFor("AB000005").id), 8);
    QCOMPARE(IdOf(book.idFor("AB000004").id), 7);
}

void TestProvisionBook::threadsNeverShare()
{
    // Many books asked at once, so that the threads do meet inside one.
    constexpr int Threads = 8;
    // 8 threads with 12 serials each ask for 96 IDs, just under the 99 in the pool, so each serial
    // must get one. Raising either number beyond that would make some answers NoIdLeft and fail
    // the count below.
    constexpr int SerialsEach = 12;
    constexpr int Books = 300;
    QList<reader::ReaderId> pool;
    for (int id = MinReaderId; id <= MaxReaderId; ++id)
        pool << reader::ReaderId::ofValue(id);
    std::vector<std::unique_ptr<IdBook>> books;
    for (int b = 0; b < Books; ++b)
        books.push_back(
            std::make_unique<IdBook>(pool, QList<PlanEntry>(), QList<ProvisionRecord>()));
    // One list for each pair of book and thread, made before the threads start: thread 3 uses slot
    // 2 * 8 + 3 = 19 for book 2. No slot has two writers, so the lists need no lock of their own.
    std::vector<QList<int>> given(Books * Threads);
    RunTogether(Threads, [&](int t) {
        for (int b = 0; b < Books; ++b) {
            for (int i = 0; i < SerialsEach; ++i) {
                // Threads use separate serials: thread 0 has 0 to 11, thread 1 has 12 to 23,
                // written as "00000012" and so on. An ID that shows up twice in a book was
                // therefore given to two readers.
                const QByteArray serial =
                    QByteArray::number(t * SerialsEach + i).rightJustified(8, '0');
                const IdBook::Answer a = books[b]->idFor(serial);
                if (a.grant == IdBook::Grant::Given) given[b * Threads + t] << IdOf(a.id);
            }
        }
    });
    for (int b = 0; b < Books; ++b) {
        QSet<int> all;
        for (int t = 0; t < Threads; ++t) {
            // Answers other than Given were not stored, so a list that is too short shows a
            // refused serial.
            QCOMPARE(given[b * Threads + t].size(), SerialsEach);
            for (int id : given[b * Threads + t])
                all.insert(id);
        }
        // The set drops duplicates: if two threads had been given the same ID, it would hold fewer
        // than 96.
        QCOMPARE(all.size(), Threads * SerialsEach);
        QCOMPARE(books[b]->idsGivenThisRun().size(), Threads * SerialsEach);
    }
}

// Makes a main() with a core application and no GUI, so the tests run without a display. The moc
// file is included below because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestProvisionBook)
#include "tst_provision_book.moc"
