// The line a guest set on QEMU's emulated FTDI adapter, read from QEMU's log:
// the trace lines one by one, the log file as QEMU appends to it, and a
// simulated reader that takes its parity from it through a real pty.
#include "CommandSet.h"
#include "QemuLineTrace.h"
#include "SimReader.h"
#include "ToolLine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QemuLine)

namespace
{

QemuLine Line(int baud, char parity, int dataBits, int stopBits)
{
    QemuLine l;
    l.baud = baud;
    l.parity = parity;
    l.dataBits = dataBits;
    l.stopBits = stopBits;
    return l;
}

// "9600,e,8,1" as the reader's line-setting index.
int IndexOf(const char* text)
{
    for (int i = 0; i < BaudRateCount; ++i)
        if (qstrcmp(BaudRateList[i], text) == 0) return i;
    return -1;
}

// Long enough for the reader to have answered on a busy machine; a reply
// ends the wait at once, so only the silent cases take it whole.
constexpr auto SilenceWait = 600ms;

} // namespace

class TestQemuLineTrace : public QObject
{
    Q_OBJECT

  private slots:
    void traceLines_data();
    void traceLines();
    void receivableParity_data();
    void receivableParity();
    void logReadAsItGrows();
    void logStartedAgainIsReadFromItsStart();
    void readerAnswersOnlyTheWholeLine();
};

void TestQemuLineTrace::traceLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QemuLine>("after"); // starting from 4800,n,7,2

    const QemuLine start = Line(4800, 'n', 7, 2);
    QTest::newRow("baud") << QByteArray("usb_serial_set_baud dev 0:1 baud rate 9600") << true
                          << Line(9600, 'n', 7, 2);
    QTest::newRow("baud, timestamped")
        << QByteArray("12345@1718000000.123456:usb_serial_set_baud dev 0:2 baud rate 115200")
        << true << Line(115200, 'n', 7, 2);
    QTest::newRow("even, 8, 1")
        << QByteArray("usb_serial_set_data dev 0:1 parity E, data bits 8, stop bits 1") << true
        << Line(4800, 'e', 8, 1);
    QTest::newRow("none, 8, 1")
        << QByteArray("usb_serial_set_data dev 0:1 parity N, data bits 8, stop bits 1") << true
        << Line(4800, 'n', 8, 1);
    QTest::newRow("odd, 8, 2, CR at the end")
        << QByteArray("usb_serial_set_data dev 0:1 parity O, data bits 8, stop bits 2\r") << true
        << Line(4800, 'o', 8, 2);
    QTest::newRow("mark") << QByteArray("usb_serial_set_data dev 0:1 parity M, data bits 8, "
                                        "stop bits 1")
                          << true << Line(4800, 'm', 8, 1);
    // Passed over: other events of the adapter, other devices' events, broken lines.
    QTest::newRow("flow control") << QByteArray("usb_serial_set_flow_control dev 0:1 flow control 0")
                                  << false << start;
    QTest::newRow("reset") << QByteArray("usb_serial_reset dev 0:1") << false << start;
    QTest::newRow("unsupported parity")
        << QByteArray("usb_serial_unsupported_parity dev 0:1 unsupported parity 5") << false
        << start;
    QTest::newRow("other event naming a baud rate")
        << QByteArray("my_usb_serial_set_baud dev 0:1 baud rate 300") << false << start;
    QTest::newRow("baud cut off") << QByteArray("usb_serial_set_baud dev 0:1 baud rate") << false
                                  << start;
    QTest::newRow("baud zero") << QByteArray("usb_serial_set_baud dev 0:1 baud rate 0") << false
                               << start;
    QTest::newRow("unknown parity letter")
        << QByteArray("usb_serial_set_data dev 0:1 parity X, data bits 8, stop bits 1") << false
        << start;
    QTest::newRow("data cut off") << QByteArray("usb_serial_set_data dev 0:1 parity E, data bi")
                                  << false << start;
    QTest::newRow("empty") << QByteArray() << false << start;
    QTest::newRow("binary") << QByteArray("\0\xff\x01usb_serial_set_baud", 22) << false << start;
}

void TestQemuLineTrace::traceLines()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, taken);
    QFETCH(QemuLine, after);
    QemuLine line = Line(4800, 'n', 7, 2);
    QCOMPARE(ApplyQemuTraceLine(text, &line), taken);
    QCOMPARE(QemuLineText(line), QemuLineText(after));
}

void TestQemuLineTrace::receivableParity_data()
{
    QTest::addColumn<QemuLine>("line");
    QTest::addColumn<char>("parity");
    QTest::newRow("even 8 1") << Line(9600, 'e', 8, 1) << 'e';
    QTest::newRow("none 8 1") << Line(9600, 'n', 8, 1) << 'n';
    // Nothing told yet: no fall back to the speed alone.
    QTest::newRow("nothing told") << QemuLine() << NotReceivable;
    QTest::newRow("speed only") << Line(9600, 0, 0, 0) << NotReceivable;
    QTest::newRow("7 data bits") << Line(9600, 'e', 7, 1) << NotReceivable;
    QTest::newRow("2 stop bits") << Line(9600, 'n', 8, 2) << NotReceivable;
}

void TestQemuLineTrace::receivableParity()
{
    QFETCH(QemuLine, line);
    QFETCH(char, parity);
    QCOMPARE(ReceivableParity(line), parity);
}

void TestQemuLineTrace::logReadAsItGrows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("qemu.log"));
    QStringList heard;
    QemuLineTrace trace(path, [&heard](const QString& l) { heard << l; });

    // No log yet: nothing told.
    QCOMPARE(trace.parity(), NotReceivable);

    QFile log(path);
    QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    log.write("qemu-system-x86_64: some other message\n"
              "usb_serial_set_baud dev 0:1 baud rate 9600\n");
    QCOMPARE(trace.current().baud, 9600);
    QCOMPARE(trace.parity(), NotReceivable);

    // QEMU caught in the middle of a line: the half line waits for its end.
    log.write("usb_serial_set_data dev 0:1 parity E, data bi");
    QCOMPARE(trace.parity(), NotReceivable);
    log.write("ts 8, stop bits 1\n");
    QCOMPARE(trace.parity(), 'e');
    QCOMPARE(QemuLineText(trace.current()), QStringLiteral("9600,e,8,1"));

    log.write("usb_serial_set_baud dev 0:1 baud rate 19200\n"
              "usb_serial_set_data dev 0:1 parity N, data bits 8, stop bits 1\n");
    QCOMPARE(QemuLineText(trace.current()), QStringLiteral("19200,n,8,1"));
    QCOMPARE(heard, QStringList({QStringLiteral("QEMU trace: the guest set the line to 9600,?,?,?"),
                                 QStringLiteral("QEMU trace: the guest set the line to 9600,e,8,1"),
                                 QStringLiteral("QEMU trace: the guest set the line to 19200,n,8,1")}));
}

void TestQemuLineTrace::logStartedAgainIsReadFromItsStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("qemu.log"));
    QemuLineTrace trace(path);
    {
        QFile log(path);
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("usb_serial_set_baud dev 0:1 baud rate 115200\n"
                  "usb_serial_set_data dev 0:1 parity E, data bits 8, stop bits 1\n"
                  "a long line of something else that makes this log the longer one\n");
    }
    QCOMPARE(trace.parity(), 'e');
    {
        QFile log(path);
        QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write("usb_serial_set_data dev 0:1 parity N, data bits 8, stop bits 1\n");
    }
    QCOMPARE(trace.parity(), 'n');
}

// The reader at "9600,e,8,1" behind a pty at 9600 baud (as QEMU leaves it):
// what it answers is decided by the trace alone.
void TestQemuLineTrace::readerAnswersOnlyTheWholeLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tracePath = dir.filePath(QStringLiteral("qemu.log"));
    QemuLineTrace trace(tracePath);
    SimOptions o;
    o.portsDir = dir.filePath(QStringLiteral("ports"));
    o.line = IndexOf("9600,e,8,1");
    QVERIFY(o.line >= 0);
    SimReader sim(o);
    sim.setParitySource([&trace](const QString&) { return trace.parity(); });
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    ToolLine tool;
    QVERIFY(tool.open(sim.linkPath(o.com), LineSettingBaud(o.line)));

    QFile log(tracePath);
    QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // Nothing told: the right speed alone gets no answer.
    QVERIFY(tool.exchange(CmdReaderInfo, SilenceWait).isEmpty());
    log.write("usb_serial_set_baud dev 0:1 baud rate 9600\n"
              "usb_serial_set_data dev 0:1 parity N, data bits 8, stop bits 1\n");
    QVERIFY(tool.exchange(CmdReaderInfo, SilenceWait).isEmpty());
    log.write("usb_serial_set_data dev 0:1 parity E, data bits 7, stop bits 1\n");
    QVERIFY(tool.exchange(CmdReaderInfo, SilenceWait).isEmpty());
    log.write("usb_serial_set_data dev 0:1 parity E, data bits 8, stop bits 1\n");
    QVERIFY(!tool.exchange(CmdReaderInfo).isEmpty());

    const QList<SimReceived> got = sim.received();
    QCOMPARE(got.size(), 4);
    QCOMPARE(got[0].parity, NotReceivable);
    QCOMPARE(got[1].parity, 'n');
    QCOMPARE(got[2].parity, NotReceivable);
    QCOMPARE(got[3].parity, 'e');
}

QTEST_GUILESS_MAIN(TestQemuLineTrace)
#include "tst_sim_qemutrace.moc"
