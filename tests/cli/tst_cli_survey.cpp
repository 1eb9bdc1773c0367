// "nxr300 survey" run as a program against a simulated building: readers of
// nxr300-sim on real ptys, some behind a real ser2net on loopback (RFC 2217
// and raw TCP), with drift, swaps, silent ports, a COM without a device and
// a refusing server planted. Each planted fault must come out rightly in the
// JSON, the CSV, the HTML and the table; nothing but the three read commands
// may reach a reader; bad input is refused before anything is sent.
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "Chromium.h"
#include "ManualKeys.h"
#include "ProgramRun.h"
#include "SurveyCase.h"
#include "WholeName.h"

namespace
{

// The code 3 is expected just when no port at all could be used. Places 8 and 19 alone end with 3,
// while place 8 beside the good place 0 ends with 1, like drift or silence.
constexpr int ExitDone = 0;
constexpr int ExitNotAsExpected = 1;
constexpr int ExitBadUsage = 2;
constexpr int ExitPortUnusable = 3;

// The tests take single readers out of PlantedBuilding(SuiteBuilding) by index, up to 19, so a
// smaller building would leave those at() calls out of range.
constexpr int SuiteBuilding = 20;
// As a site line, 5 goes with "19200,e,8,1" in the expected traces below, and 2 goes with
// "9600,n,8,1".
constexpr int FactoryLine = 5;
constexpr int AnsweringPlace = 9; // of the planted cycle: a pty reader as expected
// The screenshot's size in CSS pixels: the whole table of the suite's building.
constexpr int ShotWidth = 1200;
constexpr int ShotHeight = 1100;
// A4 in PostScript points, and what a PDF's rounding may leave of it.
constexpr double A4Width = 595.28;
constexpr double A4Height = 841.89;
// The slack applies to each side. A page of 595 x 842 points passes, being 0.28 and 0.11 off; US
// Letter at 612 x 792 fails, being 16.72 and 49.89 off, and so does A4 turned sideways.
constexpr double PointSlack = 2.0;
// The status cells' backgrounds as the report colours them.
const QRgb GoodBackground = qRgb(0xd6, 0xf0, 0xd6);
const QRgb WarningBackground = qRgb(0xfb, 0xe7, 0xb5);
const QRgb BadBackground = qRgb(0xf6, 0xcf, 0xcf);
// A status cell is some 150 x 25 pixels; a tenth of one is surely a cell.
constexpr int CellPixels = 300;

// Adds 1 for each pixel whose red, green and blue match exactly; RGB_MASK drops the alpha byte
// from both sides. Blended pixels at the edges of letters therefore do not count, which is why
// callers ask for a fraction of a cell only. A null image has no rows and gives 0.
int PixelsOf(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & RGB_MASK) == (colour & RGB_MASK);
    return n;
}

// Commands are looked up whole, so one that merely begins like a read command but carries more
// bytes is not in the set and fails the test.
const QSet<QByteArray> ReadCommands{"A00B", "A00V", "A00A"};

// A missing key or a value that is no array gives an empty list, since toArray() falls back to an
// empty array. A reader planted without differences therefore passes whether "differs" is empty or
// left out.
QStringList Strings(const QJsonValue& v)
{
    QStringList list;
    for (const QJsonValue& x : v.toArray())
        list << x.toString();
    return list;
}

// The fields of a CSV line the survey writes (quoted fields hold commas).
QStringList CsvFields(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Inside quotes a doubled quote stands for one quote character. Take "a,""b""",c as the
        // line: the first quote opens the field, the comma is kept as text, each pair adds one
        // quote, the last single quote closes, and the fields are a,"b" and c. This case must be
        // tested before the plain quote below, which would otherwise toggle twice and lose the
        // character.
        if (quoted && c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == c) {
            field += c;
            // Steps over the second quote of the pair, which would otherwise be read as a closing
            // quote.
            ++i;
        } else if (c == QLatin1Char('"')) {
            // A quote that only opens or closes is not added to the field; it just decides whether
            // the next comma separates.
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // No comma follows the last field, so it is added here. An empty line thus yields one empty
    // field, not an empty list.
    return fields << field;
}

} // namespace

class TestCliSurvey : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void buildingReportedRightly();
    void htmlAsSeenAndPrinted();
    void exitCodes_data();
    void exitCodes();
    void lineSettingsAskedInRounds_data();
    void lineSettingsAskedInRounds();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();

  private:
    ProgramRun run(const QStringList& args) { return c->run(args); }
    QString path(const QString& name) const { return c->path(name); }
    bool startBuilding(const QList<BuildingReader>& readers) { return c->startBuilding(readers); }

    // Made anew by init() for each test function and each data row, so a variable put into its env
    // by one test does not reach the next.
    std::unique_ptr<SurveyCase> c;
};

void TestCliSurvey::init()
{
    c = std::make_unique<SurveyCase>(QStringLiteral(NXR300_PROGRAM),
                                     QStringLiteral(NXR_SIM_PROGRAM));
    // When a check fails inside init(), Qt Test does not run the test function, so the tests may
    // use c without checking it again.
    QVERIFY(c->isValid());
}

void TestCliSurvey::cleanup()
{
    // This belongs here and not at the end of each test, because a failing QVERIFY or QCOMPARE
    // returns from the test function at once and would skip it.
    c.reset();
}

// The whole building at once: JSON, CSV and HTML from one run, the table from
// a second; each reader's status and what differs as planted; the summary's
// counts; the manual's keys; and only read commands heard.
void TestCliSurvey::buildingReportedRightly()
{
    QVERIFY(startBuilding(PlantedBuilding(SuiteBuilding)));
    const QList<BuildingReader>& planted = c->building->readers();
    // One run writes all three forms, so the JSON on standard output and the two files are
    // compared against the same readings.
    const ProgramRun r = run(
        {QStringLiteral("--site"), path(QStringLiteral("site.csv")), QStringLiteral("--log"),
         path(QStringLiteral("log.csv")), QStringLiteral("--csv"), path(QStringLiteral("s.csv")),
         QStringLiteral("--html"), path(QStringLiteral("s.html")), QStringLiteral("--json")});
    QVERIFY2(!r.crashed, qPrintable(r.err));
    QCOMPARE(r.exitCode, ExitNotAsExpected);

    const QList<QJsonObject> lines = JsonLines(r.out);
    // One line for each reader and the summary last. The count is checked first because the loop
    // below indexes lines by reader.
    QCOMPARE(lines.size(), planted.size() + 1);
    // Keys are gathered over all the lines because some may appear for certain statuses only, such
    // as the reason checked for an unusable port. No single line would show the full set.
    QSet<QString> keysSeen;
    for (int i = 0; i < planted.size(); ++i) {
        const QJsonObject o = lines.at(i);
        NoteKeys(o, QString(), keysSeen);
        const QString what = planted.at(i).place + QStringLiteral(" at ") + c->building->portOf(i);
        // Line i has to belong to reader i, so this also holds the output to the order of the
        // planted readers.
        QCOMPARE(o.value(QStringLiteral("port")).toString(), c->building->portOf(i));
        QVERIFY2(o.value(QStringLiteral("status")).toString() == planted.at(i).status,
                 qPrintable(what + QStringLiteral(": ") + QJsonDocument(o).toJson()));
        // The lists are compared in order, so the same differences in another order fail.
        QCOMPARE(Strings(o.value(QStringLiteral("differs"))), planted.at(i).differs);
        if (planted.at(i).status == QLatin1String("port-unusable"))
            QVERIFY(!o.value(QStringLiteral("reason")).toString().isEmpty());
    }
    const QJsonObject summary = lines.last();
    NoteKeys(summary, QString(), keysSeen);
    QCOMPARE(summary.value(QStringLiteral("readers")).toInt(), int(planted.size()));
    // The wanted counts come from the planted list itself, so a change to the planted readers
    // needs no new numbers here. The summary's names are not the status words: "notAsExpected" is
    // matched with "differs" alone, and swapped, silent and unknown readers have counts of their
    // own.
    const auto count = [&](const char* status) {
        return int(std::count_if(planted.cbegin(), planted.cend(), [&](const BuildingReader& b) {
            return b.status == QLatin1String(status);
        }));
    };
    QCOMPARE(summary.value(QStringLiteral("asExpected")).toInt(), count("as-expected"));
    QCOMPARE(summary.value(QStringLiteral("notAsExpected")).toInt(), count("differs"));
    QCOMPARE(summary.value(QStringLiteral("swapped")).toInt(), count("swapped"));
    QCOMPARE(summary.value(QStringLiteral("notAnswering")).toInt(), count("not-answering"));
    QCOMPARE(summary.value(QStringLiteral("portUnusable")).toInt(), count("port-unusable"));
    QCOMPARE(summary.value(QStringLiteral("unknown")).toInt(), count("unknown"));
    const QSet<QString> manual =
        ManualKeys(QStringLiteral(NXR300_MANUAL_SOURCE), QStringLiteral("survey"));
    // The sets must be equal, so this fails both for a key the program prints but the manual lacks
    // and for one the manual lists but no line carried. A new key in the output needs its entry in
    // the manual too.
    QVERIFY2(manual == keysSeen, qPrintable(DescribeKeys(manual, keysSeen)));

    QFile csv(path(QStringLiteral("s.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // The file ends its lines with CR LF; skipping empty parts drops the empty piece after the
    // last one, so that the count below is the header plus the readers.
    const QStringList csvLines =
        QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(csvLines.size(), planted.size() + 1);
    // The column is found by its heading, so columns may move. Without such a heading indexOf()
    // gives -1, value(-1) gives an empty string, and the comparison below fails instead of reading
    // out of range.
    const int statusColumn = int(CsvFields(csvLines.first()).indexOf(QStringLiteral("status")));
    for (int i = 0; i < planted.size(); ++i) {
        const QStringList fields = CsvFields(csvLines.at(i + 1));
        QCOMPARE(fields.value(0), planted.at(i).place);
        QCOMPARE(fields.value(statusColumn), planted.at(i).status);
    }

    QFile html(path(QStringLiteral("s.html")));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    // Splitting leaves the text before the table as piece 0 and the heading row as piece 1, and
    // mid(2) drops both. With 20 readers there must be 22 pieces. A further plain <tr> in the
    // report, for totals say, would upset the count.
    const QStringList rows = page.split(QStringLiteral("<tr>")).mid(2);
    QCOMPARE(rows.size(), planted.size());
    const QMap<QString, QString> words{{"as-expected", "as expected"},
                                       {"differs", "not as expected"},
                                       {"swapped", "swapped"},
                                       {"unknown", "unknown reader"},
                                       {"not-answering", "not answering"},
                                       {"port-unusable", "port unusable"}};
    for (int i = 0; i < planted.size(); ++i) {
        // The file is read as source text here, so a place holding & or < has to be looked for in
        // its escaped form.
        QVERIFY2(rows.at(i).contains(planted.at(i).place.toHtmlEscaped()), qPrintable(rows.at(i)));
        QVERIFY2(
            rows.at(i).contains(QStringLiteral(" %1</td>").arg(words.value(planted.at(i).status))),
            qPrintable(rows.at(i)));
    }

    // The table, in a second run: each reader's line carries its status.
    const ProgramRun text = run({QStringLiteral("--site"), path(QStringLiteral("site.csv")),
                                 QStringLiteral("--log"), path(QStringLiteral("log.csv"))});
    QCOMPARE(text.exitCode, ExitNotAsExpected);
    const QStringList table = text.outLines();
    QCOMPARE(table.size(), planted.size() + 2); // header, readers, totals
    for (int i = 0; i < planted.size(); ++i) {
        const QString& line = table.at(i + 1);
        // The blank after the place keeps a name from matching a longer one: "Room 1" does not
        // pass for a line that begins with "Room 10".
        QVERIFY2(line.startsWith(planted.at(i).place + QLatin1Char(' ')), qPrintable(line));
        const QString word = words.value(planted.at(i).status);
        QVERIFY2(
            QRegularExpression(QStringLiteral("\\s%1(\\s|$)").arg(word)).match(line).hasMatch(),
            qPrintable(line));
    }

    // The simulator is stopped before its record is read, so that the list no longer grows while
    // it is checked.
    c->building->sim().stop();
    const QList<QByteArray> heard = c->building->commandsHeard();
    // All three commands must have been heard, since the loop below would pass on an empty list
    // and prove nothing.
    QVERIFY(heard.contains("A00B") && heard.contains("A00V") && heard.contains("A00A"));
    for (const QByteArray& command : heard)
        QVERIFY2(ReadCommands.contains(command), command.constData());
}

// The report as a browser shows and prints it: every place with its status
// in words, the statuses in their colours, nothing loaded from anywhere, an
// A4 page; and in the user's language. NXR_SURVEY_SCREENSHOT names where the
// screenshot is kept (scripts/screenshot.sh puts it into docs/screenshots/).
void TestCliSurvey::htmlAsSeenAndPrinted()
{
    Chromium browser;
    // Skipped before the building is started, so a machine without the browser spends no time on
    // the survey.
    if (!browser.isValid()) QSKIP("chromium is not installed (scripts/install-deps.sh)");
    QVERIFY(startBuilding(PlantedBuilding(SuiteBuilding)));
    const QString html = path(QStringLiteral("survey.html"));
    const ProgramRun r =
        run({QStringLiteral("--site"), path(QStringLiteral("site.csv")), QStringLiteral("--log"),
             path(QStringLiteral("log.csv")), QStringLiteral("--html"), html});
    QCOMPARE(r.exitCode, ExitNotAsExpected);
    QFile file(html);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(file.readAll());
    // The search ignores case and covers the whole source, not just tags that load something. A
    // plain link or a namespace address with "http:" in it therefore fails too.
    for (const char* outside :
         {"http:", "https:", "<script", "<link", "<img", "url(", "@import", "src="})
        QVERIFY2(!source.contains(QLatin1String(outside), Qt::CaseInsensitive), outside);

    QString dom, error;
    // The DOM is what the browser made of the page, so these checks cover the parsed document and
    // not just the text of the file.
    QVERIFY2(browser.dumpDom(html, &dom, &error), qPrintable(error));
    for (const BuildingReader& b : c->building->readers())
        QVERIFY2(dom.contains(b.place), qPrintable(b.place));
    for (const char* word : {"as expected", "not as expected", "swapped", "unknown reader",
                             "not answering", "port unusable", "Totals"})
        QVERIFY2(dom.contains(QLatin1String(word)), word);

    const QString png = path(QStringLiteral("survey.png"));
    QVERIFY2(browser.screenshot(html, png, ShotWidth, ShotHeight, &error), qPrintable(error));
    const QImage shot(png);
    QVERIFY(!shot.isNull());
    QVERIFY(PixelsOf(shot, GoodBackground) > CellPixels);
    QVERIFY(PixelsOf(shot, WarningBackground) > CellPixels);
    QVERIFY(PixelsOf(shot, BadBackground) > CellPixels);
    const QString keep = qEnvironmentVariable("NXR_SURVEY_SCREENSHOT");
    if (!keep.isEmpty()) {
        // QFile::copy() does not overwrite, so an older screenshot has to go first. The result of
        // remove() is not checked because there may be none yet.
        QFile::remove(keep);
        QVERIFY(QFile::copy(png, keep));
    }

    const QString pdf = path(QStringLiteral("survey.pdf"));
    QVERIFY2(browser.printToPdf(html, pdf, &error), qPrintable(error));
    QFile printed(pdf);
    QVERIFY(printed.open(QIODevice::ReadOnly));
    const QByteArray bytes = printed.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    const QSizeF page = PdfPageSize(bytes);
    QVERIFY2(qAbs(page.width() - A4Width) < PointSlack &&
                 qAbs(page.height() - A4Height) < PointSlack,
             qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
    QVERIFY(PdfPageCount(bytes) >= 1);

    // In simplified Chinese, as the locale asks.
    c->env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    // A file of its own, so the page read below cannot be the English one from the first run.
    const QString zh = path(QStringLiteral("survey-zh.html"));
    const ProgramRun chinese = run(
        {QStringLiteral("--site"), path(QStringLiteral("site.csv")), QStringLiteral("--html"), zh});
    QCOMPARE(chinese.exitCode, ExitNotAsExpected);
    // Fills dom afresh; the checks below see the Chinese page alone.
    QVERIFY2(browser.dumpDom(zh, &dom, &error), qPrintable(error));
    QVERIFY(dom.contains(QStringLiteral("lang=\"zh-Hans\"")));
    // The words mean, in order: as expected, not as expected, reader swapped, no answer. A changed
    // translation has to be changed here as well.
    for (const char16_t* word : {u"符合预期", u"与预期不符", u"读卡机被调换", u"无回应"})
        QVERIFY2(dom.contains(QString::fromUtf16(word)), qPrintable(QString::fromUtf16(word)));
}

void TestCliSurvey::exitCodes_data()
{
    QTest::addColumn<QList<int>>("kinds"); // places of the planted cycle
    QTest::addColumn<int>("exitCode");
    QTest::newRow("all as expected") << QList<int>{0, 9, 10, 15} << ExitDone;
    QTest::newRow("one not answering") << QList<int>{0, 7} << ExitNotAsExpected;
    QTest::newRow("one drifted") << QList<int>{0, 2} << ExitNotAsExpected;
    // With every port unusable nothing could be read, which is kept apart from a survey that found
    // something wrong. The next row adds one good reader and gets the ordinary code 1.
    QTest::newRow("no port usable") << QList<int>{8, 19} << ExitPortUnusable;
    QTest::newRow("one port unusable") << QList<int>{0, 8} << ExitNotAsExpected;
}

void TestCliSurvey::exitCodes()
{
    QFETCH(QList<int>, kinds);
    QFETCH(int, exitCode);
    const QList<BuildingReader> all = PlantedBuilding(SuiteBuilding);
    QList<BuildingReader> chosen;
    for (int k : kinds)
        chosen << all.at(k);
    QVERIFY(startBuilding(chosen));
    const ProgramRun r = run({QStringLiteral("--site"), path(QStringLiteral("site.csv"))});
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
}

void TestCliSurvey::lineSettingsAskedInRounds_data()
{
    QTest::addColumn<int>("place"); // of the planted cycle
    // A value of -1 keeps the site line the reader was planted with; any other replaces it.
    QTest::addColumn<int>("siteLine");
    // The link's trace of the port: each opening ("open 19200,e,8,1"), each
    // "A00B" and whether it was answered ("B" or "-").
    QTest::addColumn<QStringList>("asked");
    const QString slow = QStringLiteral("9600,n,8,1");
    const QString factory = QStringLiteral("19200,e,8,1");
    const QString open = QStringLiteral("open ");
    // An answer ends the search: one opening, one question, and no second round.
    QTest::newRow("answers at the site's line")
        << 0 << FactoryLine << QStringList{open + factory, factory + " B"};
    // The silent first setting costs one question only. The answer at the second setting comes
    // before any second round, so the list has four entries and not more.
    QTest::newRow("talks at the stored line, not the site's")
        << 4 << -1 << QStringList{open + slow, slow + " -", open + factory, factory + " B"};
    QTest::newRow("silent, one line setting: one opening, asked twice")
        << 7 << -1 << QStringList{open + factory, factory + " -", factory + " -"};
    QTest::newRow("silent behind RFC 2217, two line settings: a connection for each try")
        << 14 << 2 << QStringList{open + slow, slow + " -", open + factory, factory + " -",
                                  open + slow, slow + " -", open + factory, factory + " -"};
    // Two settings in two rounds make four openings and four questions. Asking twice at the first
    // setting before moving on would give the same number of questions in another order, and the
    // comparison would fail.
    QTest::newRow("silent, two line settings: each asked once, then again")
        << 7 << 2 << QStringList{open + slow, slow + " -", open + factory, factory + " -",
                                 open + slow, slow + " -", open + factory, factory + " -"};
}

// The order of the tries at one port, from the link's frame trace: a reader
// at the second line setting is found after one silent reply window at the
// first, and a silent port is still asked twice at each.
void TestCliSurvey::lineSettingsAskedInRounds()
{
    QFETCH(int, place);
    QFETCH(int, siteLine);
    QFETCH(QStringList, asked);
    const QList<BuildingReader> all = PlantedBuilding(SuiteBuilding);
    BuildingReader b = all.at(place);
    if (siteLine >= 0) b.siteLine = siteLine;
    // A building of silent ports alone has no simulator: a reader beside it.
    QVERIFY(startBuilding({b, all.at(AnsweringPlace)}));
    // The reader under test is first in the list given to startBuilding(), so its port is number
    // 0.
    const QString port = c->building->portOf(0);
    // Turns on the debug output of this logging category, which the loop below reads from standard
    // error. It must be set before the run; without it no step would be found and seen would stay
    // empty.
    c->env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("nxr.link.debug=true"));
    const ProgramRun r = run({QStringLiteral("--site"), path(QStringLiteral("site.csv"))});
    QVERIFY2(!r.crashed, qPrintable(r.err));
    // The first group is the line setting, the second the event: the port opened, the question
    // sent, a reply window that passed in silence, or a reply beginning with B. The <TAB> and <LF>
    // are literal text in the trace, not control characters. If the wording of the trace changes,
    // this pattern has to change with it.
    static const QRegularExpression step(
        QStringLiteral(R"( ([0-9]+,[noems],[78],[12]) (opened|-> <TAB>A00B|<- nothing|<- <LF>B))"));
    QStringList seen;
    // True from an "A00B" sent until the next reply or silence, which clears it, so that silence
    // after some other command is not counted. For example "opened" adds "open 19200,e,8,1", the
    // question only sets the flag, and "<- nothing" then adds "19200,e,8,1 -".
    bool askedInfo = false;
    for (const QString& line : r.errLines()) {
        const QRegularExpressionMatch m = step.match(line);
        // The reader beside it writes to the same trace. Lines that do not name this port are
        // dropped, or its openings and answers would be mixed in.
        if (!m.hasMatch() || !NamesWhole(line, port)) continue;
        const QString what = m.captured(2);
        if (what == QLatin1String("opened"))
            seen << QStringLiteral("open ") + m.captured(1);
        else if (what.startsWith(QLatin1String("->")))
            askedInfo = true;
        else if (std::exchange(askedInfo, false))
            seen << m.captured(1) + (what.endsWith(QLatin1Char('B')) ? " B" : " -");
    }
    // The whole list is compared, so one opening or question too many fails just as a missing one
    // does.
    QCOMPARE(seen, asked);
}

// Every case is refused before any port opens: the simulator hears nothing.
void TestCliSurvey::refusedBeforeAnythingIsSent_data()
{
    // An empty value means that no --site is passed, not that an empty site file is written.
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<QStringList>("args");
    // Only has to occur somewhere in standard error, so a row may give just the part of the
    // message that matters.
    QTest::addColumn<QString>("told");
    const QByteArray good = "place,port\nLobby,COM1\n";
    QTest::newRow("bad port") << QByteArray("Lobby,COM1\nHall,dev-ttyS0\n") << QStringList()
                              << "site.csv:2: bad port \"dev-ttyS0\"; a line is place,port";
    QTest::newRow("bad id") << QByteArray("Lobby,COM1,SV000001,100\n") << QStringList()
                            << "site.csv:1: bad ID \"100\"";
    // The message quotes "Anschluss" alone, so the semicolons are taken as separators. Since "Ort"
    // is not one of the known first words, the line is read as a reader and its second field as a
    // port.
    QTest::newRow("a header in other words")
        << QByteArray("Ort;Anschluss;Seriennummer\r\nEingang;COM1;SV000001\r\n") << QStringList()
        << "site.csv:1: bad port \"Anschluss\"; a line is place,port[,serial][,id][,mode][,line]: "
           "port COMn, a device path, rfc2217://host:port or socket://host:port; a header line "
           "begins with place, name or location";
    QTest::newRow("open quote") << QByteArray("\"Lobby,COM1\n") << QStringList() << "site.csv:1:";
    // Seven fields, where a line has six at most: the last, x, is the one too many.
    QTest::newRow("too many fields")
        << QByteArray("Lobby,COM1,SV000001,1,wiegand26,5,x\n") << QStringList()
        << "site.csv:1: too many fields; a line is place,port[,serial][,id][,mode][,line]";
    // Port names are compared without regard to case here, so com1 is the same port as COM1.
    QTest::newRow("port twice") << QByteArray("Lobby,COM1\nHall,com1\n") << QStringList()
                                << "site.csv:2: port COM1 given twice (first on line 1)";
    // A heading and a comment line do not count as readers. The fault lies in the file as a whole,
    // so the message has no line number.
    QTest::newRow("no reader") << QByteArray("place,port\n# none yet\n") << QStringList()
                               << "site.csv: the site file names no reader";
    // A path that cannot be written has to be refused at the start, not after all the ports have
    // been read.
    QTest::newRow("html not writable")
        << good << QStringList{"--html", "/nonexistent/folder/s.html"}
        << "/nonexistent/folder/s.html";
    QTest::newRow("csv is a folder") << good << QStringList{"--csv", "/tmp"} << "/tmp: is a folder";
    // The file twice.csv is written by the test function below; both its rows set ID 05, for two
    // different serials.
    QTest::newRow("log gives an ID twice")
        << good << QStringList{"--log", "twice.csv"}
        << "ID 05 is given to serial \"SV000002\" here and to serial \"SV000001\"";
    QTest::newRow("port given twice")
        << QByteArray() << QStringList{"--port", "COM1", "--port", "COM1"} << "COM1";
    QTest::newRow("no ports") << QByteArray() << QStringList() << "survey needs the ports";
    // The value 0 lies just below the allowed range of 1 to 256.
    QTest::newRow("bad jobs") << good << QStringList{"--jobs", "0"}
                              << "--jobs takes a number 1-256";
    QTest::newRow("site and port") << good << QStringList{"--port", "COM1"} << "not with --port";
}

void TestCliSurvey::refusedBeforeAnythingIsSent()
{
    QFETCH(QByteArray, site);
    QFETCH(QStringList, args);
    QFETCH(QString, told);
    // One reader is enough: it gives a running simulator whose record can show that nothing was
    // sent.
    QList<BuildingReader> one = PlantedBuilding(1);
    QVERIFY(startBuilding(one));
    QFile twice(path(QStringLiteral("twice.csv")));
    QVERIFY(twice.open(QIODevice::WriteOnly));
    // Both rows have found_id 01 and set_id 05 and end as done, but one is for SV000001 and the
    // other for SV000002. That is the clash the row "log gives an ID twice" expects to be told;
    // the other rows do not name this file.
    twice.write("time,port,serial,version,found_id,found_mode,found_line,set_id,set_mode,set_line,"
                "result,note\n"
                "2027-01-04T09:00:00+00:00,COM1,SV000001,03.20-01,01,wiegand26,,05,,,done,\n"
                "2027-01-04T09:01:00+00:00,COM2,SV000002,03.20-01,01,wiegand26,,05,,,done,\n");
    // Closed by hand because twice lives until the end of the function; text still in its buffer
    // would be missing when the program reads the file.
    twice.close();
    QStringList all = args;
    if (!site.isEmpty()) {
        // This file object ends with the block, which closes it and writes out its buffer before
        // the program is run.
        QFile f(path(QStringLiteral("site.csv")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(site);
        // A bare name, so that the messages begin with "site.csv:" as the rows expect. It relies
        // on the program running in the folder that path() points into.
        all << QStringLiteral("--site") << QStringLiteral("site.csv");
    }
    const ProgramRun r = run(all);
    QCOMPARE(r.exitCode, ExitBadUsage);
    QVERIFY2(r.err.contains(told), qPrintable(r.err));
    // A refusal goes to standard error alone, so whatever reads the output gets no half-made
    // table.
    QVERIFY(r.out.isEmpty());
    c->building->sim().stop();
    QVERIFY2(c->building->commandsHeard().isEmpty(),
             qPrintable(QString::fromLatin1(c->building->commandsHeard().join(' '))));
}

// Runs with a QCoreApplication, so no display is needed; QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestCliSurvey)
#include "tst_cli_survey.moc"
