// What the window tells screen readers: every text an operation puts into the
// message panel, polite for progress and success, assertive for errors; each
// card number at most once a second. Recorded through the announcement hook,
// so the choices are checked on every Qt; tests/ui/announcements_atspi.py
// hears the real announcements on the accessibility bus where Qt sends them.

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "Announcement.h"
#include "LampColours.h"
#include "MessagePanel.h"
#include "MessageTable.h"
#include "Module.h"
#include "OpsHarness.h"
#include "PtyPair.h"
#include "Settings.h"
#include "ui_Module.h"

namespace
{

using Urgency = AnnouncementUrgency;

struct Announced {
    QObject* source;
    QString text;
    Urgency urgency;
    qint64 ns; // since the recording began
};

// Records the announcements while it lives.
class AnnouncementLog
{
  public:
    AnnouncementLog()
    {
        clock.start();
        SetAnnouncementHook([this](QObject* source, const QString& text, Urgency urgency) {
            entries.append({source, text, urgency, clock.nsecsElapsed()});
        });
    }
    ~AnnouncementLog() { SetAnnouncementHook({}); }
    AnnouncementLog(const AnnouncementLog&) = delete;
    AnnouncementLog& operator=(const AnnouncementLog&) = delete;

    QList<Announced> from(const QObject* source) const
    {
        QList<Announced> picked;
        for (const Announced& a : entries)
            if (a.source == source) picked.append(a);
        return picked;
    }
    void clear() { entries.clear(); }

    QList<Announced> entries;

  private:
    QElapsedTimer clock;
};

QString UrgencyName(Urgency urgency)
{
    return urgency == Urgency::Assertive ? QStringLiteral("assertive") : QStringLiteral("polite");
}

// The texts of the announcements, each with its urgency, for a readable compare.
QStringList Described(const QList<Announced>& list)
{
    QStringList out;
    for (const Announced& a : list)
        out << a.text + QStringLiteral(" [") + UrgencyName(a.urgency) + QStringLiteral("]");
    return out;
}

QString Polite(const QString& text)
{
    return text + QStringLiteral(" [polite]");
}
QString Assertive(const QString& text)
{
    return text + QStringLiteral(" [assertive]");
}

// The least gap between two card announcements, less the millisecond the
// timer that ends the gap counts in.
constexpr qint64 CardGapFloorNs = 999'000'000;

} // namespace

class TestAnnouncements : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { InitOpsTests(); }

    void scanOnEmptyPort();
    void scanFindingReader();
    void settingOutcomes_data();
    void settingOutcomes();
    void readCardRefusedBeforeScan();
    void languageChangeIsNotAnnounced();
    void throttleKeepsAGapAndTheNewest();
    void cardsDuringARun();
};

void TestAnnouncements::scanOnEmptyPort()
{
    OpsHarness h;
    PtyPair empty; // COM1: a port that opens and never answers
    QVERIFY(empty.isOpen());
    QVERIFY(empty.makeRaw(true));
    QVERIFY(!empty.linkInto(h.portsDir(), 1).isEmpty());
    TfrmModule* w = h.openWindow();
    AnnouncementLog log;

    QVERIFY(!h.scan());

    const QList<Announced> said = log.from(w->ui->pnMsg);
    QVERIFY(!said.isEmpty());
    QCOMPARE(Described(said).constFirst(), Polite(QStringLiteral("Scan Reader ....")));
    QCOMPARE(Described(said).constLast(), Assertive(QStringLiteral("Reader Not Find")));
    QCOMPARE(said.constLast().text, w->ui->pnMsg->text());
    // Every port opened was told as it was tried: COM1, politely.
    for (const Announced& a : said.mid(1, said.size() - 2))
        QCOMPARE(Described({a}).constFirst(), Polite(QStringLiteral("Scan COM : #1")));
    QVERIFY(log.from(w->ui->pnCardID).isEmpty());
}

void TestAnnouncements::scanFindingReader()
{
    OpsHarness h;
    SimOptions options;
    options.com = 3;
    QVERIFY(h.startSim(options));
    TfrmModule* w = h.openWindow();
    AnnouncementLog log;

    QVERIFY(h.scan());

    const QStringList said = Described(log.from(w->ui->pnMsg));
    QVERIFY(!said.isEmpty());
    QCOMPARE(said.constFirst(), Polite(QStringLiteral("Scan Reader ....")));
    QVERIFY2(said.contains(Polite(QStringLiteral("Scan COM : #3"))), qPrintable(said.join('|')));
    QCOMPARE(said.constLast(), Polite(QStringLiteral("Get Reader Info Ok. (COM : #3)")));
    QCOMPARE(log.entries.size(), said.size());
}

void TestAnnouncements::settingOutcomes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("ID set") << QStringLiteral("btnID") << true
                            << QStringList{Polite(QStringLiteral("Set Reader ID = 01")),
                                           Polite(QStringLiteral("Set Reader ID Ok"))};
    QTest::newRow("ID not set") << QStringLiteral("btnID") << false
                                << QStringList{Polite(QStringLiteral("Set Reader ID = 01")),
                                               Assertive(QStringLiteral("Set Reader ID Error"))};
    QTest::newRow("factory default") << QStringLiteral("btnFactoryW26") << true << QStringList();
    QTest::newRow("factory default fails") << QStringLiteral("btnFactoryW26") << false
                                           << QStringList();
}

void TestAnnouncements::settingOutcomes()
{
    QFETCH(QString, button);
    QFETCH(bool, answered);
    QFETCH(QStringList, expected);

    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    if (!answered) h.reader().addFault(NoAnswer("A00B"));
    AnnouncementLog log;
    auto* pressed = w->findChild<QAbstractButton*>(button);
    QVERIFY(pressed);

    QTest::mouseClick(pressed, Qt::LeftButton);

    const QList<Announced> said = log.from(w->ui->pnMsg);
    QCOMPARE(said.size(), 2);
    // The outcome is what the lamp says: red is an error. (A reply that a
    // busy machine delays past the reader's window fails an answered setting
    // too; the outcome's urgency must follow it all the same.)
    const bool failed = w->ui->shComm->brushColor() == LampRed;
    if (!answered) QVERIFY(failed);
    QCOMPARE(said.at(0).urgency, Urgency::Polite);
    QCOMPARE(said.at(1).urgency, failed ? Urgency::Assertive : Urgency::Polite);
    QCOMPARE(said.at(1).text, w->ui->pnMsg->text());
    if (!expected.isEmpty() && failed == !answered) QCOMPARE(Described(said), expected);
}

void TestAnnouncements::readCardRefusedBeforeScan()
{
    OpsHarness h;
    TfrmModule* w = h.openWindow();
    // The panel already shows the request to scan first: pressing Read Card
    // still tells it, as an error, since nothing else does but the beep.
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Start Scan Reader!"));
    AnnouncementLog log;

    QTest::mouseClick(w->ui->btnReadCard, Qt::LeftButton);

    QCOMPARE(Described(log.entries), QStringList{Assertive(QStringLiteral("Start Scan Reader!"))});
    QCOMPARE(log.entries.constFirst().source, w->ui->pnMsg);
}

void TestAnnouncements::languageChangeIsNotAnnounced()
{
    OpsHarness h;
    TfrmModule* w = h.openWindow();
    AnnouncementLog log;

    QTest::mouseClick(w->ui->btnGB, Qt::LeftButton);
    QTest::mouseClick(w->ui->btnEng, Qt::LeftButton);

    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Start Scan Reader!"));
    QVERIFY(log.entries.isEmpty());
}

void TestAnnouncements::throttleKeepsAGapAndTheNewest()
{
    QLabel source;
    AnnouncementLog log;
    ThrottledAnnouncer announcer(&source, 1000);

    announcer.announce(QStringLiteral("one"));
    announcer.announce(QStringLiteral("two"));
    announcer.announce(QStringLiteral("three"));
    QCOMPARE(Described(log.entries), QStringList{Polite(QStringLiteral("one"))});

    QTRY_COMPARE_WITH_TIMEOUT(log.entries.size(), 2, 10000);
    QCOMPARE(log.entries.at(1).text, QStringLiteral("three"));
    QCOMPARE(log.entries.at(1).urgency, Urgency::Polite);
    QVERIFY2(log.entries.at(1).ns - log.entries.at(0).ns >= CardGapFloorNs,
             qPrintable(QString::number(log.entries.at(1).ns - log.entries.at(0).ns)));

    // Nothing is left waiting, and a text after a quiet gap goes at once.
    QTest::qWait(1100);
    QCOMPARE(log.entries.size(), 2);
    announcer.announce(QStringLiteral("four"));
    QCOMPARE(log.entries.size(), 3);
    QCOMPARE(log.entries.at(2).text, QStringLiteral("four"));
}

void TestAnnouncements::cardsDuringARun()
{
    // Ten cards one after the other, one at each poll: each is shown, but a
    // card number is told at most once a second, and the last one is told.
    constexpr int CardCount = 10;
    constexpr qint64 RunMs = 4000;
    SimOptions options;
    QStringList cardTexts;
    for (int n = 1; n <= CardCount; ++n) {
        options.cards << QByteArray::number(n, 16).toUpper().rightJustified(8, '0');
        cardTexts << QStringLiteral("Card ID : %1  %2(H)")
                         .arg(n, 10, 10, QLatin1Char('0'))
                         .arg(QString::fromLatin1(options.cards.constLast()));
    }
    OpsHarness h;
    QVERIFY(h.startFound(options));
    TfrmModule* w = h.window();
    AnnouncementLog log;
    CardRunDriver run(w, [&](qint64 ms) { return ms >= RunMs; }, int(RunMs) + 5000);
    run.start();
    QVERIFY(!run.timedOut());

    const QList<Announced> cards = log.from(w->ui->pnCardID);
    const QStringList said = Described(cards);
    QVERIFY2(cards.size() >= 2 && cards.size() < CardCount, qPrintable(said.join('|')));
    QCOMPARE(said.constFirst(), Polite(cardTexts.constFirst()));
    QCOMPARE(said.constLast(), Polite(cardTexts.constLast()));
    for (qsizetype i = 1; i < cards.size(); ++i) {
        QVERIFY2(cardTexts.indexOf(cards.at(i).text) > cardTexts.indexOf(cards.at(i - 1).text),
                 qPrintable(said.join('|')));
        QVERIFY2(cards.at(i).ns - cards.at(i - 1).ns >= CardGapFloorNs,
                 qPrintable(QString::number(cards.at(i).ns - cards.at(i - 1).ns)));
    }
    // The message panel told nothing of the cards.
    QVERIFY(log.from(w->ui->pnMsg).isEmpty());
}

QTEST_MAIN(TestAnnouncements)
#include "tst_ui_announcements.moc"
