// The window against a reader on a real COM port of the system: under Wine,
// the Linux simulated reader that scripts/windows/wine-tests.sh started on a
// pseudo-terminal mapped to COM<NXR_TEST_READER_COM>, with a new card held to
// it every 500 ms. A scan finds and reads it, a card read shows its cards; both
// checked as the window's tests on Linux check them. Where the harness has
// them (under Wine), two more readers: one on NXR_TEST_SECOND_COM, found past
// a COM3 that nxr300.exe read-cards holds, and one beyond COM16
// (NXR_TEST_HIGH_COM, at NXR_TEST_HIGH_LINE), which the search never reaches
// and the tooltip names.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "Beep.h"
#include "CommandSet.h"
#include "InputBlock.h"
#include "LampColours.h"
#include "MessageTable.h"
#include "Module.h"
#include "Settings.h"
#include "ui_Module.h"

#include <memory>

namespace
{

// A new card comes every 500 ms: two cards are shown well within this; a
// run that shows fewer is stopped here and fails.
constexpr qint64 CardRunLimitMs = 10000;

// The harness's reader: its COM number and its log of frames.
int ReaderCom()
{
    return qEnvironmentVariableIntValue("NXR_TEST_READER_COM");
}

QString ReaderLogPath()
{
    return qEnvironmentVariable("NXR_TEST_READER_LOG");
}

// The command texts the reader logged as received, from byte offset `from`
// of its log on. A log line of a received frame reads
// "<ms> <baud> rx \t<text><checksum>\r", the control characters escaped.
QList<QByteArray> ReceivedSince(qint64 from)
{
    QFile log(ReaderLogPath());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from)) return {};
    static const QRegularExpression received(QStringLiteral(R"( rx \\t(.*)[0-9A-F]{2}\\r$)"));
    QList<QByteArray> texts;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QRegularExpressionMatch m = received.match(QString::fromLatin1(line));
        if (m.hasMatch()) texts.append(m.captured(1).toLatin1());
    }
    return texts;
}

qint64 ReaderLogSize()
{
    return QFile(ReaderLogPath()).size();
}

constexpr int ChildStartMs = 20000;
constexpr int ChildEndMs = 30000;
const QString ReaderLine = QStringLiteral("19200,e,8,1");

// The scan settings of the machine, put back when a case ends: the cases
// below store their own, and a scan saves where it found the reader.
struct KeptScanSettings {
    KeptScanSettings() : commNo(ScanCommNo), line(ScanBaudRate), lineNo(ScanBaudRateNo) {}
    ~KeptScanSettings()
    {
        ScanCommNo = commNo;
        ScanBaudRate = line;
        ScanBaudRateNo = lineNo;
        StoreScanSettings();
    }
    KeptScanSettings(const KeptScanSettings&) = delete;
    KeptScanSettings& operator=(const KeptScanSettings&) = delete;
    int commNo;
    QString line;
    int lineNo;
};

void StoreScan(int commNo, const QString& line)
{
    ScanCommNo = commNo;
    ScanBaudRate = line;
    ScanBaudRateNo = DefaultLineSetting;
    for (int i = 0; i < BaudRateCount; ++i)
        if (line == QLatin1String(BaudRateList[i])) ScanBaudRateNo = i;
    StoreScanSettings();
}

} // namespace

class TestComPortWindow : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        // Run by the harness only; without its reader there is nothing to test,
        // and that is a failure, not a skip.
        QVERIFY2(ReaderCom() > 0, "NXR_TEST_READER_COM is not set: run make test-windows");
        QVERIFY2(QFile::exists(ReaderLogPath()), qPrintable(ReaderLogPath()));
        FillMessageTable();
        SetBeepHook([this](unsigned hz, unsigned ms) { beeps.append({hz, ms}); });
    }
    void cleanupTestCase() { SetBeepHook({}); }

    void scanFindsReader();
    void cardReadShowsCards();
    void heldPortNamedWhenFoundElsewhere();
    void portsBeyondSearchNamed();

  private:
    // A new window, as the program opens it, with the stored settings of now.
    void openWindow();
    void saveScreenshot(const QString& name, const QPixmap& picture);

    std::unique_ptr<TfrmModule> w;
    QList<QPair<unsigned, unsigned>> beeps;
};

// Pictures of the window for people to look at (docs/screenshots/), where
// the harness asks for them.
void TestComPortWindow::saveScreenshot(const QString& name, const QPixmap& picture)
{
    const QString dir = qEnvironmentVariable("NXR_TEST_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QVERIFY(picture.save(dir + QLatin1Char('/') + name));
}

void TestComPortWindow::scanFindsReader()
{
    w = std::make_unique<TfrmModule>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The settings are the system's (under Wine the prefix's own), kept from
    // earlier runs: the texts compared below are the English ones.
    if (LanguageNo != 0) QTest::mouseClick(w->ui->btnEng, Qt::LeftButton);
    QCOMPARE(LanguageNo, 0);
    // Every picture of the window was drawn (on Windows from the PNG files
    // made at build time).
    const QList<QAbstractButton*> pictured = {w->ui->btnScan, w->ui->btnReadCard,
                                              w->ui->btnFactoryW26};
    for (QAbstractButton* b : pictured) {
        const QImage picture = b->icon().pixmap(b->iconSize()).toImage();
        bool drawn = false;
        for (int y = 0; y < picture.height() && !drawn; ++y)
            for (int x = 0; x < picture.width() && !drawn; ++x)
                drawn = qAlpha(picture.pixel(x, y)) != 0;
        QVERIFY2(drawn, qPrintable(b->objectName()));
    }

    const qint64 logBefore = ReaderLogSize();
    beeps.clear();
    QTest::mouseClick(w->ui->btnScan, Qt::LeftButton);

    QVERIFY(ReaderFound);
    QCOMPARE(w->ui->pnMsg->text(),
             QStringLiteral("Get Reader Info Ok. (COM : #%1)").arg(ReaderCom()));
    QCOMPARE(w->ui->pnSerial->text(), MessageRow(RowSerialNumber) + QStringLiteral(" : 12345678"));
    QCOMPARE(w->ui->pnVersion->text(), MessageRow(RowVersion) + QStringLiteral(" : 03.20-01"));
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(beeps.size(), 1);
    QCOMPARE(beeps.first().first, BeepHighHz);
    QVERIFY(w->isEnabled());
    QVERIFY(!w->inputBlock->isEngaged());
    // The information read ends the scan: the reader's information, version
    // and output mode, in this order.
    const QList<QByteArray> got = ReceivedSince(logBefore);
    QVERIFY2(got.size() >= 3, qPrintable(QString::number(got.size())));
    QCOMPARE(got.mid(got.size() - 3), (QList<QByteArray>{"A00B", "A00V", "A00A"}));
    saveScreenshot(QStringLiteral("window-windows-scan.png"), w->grab());
}

void TestComPortWindow::cardReadShowsCards()
{
    QVERIFY2(w && ReaderFound, "needs the scan before it");
    const QString idle = MessageRow(RowCardId);
    const QString caption = w->ui->btnReadCard->text();
    static const QRegularExpression shownCard(
        QStringLiteral(R"(^Card ID : (\d{10})  ([0-9A-F]{8})\(H\)$)"));

    // The run is a loop inside the click handler; a timer looks at the window
    // while the loop hands messages on, and clicks again to stop once two
    // different cards were shown.
    QStringList seen;
    QPixmap cardShot;
    bool stateDuringRun = false;
    bool stopClicked = false;
    QTimer look;
    look.setInterval(0);
    QElapsedTimer clock;
    connect(&look, &QTimer::timeout, this, [&] {
        if (stopClicked) return;
        const QString text = w->ui->pnCardID->text();
        if (text != idle && (seen.isEmpty() || seen.last() != text)) seen.append(text);
        if (seen.size() == 1)
            stateDuringRun =
                CardReading && w->ui->btnReadCard->text() == MessageRow(RowCancelReadCard) &&
                w->ui->shCard->brushColor() == LampYellow && !w->ui->btnScan->isEnabled();
        if (seen.size() == 1 && cardShot.isNull()) cardShot = w->grab();
        if (seen.size() >= 2 || clock.elapsed() > CardRunLimitMs) {
            stopClicked = true;
            QTest::mouseClick(w->ui->btnReadCard, Qt::LeftButton);
        }
    });
    beeps.clear();
    const qint64 logBefore = ReaderLogSize();
    clock.start();
    look.start();
    QTest::mouseClick(w->ui->btnReadCard, Qt::LeftButton);
    look.stop();

    QVERIFY2(seen.size() >= 2, qPrintable(seen.join(QLatin1Char('|'))));
    for (const QString& text : seen) {
        const QRegularExpressionMatch m = shownCard.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QCOMPARE(m.captured(1).toULongLong(), m.captured(2).toULongLong(nullptr, 16));
    }
    QVERIFY(stateDuringRun);
    saveScreenshot(QStringLiteral("window-windows-card.png"), cardShot);
    // Stopped by the user: yellow lamp, high beep, the card field idle again.
    QVERIFY(!CardReading);
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(beeps.size(), 1);
    QCOMPARE(beeps.first().first, BeepHighHz);
    QCOMPARE(w->ui->shCard->brushColor(), LampWhite);
    QCOMPARE(w->ui->pnCardID->text(), idle);
    QCOMPARE(w->ui->btnReadCard->text(), caption);
    // A run sends nothing but the card command.
    const QList<QByteArray> got = ReceivedSince(logBefore);
    QVERIFY(!got.isEmpty());
    for (const QByteArray& text : got)
        QCOMPARE(text, QByteArray("A00F"));
}

void TestComPortWindow::openWindow()
{
    w = std::make_unique<TfrmModule>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    if (LanguageNo != 0) QTest::mouseClick(w->ui->btnEng, Qt::LeftButton);
}

// nxr300.exe read-cards holds the reader's port; the window's scan passes it
// by, finds the second reader, shows the find as always, and the tooltip
// names the port it passed by.
void TestComPortWindow::heldPortNamedWhenFoundElsewhere()
{
    const int second = qEnvironmentVariableIntValue("NXR_TEST_SECOND_COM");
    if (second <= 0) QSKIP("NXR_TEST_SECOND_COM names no second reader");
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/nxr300.exe");
    if (!QFile::exists(program)) QSKIP("nxr300.exe is not beside the test");
    KeptScanSettings kept;
    const QString held = QStringLiteral("COM%1").arg(ReaderCom());
    QProcess cards;
    cards.start(program, {QStringLiteral("--port"), held, QStringLiteral("--line"), ReaderLine,
                          QStringLiteral("--format"), QStringLiteral("csv"),
                          QStringLiteral("read-cards")});
    // Its first card says that it holds the port.
    QVERIFY(cards.waitForReadyRead(ChildStartMs));

    StoreScan(ReaderCom(), ReaderLine);
    openWindow();
    w->ui->chkLock->setChecked(true);
    QTest::mouseClick(w->ui->btnScan, Qt::LeftButton);
    cards.kill();
    cards.waitForFinished(ChildEndMs);

    QVERIFY(ReaderFound);
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Get Reader Info Ok. (COM : #%1)").arg(second));
    QCOMPARE(w->ui->pnSerial->text(), MessageRow(RowSerialNumber) + QStringLiteral(" : 55555555"));
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    // Wine keeps a device that reaches nothing behind COM1 and COM2, which
    // the search meets first and the tooltip names as well.
    const QString tip = w->ui->pnMsg->toolTip();
    qInfo("%s", qPrintable(tip));
    const QStringList lines = tip.split(QLatin1Char('\n'));
    QCOMPARE(lines.at(0), MessageRow(RowPortsNotOpened));
    const QString heldText = QStringLiteral("%1 \\\\.\\%1: %2 - %3")
                                 .arg(held, MessageRow(RowPortHeld), MessageRow(RowAdviceCloseOther));
    QVERIFY2(lines.contains(heldText), qPrintable(tip));
    for (const QString& line : lines.mid(1))
        QVERIFY2(!line.startsWith(QStringLiteral("COM%1 ").arg(second)), qPrintable(tip));
    QCOMPARE(w->ui->pnMsg->accessibleDescription(), w->ui->pnMsg->toolTip());
}

// With the line setting locked to the one of the reader beyond COM16, the
// search of COM1 to COM16 finds nothing: the window says what it always
// said, and the tooltip names that port and how to reach it.
void TestComPortWindow::portsBeyondSearchNamed()
{
    const int high = qEnvironmentVariableIntValue("NXR_TEST_HIGH_COM");
    const QString highLine = qEnvironmentVariable("NXR_TEST_HIGH_LINE");
    if (high <= 0 || highLine.isEmpty()) QSKIP("NXR_TEST_HIGH_COM names no reader beyond COM16");
    KeptScanSettings kept;
    StoreScan(0, highLine);
    openWindow();
    w->ui->chkLock->setChecked(true);
    beeps.clear();
    QTest::mouseClick(w->ui->btnScan, Qt::LeftButton);

    QVERIFY(!ReaderFound);
    QCOMPARE(w->ui->pnMsg->text(), MessageRow(RowReaderNotFound));
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QCOMPARE(beeps.size(), 1);
    QCOMPARE(beeps.first().first, BeepLowHz);
    const QString tip = w->ui->pnMsg->toolTip();
    const QString com = QStringLiteral("COM%1").arg(high);
    QVERIFY2(tip.contains(MessageRow(RowBeyondSearch).arg(com)), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("nxr300 --port %1 scan").arg(com)), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("Device Manager")), qPrintable(tip));
    QCOMPARE(w->ui->pnMsg->accessibleDescription(), tip);
}

QTEST_MAIN(TestComPortWindow)
#include "tst_ui_comport.moc"
