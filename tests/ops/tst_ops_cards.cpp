// Read Card against the simulated reader on ptys, through the real window. A
// run is a loop inside the click handler, so what happens during it is checked
// from a timer that fires while the loop hands messages on (CardRunDriver).

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include "Beep.h"
#include "InputBlock.h"
#include "MessageTable.h"
#include "Module.h"
#include "OpsHarness.h"
#include "Settings.h"
#include "ui_Module.h"

namespace
{

const QString CardIdIdle = QStringLiteral("Card ID");
const QString ReadCardCaption = QStringLiteral("Read Card (Change to RS485 Mode)");
const QString ScanOk = QStringLiteral("Get Reader Info Ok. (COM : #1)");

QList<QWidget*> RunControls(TfrmModule* w)
{
    return {w->ui->btnExit,     w->ui->btnScan, w->ui->btnFactoryW26, w->ui->btnID,
            w->ui->btnBaudRate, w->ui->btnMode, w->ui->gbDefault,     w->ui->btnEng,
            w->ui->btnGB,       w->ui->btnBIG5};
}

QList<QWidget*> UsableDuringRun(TfrmModule* w)
{
    return {w->ui->btnReadCard, w->ui->cmbBaudRate, w->ui->sbID,   w->ui->cmbMode,
            w->ui->cmbWiegand,  w->ui->cmbRS485,    w->ui->chkLock};
}

// What must hold once a run has ended, however it ended.
void CheckRunEnded(TfrmModule* w)
{
    QVERIFY(!CardReading);
    QCOMPARE(w->ui->pnCardID->text(), CardIdIdle);
    QCOMPARE(w->ui->btnReadCard->text(), ReadCardCaption);
    for (QWidget* c : RunControls(w))
        QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(w->isEnabled());
    QVERIFY(!w->inputBlock->isEngaged());
    QVERIFY(!w->tmrBusy->isActive());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace

class TestCardReading : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { InitOpsTests(); }

    void refusedBeforeScan();
    void cardShown_data();
    void cardShown();
    void otherReplyLengthsPassedOver_data();
    void otherReplyLengthsPassedOver();
    void stopClickMakesOneMorePoll();
    void clickAfterStopRequestHasNoEffect();
    void readerLost_data();
    void readerLost();
    void portHeldByAnotherProgram();
    void cardLampTurnsWhiteAfterOneSecond();
};

void TestCardReading::refusedBeforeScan()
{
    OpsHarness h;
    QVERIFY(h.startSim(SimOptions()));
    TfrmModule* w = h.openWindow();
    w->ui->shComm->setBrushColor(LampYellow);
    w->ui->pnMsg->setText(QStringLiteral("something else"));

    QTest::mouseClick(w->ui->btnReadCard, Qt::LeftButton);

    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Start Scan Reader!"));
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepLowHz});
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(w->ui->shCard->brushColor(), LampWhite);
    QCOMPARE(w->ui->btnReadCard->text(), ReadCardCaption);
    QVERIFY(!CardReading);
    QVERIFY(h.commands().isEmpty());
}

void TestCardReading::cardShown_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QString>("shown");

    const QString en = QStringLiteral("English");
    QTest::newRow("00BC614E") << en << QByteArray("00BC614E")
                              << QStringLiteral("Card ID : 0012345678  00BC614E(H)");
    QTest::newRow("FFFFFFFF") << en << QByteArray("FFFFFFFF")
                              << QStringLiteral("Card ID : 4294967295  FFFFFFFF(H)");
    QTest::newRow("80000000") << en << QByteArray("80000000")
                              << QStringLiteral("Card ID : 2147483648  80000000(H)");
    QTest::newRow("00000000") << en << QByteArray("00000000")
                              << QStringLiteral("Card ID : 0000000000  00000000(H)");
    QTest::newRow("traditional Chinese") << QStringLiteral("ChineseBIG5") << QByteArray("00BC614E")
                                         << QString::fromUtf8("卡片ID : 0012345678  00BC614E(H)");
}

void TestCardReading::cardShown()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, card);
    QFETCH(QString, shown);

    OpsHarness h;
    h.writeSettings(0, 5, QStringLiteral("19200,e,8,1"), language);
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    const QString scanText = w->ui->pnMsg->text();
    const QString idle = MessageRow(RowCardId);
    const QString caption = w->ui->btnReadCard->text();
    h.reader().presentCard(card);

    QString seen;
    bool stateDuringRun = false;
    QStringList wrongDuringRun;
    CardRunDriver run(w, [&](qint64) {
        if (w->ui->pnCardID->text() == idle) return false;
        seen = w->ui->pnCardID->text();
        for (QWidget* c : RunControls(w))
            if (c->isEnabled()) wrongDuringRun << c->objectName();
        for (QWidget* c : UsableDuringRun(w))
            if (!c->isEnabled()) wrongDuringRun << c->objectName();
        stateDuringRun = CardReading && w->isEnabled() && !w->inputBlock->isEngaged() &&
                         w->tmrBusy->isActive() &&
                         w->ui->btnReadCard->text() == MessageRow(RowCancelReadCard) &&
                         w->ui->shCard->brushColor() == LampYellow && w->tmrCard->isActive() &&
                         QGuiApplication::overrideCursor() == nullptr;
        return true;
    });
    run.start();

    QVERIFY(!run.timedOut());
    QCOMPARE(seen, shown);
    QVERIFY(stateDuringRun);
    QVERIFY2(wrongDuringRun.isEmpty(), qPrintable(wrongDuringRun.join(' ')));
    // Stopped by the user: yellow lamp, high beep, the message stays.
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    QCOMPARE(w->ui->pnMsg->text(), scanText);
    QCOMPARE(w->ui->shCard->brushColor(), LampWhite);
    QCOMPARE(w->ui->pnCardID->text(), idle);
    QCOMPARE(w->ui->btnReadCard->text(), caption);
    if (language == QStringLiteral("English")) CheckRunEnded(w);
    // A run sends nothing but the card command.
    const QList<QByteArray> cmds = h.commands();
    QVERIFY(!cmds.isEmpty());
    QCOMPARE(CountOf(cmds, "A00F"), cmds.size());
    QVERIFY(ReaderFound);
}

void TestCardReading::otherReplyLengthsPassedOver_data()
{
    QTest::addColumn<int>("frameLength");
    QTest::newRow("16 bytes") << 16;
    QTest::newRow("18 bytes") << 18;
}

void TestCardReading::otherReplyLengthsPassedOver()
{
    QFETCH(int, frameLength);

    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    h.reader().addFault(WrongLength("A00F", frameLength));
    h.reader().presentCard("00BC614E");

    bool shownAnything = false;
    CardRunDriver run(w, [&](qint64) {
        shownAnything = shownAnything || w->ui->pnCardID->text() != CardIdIdle ||
                        w->ui->shCard->brushColor() != LampWhite;
        return CountOf(h.commands(), "A00F") >= 4;
    });
    run.start();

    QVERIFY(!run.timedOut());
    QVERIFY(!shownAnything);
    // The card went out in a reply of the wrong length; no card after it.
    // (A run that got no reply at all fails here rather than reading past the
    // end of the log.)
    QVERIFY(!h.reader().sentReplies().isEmpty());
    QCOMPARE(h.reader().sentReplies().first().size(), frameLength);
    QCOMPARE(h.reader().cardsWaiting(), 0);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    CheckRunEnded(w);
}

void TestCardReading::stopClickMakesOneMorePoll()
{
    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    h.reader().presentCard("00000001");

    int pollsAtStop = -1;
    CardRunDriver run(w, [&](qint64) {
        // The card has just been shown: the run is in its pauses before the
        // next poll. That poll still goes out and its card is still taken.
        if (!w->ui->pnCardID->text().endsWith(QStringLiteral("00000001(H)"))) return false;
        pollsAtStop = CountOf(h.commands(), "A00F");
        h.reader().presentCard("00000002");
        return true;
    });
    run.start();

    QVERIFY(!run.timedOut());
    QVERIFY(pollsAtStop > 0);
    QCOMPARE(CountOf(h.commands(), "A00F"), pollsAtStop + 1);
    QCOMPARE(h.reader().cardsWaiting(), 0);
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    QCOMPARE(w->ui->pnMsg->text(), ScanOk);
    CheckRunEnded(w);

    // Between two polls lie at least the 80 pauses of 1 ms.
    const QList<SimReceived> got = h.reader().received();
    for (int i = 1; i < got.size(); ++i)
        QVERIFY2(got[i].ms - got[i - 1].ms >= 80,
                 qPrintable(QString::number(got[i].ms - got[i - 1].ms)));
}

void TestCardReading::clickAfterStopRequestHasNoEffect()
{
    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();

    int pollsAtStop = -1;
    CardRunDriver run(w, [&](qint64) {
        if (CountOf(h.commands(), "A00F") < 2) return false;
        pollsAtStop = CountOf(h.commands(), "A00F");
        // The stop request, then at once another click while the stopped run
        // still holds the port.
        QTest::mouseClick(w->ui->btnReadCard, Qt::LeftButton);
        QTest::mouseClick(w->ui->btnReadCard, Qt::LeftButton);
        return true;
    });
    run.clickToStop = false;
    run.start();

    QVERIFY(!run.timedOut());
    QVERIFY(CountOf(h.commands(), "A00F") <= pollsAtStop + 1);
    // One run, ended as stopped; no second opening was attempted.
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    QCOMPARE(w->ui->pnMsg->text(), ScanOk);
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    CheckRunEnded(w);

    // Once the run has ended, a click starts a new one.
    h.reader().clearLog();
    h.reader().presentCard("0000ABCD");
    bool shown = false;
    CardRunDriver again(w, [&](qint64) {
        shown = w->ui->pnCardID->text() == QStringLiteral("Card ID : 0000043981  0000ABCD(H)");
        return shown;
    });
    again.start();
    QVERIFY(shown);
    CheckRunEnded(w);
}

void TestCardReading::readerLost_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::newRow("reader unplugged") << true;
    QTest::newRow("reader falls silent") << false;
}

void TestCardReading::readerLost()
{
    QFETCH(bool, unplug);

    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();

    CardRunDriver run(w, [&](qint64) {
        if (CountOf(h.commands(), "A00F") < 2) return false;
        if (unplug)
            h.reader().unplug();
        else
            h.reader().addFault(NoAnswer("A00F"));
        return true;
    });
    run.clickToStop = false;
    run.start();

    QVERIFY(!run.timedOut());
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Reader Not Find"));
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QCOMPARE(w->ui->shCard->brushColor(), LampWhite);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepLowHz});
    CheckRunEnded(w);
    QVERIFY(ReaderFound);

    // The next click tries again.
    BeepLog().clear();
    if (unplug) {
        QTest::mouseClick(w->ui->btnReadCard, Qt::LeftButton);
        QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Open COM : 1 Error"));
        CheckRunEnded(w);
        return;
    }
    h.reader().clearFaults();
    h.reader().presentCard("00BC614E");
    bool shown = false;
    CardRunDriver again(w, [&](qint64) {
        shown = w->ui->pnCardID->text().endsWith(QStringLiteral("00BC614E(H)"));
        return shown;
    });
    again.start();
    QVERIFY(shown);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    CheckRunEnded(w);
}

void TestCardReading::portHeldByAnotherProgram()
{
    OpsHarness h;
    SimOptions o;
    o.com = 3;
    QVERIFY(h.startFound(o));
    TfrmModule* w = h.window();
    auto holder = std::make_unique<PortHolder>(h.reader().devicePath(3));
    QVERIFY(holder->holds());

    QTest::mouseClick(w->ui->btnReadCard, Qt::LeftButton);

    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Open COM : 3 Error"));
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepLowHz});
    QVERIFY(h.commands().isEmpty());
    CheckRunEnded(w);

    // The other program lets go: the next click starts a run.
    holder.reset();
    BeepLog().clear();
    h.reader().presentCard("00BC614E");
    bool shown = false;
    CardRunDriver run(w, [&](qint64) {
        shown = w->ui->pnCardID->text() == QStringLiteral("Card ID : 0012345678  00BC614E(H)");
        return shown;
    });
    run.start();
    QVERIFY(shown);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
}

void TestCardReading::cardLampTurnsWhiteAfterOneSecond()
{
    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();

    // Every change of the card lamp, with its time: the white spell between
    // two flashes can be shorter than any sampling interval.
    QElapsedTimer clock;
    clock.start();
    QList<QPair<qint64, QColor>> changes;
    QObject::connect(w->ui->shCard, &TShape::brushColorChanged, [&](const QColor& c) {
        changes.append({clock.elapsed(), c});
    });

    uint32_t next = 1;
    int cardsShown = 0;
    QString lastText;
    CardRunDriver run(
        w,
        [&](qint64) {
            // A card held to the reader all the time, a new number at every poll.
            if (h.reader().cardsWaiting() == 0)
                h.reader().presentCard(
                    QByteArray::number(next++, 16).toUpper().rightJustified(8, '0'));
            if (w->ui->pnCardID->text() != lastText) {
                lastText = w->ui->pnCardID->text();
                ++cardsShown;
            }
            // Yellow, white, yellow again: two flashes seen.
            return changes.size() >= 3;
        },
        8000);
    run.start();

    QVERIFY(!run.timedOut());
    QVERIFY(changes.size() >= 3);
    QCOMPARE(changes[0].second, LampYellow);
    QCOMPARE(changes[1].second, LampWhite);
    QCOMPARE(changes[2].second, LampYellow);
    const qint64 lit = changes[1].first - changes[0].first;
    QVERIFY2(lit >= 900 && lit < 2000, qPrintable(QString::number(lit)));
    // Cards kept coming while the lamp was lit (one every ~90 ms), and did not
    // lengthen the flash.
    QVERIFY2(cardsShown >= 4, qPrintable(QString::number(cardsShown)));
    // The next card lights it again.
    const qint64 dark = changes[2].first - changes[1].first;
    QVERIFY2(dark < 1000, qPrintable(QString::number(dark)));
    QCOMPARE(w->ui->shCard->brushColor(), LampWhite);
}

QTEST_MAIN(TestCardReading)
#include "tst_ops_cards.moc"
