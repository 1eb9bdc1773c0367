// The window, unchanged, on a reader behind a real ser2net: the ports
// folder's COM5 links to the rfc2217:// URL, and Scan Reader and Read Card
// work there as on a serial port.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include "CommandSet.h"
#include "MessageTable.h"
#include "Module.h"
#include "OpsHarness.h"
#include "Ser2Net.h"
#include "Settings.h"
#include "ui_Module.h"

namespace
{

constexpr int ReaderCom = 3;
constexpr int LinkedCom = 5;
constexpr int CardEveryMs = 200;
constexpr int CardWaitMs = 10000;

} // namespace

class TestOpsNetwork : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { InitOpsTests(); }
    void scanAndCardsThroughLinkToUrl();
};

void TestOpsNetwork::scanAndCardsThroughLinkToUrl()
{
    OpsHarness h;
    QVERIFY(h.isValid());
    SimOptions options;
    options.com = ReaderCom;
    options.line = DefaultLineSetting;
    options.cardEveryMs = CardEveryMs;
    QVERIFY(h.startSim(options));
    Ser2Net server(h.reader().devicePath(ReaderCom), QStringLiteral("19200n81"));
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // The pty is reached only through the server: COM5 is the URL.
    QVERIFY(QFile::remove(h.portsDir() + QStringLiteral("/COM%1").arg(ReaderCom)));
    QVERIFY(QFile::link(server.rfc2217Url(), h.portsDir() + QStringLiteral("/COM%1").arg(LinkedCom)));

    TfrmModule* w = h.openWindow();
    QVERIFY2(h.scan(), qPrintable(w->ui->pnMsg->text() + server.output()));
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Get Reader Info Ok. (COM : #%1)").arg(LinkedCom));
    QCOMPARE(QJsonDocument::fromJson(h.settingsFile()).object().value(QStringLiteral("ScanCommNo")).toInt(),
             LinkedCom);
    QVERIFY(h.commands().contains(CmdReaderInfo));

    QVERIFY(server.waitUntilDeviceClosed(CardWaitMs));
    const QString idle = w->ui->pnCardID->text();
    QString seen;
    CardRunDriver run(
        w,
        [&](qint64) {
            if (w->ui->pnCardID->text() == idle) return false;
            seen = w->ui->pnCardID->text();
            return true;
        },
        CardWaitMs);
    run.start();
    QVERIFY2(!run.timedOut(), qPrintable(w->ui->pnMsg->text()));
    QVERIFY2(seen.contains(QStringLiteral("(H)")), qPrintable(seen));
    QVERIFY(h.commands().contains(CmdReadCard));
}

QTEST_MAIN(TestOpsNetwork)
#include "tst_ops_network.moc"
