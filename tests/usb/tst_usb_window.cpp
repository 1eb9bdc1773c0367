// The window, offscreen, on a USB serial port with a real kernel driver: run
// by the test-usb guest (tests/usb/guest-checks.sh) on the emulated FTDI
// adapter, with the simulated reader on the host at the far end. A scan at the
// stored line setting and one card, through the same seams as tests/ops.
//
// NXR_USB_DEVICE: the adapter's tty (/dev/ttyUSB0); NXR_USB_LINE: the reader's
// line setting ("19200,e,8,1"); NXR_USB_SERIAL: the reader's serial number.
// Without them the test is skipped: it has no meaning on a pty.
#include "CommandSet.h"
#include "MessageTable.h"
#include "Module.h"
#include "OpsHarness.h"
#include "Settings.h"
#include "ui_Module.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace
{

// The first COM number: the ports folder links it to the adapter.
constexpr int FirstCommNo = 1;
// A card comes every few hundred milliseconds; this is ample on a busy machine
// under TCG.
constexpr int CardWaitMs = 20000;

int LineIndex(const QString& text)
{
    for (int i = 0; i < BaudRateCount; ++i)
        if (text == QLatin1String(BaudRateList[i])) return i;
    return -1;
}

} // namespace

class TestUsbWindow : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void scanAndOneCard();

  private:
    QString device;
    QString line;
    QString serial;
};

void TestUsbWindow::initTestCase()
{
    device = qEnvironmentVariable("NXR_USB_DEVICE");
    line = qEnvironmentVariable("NXR_USB_LINE");
    serial = qEnvironmentVariable("NXR_USB_SERIAL");
    if (device.isEmpty() || line.isEmpty() || serial.isEmpty())
        QSKIP("only in the test-usb guest (NXR_USB_DEVICE, NXR_USB_LINE, NXR_USB_SERIAL)");
    QVERIFY2(LineIndex(line) >= 0, qPrintable(line));
    InitOpsTests();
}

void TestUsbWindow::scanAndOneCard()
{
    OpsHarness h;
    QVERIFY(h.isValid());
    QVERIFY(QFile::link(device, h.portsDir() + QStringLiteral("/COM%1").arg(FirstCommNo)));
    h.writeSettings(FirstCommNo - 1, LineIndex(line), line);
    TfrmModule* w = h.openWindow();

    QVERIFY(h.scan());
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Get Reader Info Ok. (COM : #%1)").arg(FirstCommNo));
    QCOMPARE(w->ui->pnSerial->text(), MessageRow(RowSerialNumber) + QStringLiteral(" : ") + serial);
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);

    const QString idle = MessageRow(RowCardId);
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

    QVERIFY(!run.timedOut());
    static const QRegularExpression cardText(
        QStringLiteral("^Card ID : \\d{10}  [0-9A-F]{8}\\(H\\)$"));
    QVERIFY2(cardText.match(seen).hasMatch(), qPrintable(seen));
    // Stopped by the click: the run ended as the user's, not as a lost reader.
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(w->ui->pnCardID->text(), idle);
    QVERIFY(!CardReading);
    QVERIFY(ReaderFound);
}

QTEST_MAIN(TestUsbWindow)
#include "tst_usb_window.moc"
