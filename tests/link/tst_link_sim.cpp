// The link against the simulated reader: a whole reader on the other end of
// the line, with its state, its line speed and its faults.
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "Frame.h"
#include "LinkTrace.h"
#include "ScopedConfigHome.h"
#include "SimReader.h"

#include <QRegularExpression>

#include <QTemporaryDir>
#include <QtTest>

class TestLinkSim : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void readerAnswers_data();
    void readerAnswers();
    void wrongSpeedGetsNoAnswer();
    void onlyTheWholeLineSettingGetsAnswers();
    void commandsReachTheReader();
    void echoOfFramesNotAwaited_data();
    void echoOfFramesNotAwaited();
    void frameTrace();

  private:
    ScopedConfigHome* config = nullptr;
    SimReader* sim = nullptr;
    CommPort port;
};

void TestLinkSim::init()
{
    config = new ScopedConfigHome;
    SimOptions options;
    options.portsDir = PortsFolder();
    options.com = 2;
    options.line = 5;
    options.id = 7;
    options.serial = "87654321";
    options.version = "03.20-01";
    options.mode = "112";
    sim = new SimReader(options);
    // In this process the reader learns from the link the parity that the pty
    // cannot carry.
    sim->setParitySource([](const QString& device) {
        const AppliedLine line = LastAppliedLine();
        return line.device == device ? line.line.parity : '\0';
    });
    // A simulator that does not start is a fault of this build or machine,
    // never a reason to pass over the tests.
    QString error;
    QVERIFY2(sim->start(&error),
             qPrintable(QStringLiteral("the simulator does not run: ") + error));
}

void TestLinkSim::cleanup()
{
    port.CloseComm();
    delete sim;
    sim = nullptr;
    delete config;
    config = nullptr;
}

void TestLinkSim::readerAnswers_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("length"); // -1: any
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("info: ID") << CmdReaderInfo << ReaderInfoReplyLength << ReaderIdField.first
                              << ReaderIdField.last << QByteArray("07");
    QTest::newRow("info: serial") << CmdReaderInfo << ReaderInfoReplyLength
                                  << SerialNumberField.first << SerialNumberField.last
                                  << QByteArray("87654321");
    QTest::newRow("version") << CmdVersion << -1 << VersionField.first << VersionField.last
                             << QByteArray("03.20-01");
    QTest::newRow("mode") << CmdReadMode << -1 << OutputModeField.first << Rs485FormatField.last
                          << QByteArray("112");
}

void TestLinkSim::readerAnswers()
{
    QFETCH(QByteArray, command);
    QFETCH(int, length);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QByteArray, field);
    QVERIFY(port.OpenComm(2, QString::fromLatin1(BaudRateList[DefaultLineSetting])));
    QVERIFY(SendCommand(port, command));
    if (length >= 0) QCOMPARE(port.RxCount, length);
    QCOMPARE(ReplyField(port.LastReply, first, last), field);
}

void TestLinkSim::wrongSpeedGetsNoAnswer()
{
    QVERIFY(port.OpenComm(2, QString::fromLatin1(BaudRateList[10])));
    QVERIFY(!SendCommand(port, CmdReaderInfo));
    port.CloseComm();
    // The same port at the reader's speed answers at once.
    QVERIFY(port.OpenComm(2, QString::fromLatin1(BaudRateList[5])));
    QVERIFY(SendCommand(port, CmdReaderInfo));
}

void TestLinkSim::onlyTheWholeLineSettingGetsAnswers()
{
    // A reader at "9600,e,8,1" answers at that entry alone: not at
    // "9600,n,8,1", the same speed without parity.
    constexpr int ReaderLine = 3;
    sim->setLine(ReaderLine);
    for (int entry = 0; entry < BaudRateCount; ++entry) {
        QVERIFY(port.OpenComm(2, QString::fromLatin1(BaudRateList[entry])));
        QCOMPARE(SendCommand(port, CmdReaderInfo), entry == ReaderLine);
        port.CloseComm();
    }
    QVERIFY(sim->waitForReceived(BaudRateCount, 2000));
    const QList<SimReceived> got = sim->received();
    QCOMPARE(got.size(), BaudRateCount);
    for (int entry = 0; entry < BaudRateCount; ++entry) {
        const QByteArray text(BaudRateList[entry]);
        QCOMPARE(got[entry].parity, text.at(text.indexOf(',') + 1));
    }
}

void TestLinkSim::commandsReachTheReader()
{
    QVERIFY(port.OpenComm(2, QString::fromLatin1(BaudRateList[5])));
    sim->clearLog();
    const QList<QByteArray> commands = {CmdReaderInfo, CmdVersion, CmdReadMode,
                                        CmdSetLineSetting(5)};
    for (const QByteArray& c : commands)
        QVERIFY2(SendCommand(port, c), c.constData());
    QVERIFY(sim->waitForReceived(int(commands.size()), 2000));
    QCOMPARE(sim->receivedCommands(), commands);
    for (const SimReceived& r : sim->received()) {
        QVERIFY(r.checksumOk);
        QCOMPARE(r.baud, 19200);
    }
}

void TestLinkSim::echoOfFramesNotAwaited_data()
{
    QTest::addColumn<QList<QByteArray>>("before"); // commands that await no reply, sent first
    QTest::newRow("none") << QList<QByteArray>();
    QTest::newRow("one") << QList<QByteArray>{"00X"};
    QTest::newRow("two") << QList<QByteArray>{"00X", "00Y"};
}

// On a line that hears its own sending, frames that await no reply are sent
// without a read between them and the next command: every one's echo comes
// back ahead of that command's reply, and is dropped as echo.
void TestLinkSim::echoOfFramesNotAwaited()
{
    QFETCH(QList<QByteArray>, before);
    SimFault echo;
    echo.name = QStringLiteral("echo");
    sim->addFault(echo);
    QVERIFY(port.OpenComm(2, QString::fromLatin1(BaudRateList[DefaultLineSetting])));
    QByteArray echoed;
    for (const QByteArray& text : before) {
        QVERIFY(SendCommand(port, text));
        echoed += BuildCommandFrame(text);
    }
    QVERIFY(SendCommand(port, CmdReaderInfo));
    QCOMPARE(ReplyField(port.LastReply, SerialNumberField.first, SerialNumberField.last),
             QByteArray("87654321"));
    QCOMPARE(port.echoDropped, echoed + BuildCommandFrame(CmdReaderInfo));
}

namespace
{
QStringList& TraceLines()
{
    static QStringList lines;
    return lines;
}
void CollectTrace(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("nxr.link"))
        TraceLines() << message;
}
} // namespace

// With the link's category on, an exchange is logged frame by frame with the
// time, the port, the device and the line setting; off, nothing is.
void TestLinkSim::frameTrace()
{
    TraceLines().clear();
    const QtMessageHandler old = qInstallMessageHandler(CollectTrace);
    QVERIFY(port.OpenComm(2, QString::fromLatin1(BaudRateList[5])));
    QVERIFY(SendCommand(port, CmdReaderInfo));
    port.CloseComm();
    QVERIFY2(TraceLines().isEmpty(), qPrintable(TraceLines().join(QLatin1Char('\n'))));

    QLoggingCategory::setFilterRules(QStringLiteral("nxr.link.debug=true"));
    QVERIFY(port.OpenComm(2, QString::fromLatin1(BaudRateList[5])));
    QVERIFY(SendCommand(port, CmdReaderInfo));
    const QByteArray reply = port.LastReply;
    port.CloseComm();
    QVERIFY(!port.OpenComm(9, QString::fromLatin1(BaudRateList[5])));
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(old);

    const QStringList lines = TraceLines();
    const QString where =
        QStringLiteral("COM2 %1 %2").arg(sim->devicePath(2), QLatin1String(BaudRateList[5]));
    const QString sent = where + QStringLiteral(" -> <TAB>A00B");
    const QString received = where + QStringLiteral(" <- ") + TraceBytes(reply);
    QVERIFY(TraceBytes(reply).startsWith(QLatin1String("<LF>")));
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    int sentAt = -1;
    int receivedAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(stamp.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
        if (lines.at(i).contains(sent)) sentAt = i;
        if (lines.at(i).contains(received)) receivedAt = i;
    }
    const QString all = lines.join(QLatin1Char('\n'));
    QVERIFY2(sentAt >= 0, qPrintable(all));
    QVERIFY2(receivedAt > sentAt, qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("COM9")) && all.contains(QStringLiteral("no-link")),
             qPrintable(all));
}

QTEST_GUILESS_MAIN(TestLinkSim)
#include "tst_link_sim.moc"
