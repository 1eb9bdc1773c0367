// The window against a reader on a real COM port of the system: under Wine,
// the Linux simulated reader that scripts/windows/wine-tests.sh started on a
// pseudo-terminal mapped to COM<NXR_TEST_READER_COM>, with a new card held to
// it every 500 ms. A scan finds and reads it, a card read shows its cards; both
// checked as the window's tests on Linux check them.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "Beep.h"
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

  private:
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

QTEST_MAIN(TestComPortWindow)
#include "tst_ui_comport.moc"
