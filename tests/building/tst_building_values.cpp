// The survey's values in-process: the site file in the forms people and
// spreadsheets write it, the verdict on what a port gave, the read commands
// that alone may be sent, the exit code's rule, and the HTML's escaping and
// language. No port is opened.
#include <QTemporaryDir>
#include <QTest>

#include "HtmlReport.h"
#include "SiteFile.h"
#include "SurveyJudge.h"
#include "SurveyRead.h"
#include "SurveyRender.h"

using namespace survey;

// QTest carries data columns by metatype, so the types used in addColumn and QFETCH are declared
// here. QFETCH must name the same type as the column it reads, or the test stops at the fetch.
Q_DECLARE_METATYPE(survey::Status)
Q_DECLARE_METATYPE(survey::Expectation)
Q_DECLARE_METATYPE(survey::Reading)
Q_DECLARE_METATYPE(survey::LogBook)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(Language)

namespace
{

// Line settings are compared by index. The site file rows write them both ways, as the bare number
// 5 and as the text 9600,n,8,1, and both must come out as these indexes.
constexpr int FactoryLine = 5; // 19200,e,8,1
constexpr int SlowLine = 2;    // 9600,n,8,1
// The two modes differ in their first member alone, the mode digit, so a mode difference in
// verdict_data comes from that digit.
const reader::OutputMode Wiegand26{0, 0, 1};
const reader::OutputMode Rs485With32{1, 0, 1};

Reading Answered(const QByteArray& serial, int id, const reader::OutputMode& mode, int line)
{
    Reading r;
    r.opened = true;
    r.answered = true;
    r.serial = serial;
    r.id = reader::ReaderId::ofValue(id);
    // A negative mode digit makes a reading whose mode was not read. The modes passed in this file
    // are 0 and 1, so the row for an unread mode clears the flag itself.
    r.modeRead = mode.mode >= 0;
    r.mode = mode;
    r.lineIndex = line;
    return r;
}

// What is left at its default is not expected: an empty serial, or -1 for the ID or the line,
// leaves that point out of the verdict. The rows depend on this to test one source or one setting
// at a time.
Expectation Expect(const QByteArray& serial, int id = -1, reader::OutputMode mode = {},
                   int line = -1)
{
    Expectation e;
    e.serial = serial;
    e.id = id;
    e.mode = mode;
    e.lineIndex = line;
    return e;
}

LogBook LogOf(const QByteArray& serial, int id, const reader::OutputMode& mode, int line)
{
    LogBook book;
    // A book that was given but lacks the reader's serial leads to Unknown, while the default
    // LogBook of the other rows leads to Answered when the site expects nothing either.
    book.given = true;
    ProvisionRecord r;
    r.serial = serial;
    r.set.id = id;
    r.set.mode = mode;
    r.set.lineIndex = line;
    r.result.kind = ProvisionResult::Kind::Done;
    // The book is looked up by serial, so the key has to be the serial the record itself carries.
    book.last.insert(serial, r);
    return book;
}

// Entries of these statuses and nothing else.
QList<SurveyEntry> EntriesOf(const QList<Status>& statuses)
{
    QList<SurveyEntry> entries;
    for (Status s : statuses) {
        SurveyEntry e;
        e.status = s;
        entries << e;
    }
    return entries;
}

} // namespace

// QTest runs the private slots in this order, and a slot with a _data twin once for each row the
// twin adds. The rows hold the input and the expected result, and the slot builds the survey's own
// types from them and compares.
class TestBuildingValues : public QObject
{
    Q_OBJECT

  private slots:
    void siteFileForms_data();
    void siteFileForms();
    void verdict_data();
    void verdict();
    void onlyReadCommands_data();
    void onlyReadCommands();
    void readingOrder_data();
    void readingOrder();
    void totalsWords_data();
    void totalsWords();
    void exitCodeRule_data();
    void exitCodeRule();
    void htmlEscapedAndInTheLanguage();
    void unusablePortsWords_data();
    void unusablePortsWords();
};

void TestBuildingValues::siteFileForms_data()
{
    // Whatever its form, each file describes exactly one reader. Headers, comments, blank lines
    // and padding have to vanish, or the size check in siteFileForms() fails before a field is
    // compared.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("mode"); // the output mode's digit, -1 none
    QTest::addColumn<int>("line");
    QTest::newRow("by hand") << QByteArray("Lobby,COM3\n") << "Lobby"
                             << "COM3" << QByteArray() << -1 << -1 << -1;
    // The quoted comma stays inside the place, com7 becomes COM7, 07 becomes 7 and rs485-32 gives
    // mode digit 1. The quoted 9600,n,8,1 becomes index 2, and the last line, nothing but commas,
    // is no second target.
    QTest::newRow("spreadsheet: BOM, header, CRLF, quoted")
        << QByteArray("\xEF\xBB\xBFName,Port,Serial,ID,Mode,Line\r\n\"Floor 2, door "
                      "1\",com7,SV000001,07,rs485-32,\"9600,n,8,1\"\r\n,,,,,\r\n")
        << "Floor 2, door 1"
        << "COM7" << QByteArray("SV000001") << 7 << 1 << SlowLine;
    // Blanks around a field are dropped, and the empty serial and mode between the commas count as
    // not given. The URL is kept whole with its colons and slashes, and the lone 5 is taken as an
    // index.
    QTest::newRow("comments, blanks, index line, URL")
        << QByteArray("# the lobby\n\n  Lobby , rfc2217://127.0.0.1:4001 , , 12 , , 5 \n")
        << "Lobby"
        << "rfc2217://127.0.0.1:4001" << QByteArray() << 12 << -1 << FactoryLine;
    // With semicolons between the fields, the commas of 9600,n,8,1 belong to the value. Splitting
    // this file at commas as well would cut the line setting into four fields.
    QTest::newRow("semicolons, the line unquoted")
        << QByteArray("Place;Port;Serial;ID;Mode;Line\r\nHall;COM2;;3;;9600,n,8,1\r\n") << "Hall"
        << "COM2" << QByteArray() << 3 << -1 << SlowLine;
    // The header names three columns, so the ID, mode and line that have no column come out as -1.
    QTest::newRow("tabs") << QByteArray("place\tport\tserial\nHall\tCOM2\tSV000002\n") << "Hall"
                          << "COM2" << QByteArray("SV000002") << -1 << -1 << -1;
    const QString utf16 = QStringLiteral("place,port,serial,id\r\nT\u00fcr 1,COM4,,9\r\n");
    QByteArray le("\xFF\xFE");
    // The length is passed because ASCII characters in UTF-16 contain zero bytes, which would end
    // a C string. The units are copied as they lie in memory, two bytes each, which fits the mark
    // FF FE on a little-endian host.
    le.append(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
    QTest::newRow("UTF-16 with its byte-order mark")
        << le << QStringLiteral("T\u00fcr 1") << "COM4" << QByteArray() << 9 << -1 << -1;
    QTest::newRow("header in the report's Chinese")
        << QByteArray("\xE4\xBD\x8D\xE7\xBD\xAE,port\nLobby,COM3\n") << "Lobby"
        << "COM3" << QByteArray() << -1 << -1 << -1;
    // Eight fields stand against six named columns, and the seventh holds a space. Fields past the
    // last named column are accepted here because they are blank.
    QTest::newRow("a spreadsheet's padding past the last column")
        << QByteArray("place;port;serial;id;mode;line;;\r\nLobby;COM3;;;;; ;\r\n") << "Lobby"
        << "COM3" << QByteArray() << -1 << -1 << -1;
    // Of the mode's digits 102 the test compares the first, 1. The device path must keep its case,
    // unlike com7 above.
    QTest::newRow("digits for the mode")
        << QByteArray("place,port,serial,id,mode\nA,/dev/ttyUSB0,,,102\n") << "A"
        << "/dev/ttyUSB0" << QByteArray() << -1 << 1 << -1;
}

void TestBuildingValues::siteFileForms()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    // Closing flushes the bytes to disk; ReadSiteFile() opens the path by itself and would
    // otherwise find a short or empty file.
    f.close();
    const auto read = ReadSiteFile(path);
    // The result holds either an error text or the targets. The error is asked for first so that a
    // refused file fails with its reason, as std::get on the wrong alternative would throw.
    if (const QString* error = std::get_if<QString>(&read)) QFAIL(qPrintable(*error));
    const QList<SurveyTarget> site = std::get<QList<SurveyTarget>>(read);
    // This has to come before first(), which must not be called on an empty list.
    QCOMPARE(site.size(), 1);
    const SurveyTarget& t = site.first();
    QTEST(t.place, "place");
    QTEST(t.port.name(), "port");
    QTEST(t.site.serial, "serial");
    QTEST(t.site.id, "id");
    QTEST(t.site.mode.mode, "mode");
    QTEST(t.site.lineIndex, "line");
}

void TestBuildingValues::verdict_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<Expectation>("site");
    QTest::addColumn<LogBook>("logs");
    QTest::addColumn<Reading>("seen");
    QTest::addColumn<Status>("status");
    QTest::addColumn<int>("differences");
    const Reading good = Answered("SV000001", 5, Wiegand26, FactoryLine);
    const Expectation all = Expect("SV000001", 5, Wiegand26, FactoryLine);
    // These readings go through the stages of a port in turn: not opened, opened without an
    // answer, and opened but stopped. The last equals silent except for its flag, so Judge() must
    // look at the stop before it calls a reader not answering.
    Reading closed;
    Reading silent;
    silent.opened = true;
    Reading stopped = silent;
    stopped.stopped = true;
    Reading modeUnread = good;
    modeUnread.modeRead = false;
    QTest::newRow("all as expected")
        << "COM1" << all << LogBook() << good << Status::AsExpected << 0;
    QTest::newRow("nothing expected")
        << "COM1" << Expectation() << LogBook() << good << Status::Answered << 0;
    QTest::newRow("ID and line drifted")
        << "COM1" << Expect("SV000001", 6, Wiegand26, SlowLine) << LogBook() << good
        << Status::Differs << int(IdDiffers | LineDiffers);
    // The copied reading still holds the expected mode value, yet with modeRead false it counts as
    // a mode difference: a mode that was expected but not read is not taken as confirmed.
    QTest::newRow("mode not read")
        << "COM1" << all << LogBook() << modeUnread << Status::Differs << int(ModeDiffers);
    // Another serial than the site's outranks the settings. The differences stay 0, as comparing
    // settings says nothing when a different reader hangs there.
    QTest::newRow("swapped, whatever else")
        << "COM1" << Expect("SV000009", 5) << LogBook() << good << Status::Swapped << 0;
    QTest::newRow("the log says the mode")
        << "COM1" << Expectation() << LogOf("SV000001", 5, Rs485With32, FactoryLine) << good
        << Status::Differs << int(ModeDiffers);
    // The site's word wins setting by setting: its ID 5 replaces the log's 7, while the mode and
    // line still come from the log and match what was read.
    QTest::newRow("the site's ID over the log's")
        << "COM1" << Expect(QByteArray(), 5) << LogOf("SV000001", 7, Wiegand26, FactoryLine) << good
        << Status::AsExpected << 0;
    QTest::newRow("no log knows it")
        << "COM1" << Expectation() << LogOf("SV000002", 5, Wiegand26, FactoryLine) << good
        << Status::Unknown << 0;
    QTest::newRow("raw TCP: the line is the server's")
        << "socket://127.0.0.1:4001" << Expect("SV000001", 5, Wiegand26, SlowLine) << LogBook()
        << good << Status::AsExpected << 0;
    QTest::newRow("not answering")
        << "COM1" << all << LogBook() << silent << Status::NotAnswering << 0;
    QTest::newRow("port unusable")
        << "COM1" << all << LogBook() << closed << Status::PortUnusable << 0;
    QTest::newRow("stopped first") << "COM1" << all << LogBook() << stopped << Status::NotRead << 0;
}

void TestBuildingValues::verdict()
{
    QFETCH(QString, port);
    QFETCH(Expectation, site);
    QFETCH(LogBook, logs);
    QFETCH(Reading, seen);
    SurveyEntry e;
    e.target.port = port.startsWith(QLatin1String("COM"))
                        ? reader::ReaderPort::com(port.mid(3).toInt())
                        : reader::ReaderPort::path(port);
    e.target.site = site;
    e.seen = seen;
    // Judge() writes its verdict into the entry, so target and reading have to be filled in before
    // the call.
    Judge(e, logs);
    QTEST(e.status, "status");
    QTEST(e.differences, "differences");
}

void TestBuildingValues::onlyReadCommands_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("read");
    QTest::newRow("info") << QByteArray("A00B") << true;
    QTest::newRow("version") << QByteArray("A00V") << true;
    // A00A is also the start of the mode-setting command A00A001 below. The check must therefore
    // look at the whole command; matching by prefix would let a write through to the reader.
    QTest::newRow("mode read") << QByteArray("A00A") << true;
    QTest::newRow("mode set") << QByteArray("A00A001") << false;
    QTest::newRow("set ID") << QByteArray("A00C1234567805") << false;
    QTest::newRow("set line") << QByteArray("A00E2") << false;
    QTest::newRow("card poll") << QByteArray("A00F") << false;
    QTest::newRow("lower case") << QByteArray("a00b") << false;
}

void TestBuildingValues::onlyReadCommands()
{
    QFETCH(QByteArray, command);
    QTEST(IsSurveyCommand(command), "read");
}

void TestBuildingValues::readingOrder_data()
{
    QTest::addColumn<QList<QList<int>>>("lines"); // each port's line settings
    QTest::addColumn<std::vector<int>>("order");
    QTest::newRow("all alike: the file's order")
        << QList<QList<int>>{{5}, {5}, {5}} << std::vector<int>{0, 1, 2};
    QTest::newRow("two line settings first, the rest in order")
        << QList<QList<int>>{{5}, {2, 5}, {5}, {3, 5}} << std::vector<int>{1, 3, 0, 2};
    // The ports have 2, 12 and 1 line settings, so the order is 1, 0, 2: more settings come
    // earlier, and ports with equally many keep the file's order, as the row above shows.
    QTest::newRow("all speeds before two")
        << QList<QList<int>>{{2, 5}, {5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, {5}}
        << std::vector<int>{1, 0, 2};
    QTest::newRow("none") << QList<QList<int>>{} << std::vector<int>{};
}

void TestBuildingValues::readingOrder()
{
    QFETCH(QList<QList<int>>, lines);
    // The result holds indexes into the list passed in, not the ports' settings.
    QTEST(ReadingOrder(lines), "order");
}

void TestBuildingValues::totalsWords_data()
{
    QTest::addColumn<QList<Status>>("statuses");
    QTest::addColumn<QString>("words");
    QTest::newRow("one reader") << QList<Status>{Status::NotAnswering}
                                << QStringLiteral("1 reader: 1 not answering");
    QTest::newRow("two readers") << QList<Status>{Status::AsExpected, Status::AsExpected}
                                 << QStringLiteral("2 readers: 2 as expected");
}

void TestBuildingValues::totalsWords()
{
    QFETCH(QList<Status>, statuses);
    // The entries carry a status alone, so the sentence rests on the counts by status. A status
    // with no entries is left out of it.
    QTEST(TotalsText(TotalsOf(EntriesOf(statuses)), Language::English), "words");
}

void TestBuildingValues::exitCodeRule_data()
{
    QTest::addColumn<QList<Status>>("statuses");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("as expected and answered")
        << QList<Status>{Status::AsExpected, Status::Answered} << 0;
    QTest::newRow("one differs") << QList<Status>{Status::AsExpected, Status::Differs} << 1;
    QTest::newRow("one unknown") << QList<Status>{Status::AsExpected, Status::Unknown} << 1;
    // One unusable port among others is exit code 1. Code 3 takes a survey in which no port could
    // be used, as in the next row.
    QTest::newRow("some unusable") << QList<Status>{Status::PortUnusable, Status::AsExpected} << 1;
    QTest::newRow("all unusable") << QList<Status>{Status::PortUnusable, Status::PortUnusable} << 3;
}

void TestBuildingValues::exitCodeRule()
{
    QFETCH(QList<Status>, statuses);
    QTEST(SurveyExitCode(EntriesOf(statuses)), "exitCode");
}

// A place name is the user's text, shown as text; the page names its language.
void TestBuildingValues::htmlEscapedAndInTheLanguage()
{
    SurveyEntry e;
    e.target.place = QStringLiteral("<script>alert(1)</script> & \"Co\"");
    e.target.port = reader::ReaderPort::com(1);
    e.status = Status::NotAnswering;
    const QString en = QString::fromUtf8(
        RenderHtml(SurveyReport({e}, QStringLiteral("site.csv"), QDateTime(), Language::English)));
    // Both checks are needed: the absence of the raw tag would also hold if the name were dropped
    // from the page, and the second shows it is there in escaped form.
    QVERIFY(!en.contains(QLatin1String("<script>")));
    QVERIFY(
        en.contains(QLatin1String("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Co&quot;")));
    QVERIFY(en.contains(QLatin1String("<html lang=\"en\">")));
    const QString big5 = QString::fromUtf8(RenderHtml(
        SurveyReport({e}, QStringLiteral("site.csv"), QDateTime(), Language::TraditionalChinese)));
    QVERIFY(big5.contains(QLatin1String("<html lang=\"zh-Hant\">")));
    // The words for a reader that does not answer must be translated too; a page could name the
    // right language and still show English text.
    QVERIFY(big5.contains(QString::fromUtf16(u"無回應")));
}

void TestBuildingValues::unusablePortsWords_data()
{
    QTest::addColumn<Language>("language");
    QTest::newRow("English") << Language::English;
    QTest::newRow("simplified Chinese") << Language::SimplifiedChinese;
    QTest::newRow("traditional Chinese") << Language::TraditionalChinese;
}

// A port that could not be used carries its trouble, and each output makes
// its words: the table and the HTML in the language asked for, the CSV
// (English words, as every other field of it) and the JSON in English.
void TestBuildingValues::unusablePortsWords()
{
    QFETCH(Language, language);
    SurveyEntry e;
    e.target.port = reader::ReaderPort::com(9);
    e.status = Status::PortUnusable;
    // COM9 is the port asked for and has no link, and COM3 and COM4 are the ones the advice can
    // offer. The sentence is built from these parts at output time, which lets one entry serve
    // each language.
    e.trouble.diagnosis.port.commNo = 9;
    e.trouble.diagnosis.port.state = ComState::NoLink;
    e.trouble.diagnosis.open.error = PortError::NoLink;
    e.trouble.advice = PortTrouble::Advice::ComNumbersThatExist;
    e.trouble.comNumbers = {QStringLiteral("COM3"), QStringLiteral("COM4")};
    const QString asked = PortTroubleSentence(e.trouble, language);
    const QString english = PortTroubleSentence(e.trouble, Language::English);
    QVERIFY(english.contains(QLatin1String("COM3, COM4")));
    // Comparing two truth values checks both directions: the sentence equals the English one for
    // English and has to differ for the Chinese rows, so an untranslated sentence fails.
    QCOMPARE(asked == english, language == Language::English);

    QCOMPARE(DetailsText(e, language), asked);
    // Index 0 is the table's heading line and index 1 the entry. The sentence is the last thing on
    // its line.
    QVERIFY(SurveyTable({e}, language).at(1).endsWith(asked));
    const QString html = QString::fromUtf8(
        RenderHtml(SurveyReport({e}, QStringLiteral("site.csv"), QDateTime(), language)));
    QVERIFY(html.contains(asked.toHtmlEscaped()));
    const QList<QByteArray> csv = SurveyCsv({e}).split('\n');
    // The line begins with a comma because the entry has no place. The sentence itself contains a
    // comma and so goes through CsvField(), and the '\r' is left over from splitting CRLF lines at
    // '\n'.
    QCOMPARE(csv.at(1), ",COM9,port-unusable,,,,,,,,,,," + CsvField(english) + '\r');
    const QJsonObject json = EntryJson(e);
    // The reason is a fixed token for programs to test, and the message is the English sentence
    // even when the row's language is Chinese.
    QCOMPARE(json.value(QStringLiteral("reason")).toString(), QStringLiteral("no-link"));
    QCOMPARE(json.value(QStringLiteral("message")).toString(), english);
}

QTEST_GUILESS_MAIN(TestBuildingValues)
#include "tst_building_values.moc"
