// The kernel's RS485 mode: reading it, turning it on or off for an opening
// and putting back what was found, against a device that records every
// structure it is handed and answers from a table of errors; and on a real
// pty, which has no such mode and says so without failing the opening.
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "LinkTrace.h"
#include "PtyPeer.h"
#include "Rs485_linux.h"

#include <QtTest>

#include <cerrno>

namespace
{

// The driver's side of the two ioctls: the structure it holds, what it was
// handed, and the error each call gives (0: none).
class RecordingDevice : public Rs485Device
{
  public:
    serial_rs485 held{};
    QList<serial_rs485> handed;
    int getError = 0;
    int setError = 0;
    int gets = 0;

    int get(serial_rs485& mode) override
    {
        ++gets;
        if (getError) return getError;
        mode = held;
        return 0;
    }
    int set(const serial_rs485& mode) override
    {
        handed.append(mode);
        if (setError) return setError;
        held = mode;
        return 0;
    }
};

// A structure as a board's device tree leaves it: the flags given, and
// delays and a padding word that must come back untouched.
serial_rs485 Found(__u32 flags)
{
    serial_rs485 r{};
    r.flags = flags;
    r.delay_rts_before_send = 3;
    r.delay_rts_after_send = 7;
    r.padding[0] = 0x5a;
    return r;
}

QByteArray Bytes(const serial_rs485& r)
{
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
}

constexpr __u32 Enabled = SER_RS485_ENABLED;
constexpr __u32 OnSend = SER_RS485_RTS_ON_SEND;
constexpr __u32 AfterSend = SER_RS485_RTS_AFTER_SEND;
constexpr __u32 RxDuringTx = SER_RS485_RX_DURING_TX;

} // namespace

Q_DECLARE_METATYPE(Rs485Request)
Q_DECLARE_METATYPE(Rs485Support)

class TestLinkRs485 : public QObject
{
    Q_OBJECT

  private slots:
    void setAndPutBack_data();
    void setAndPutBack();
    void errors_data();
    void errors();
    void reading_data();
    void reading();
    void ptyHasNone();
    void openingAndClosing_data();
    void openingAndClosing();
    void requestsByPort();
};

void TestLinkRs485::setAndPutBack_data()
{
    QTest::addColumn<__u32>("found");
    QTest::addColumn<Rs485Request>("request");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<__u32>("handed"); // the flags handed at opening, when changed

    QTest::newRow("on, found off") << 0u << Rs485Request::On << true << (Enabled | OnSend);
    // An active-low driver-enable set up by the device tree keeps its polarity.
    QTest::newRow("on, found off with RTS after send")
        << AfterSend << Rs485Request::On << true << (Enabled | AfterSend);
    QTest::newRow("on, found off, receiving while sending")
        << RxDuringTx << Rs485Request::On << true << (Enabled | OnSend | RxDuringTx);
    QTest::newRow("off, found on") << (Enabled | OnSend) << Rs485Request::Off << true << OnSend;
    // Already as asked: the driver is handed nothing, and nothing is put back.
    QTest::newRow("on, found on") << (Enabled | OnSend) << Rs485Request::On << false << 0u;
    QTest::newRow("off, found off") << OnSend << Rs485Request::Off << false << 0u;
    QTest::newRow("leave") << (Enabled | OnSend) << Rs485Request::Leave << false << 0u;
}

void TestLinkRs485::setAndPutBack()
{
    QFETCH(__u32, found);
    QFETCH(Rs485Request, request);
    QFETCH(bool, changed);
    QFETCH(__u32, handed);

    RecordingDevice device;
    device.held = Found(found);
    const Rs485Change change = ApplyRs485(device, request);
    QCOMPARE(change.support, Rs485Support::Supported);
    QCOMPARE(change.changed, changed);
    QCOMPARE(device.gets, request == Rs485Request::Leave ? 0 : 1);
    if (changed) {
        QCOMPARE(device.handed.size(), 1);
        QCOMPARE(device.handed[0].flags, handed);
        // Only the flags change; the delays and the rest stay the board's.
        serial_rs485 expected = Found(found);
        expected.flags = handed;
        QCOMPARE(Bytes(device.handed[0]).toHex(), Bytes(expected).toHex());
    } else {
        QVERIFY(device.handed.isEmpty());
    }

    RestoreRs485(device, change);
    if (changed) {
        QCOMPARE(device.handed.size(), 2);
        QCOMPARE(Bytes(device.handed[1]).toHex(), Bytes(Found(found)).toHex());
    } else {
        QVERIFY(device.handed.isEmpty());
    }
    QCOMPARE(Bytes(device.held).toHex(), Bytes(Found(found)).toHex());
}

void TestLinkRs485::errors_data()
{
    QTest::addColumn<int>("getError");
    QTest::addColumn<int>("setError");
    QTest::addColumn<Rs485Support>("support");
    QTest::addColumn<int>("sets"); // structures handed to the driver

    QTest::newRow("no mode: ENOTTY") << ENOTTY << 0 << Rs485Support::NotSupported << 0;
    QTest::newRow("no mode: EINVAL") << EINVAL << 0 << Rs485Support::NotSupported << 0;
    QTest::newRow("reading refused: EPERM") << EPERM << 0 << Rs485Support::Refused << 0;
    QTest::newRow("reading fails: EIO") << EIO << 0 << Rs485Support::Failed << 0;
    QTest::newRow("setting: ENOTTY") << 0 << ENOTTY << Rs485Support::NotSupported << 1;
    QTest::newRow("mode not taken: EINVAL") << 0 << EINVAL << Rs485Support::NotSupported << 1;
    QTest::newRow("setting refused: EPERM") << 0 << EPERM << Rs485Support::Refused << 1;
    QTest::newRow("setting refused: EACCES") << 0 << EACCES << Rs485Support::Refused << 1;
}

void TestLinkRs485::errors()
{
    QFETCH(int, getError);
    QFETCH(int, setError);
    QFETCH(Rs485Support, support);
    QFETCH(int, sets);

    RecordingDevice device;
    device.held = Found(0);
    device.getError = getError;
    device.setError = setError;
    const Rs485Change change = ApplyRs485(device, Rs485Request::On);
    QCOMPARE(change.support, support);
    QCOMPARE(change.osError, getError ? getError : setError);
    QVERIFY(!change.changed);
    QVERIFY(!Rs485FailureText(change).isEmpty());
    QCOMPARE(device.handed.size(), sets);
    // What was refused is not put back either: the driver holds what it had.
    RestoreRs485(device, change);
    QCOMPARE(device.handed.size(), sets);
    QCOMPARE(device.held.flags, 0u);
}

void TestLinkRs485::reading_data()
{
    QTest::addColumn<__u32>("flags");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");

    QTest::newRow("off") << 0u << 0 << "off";
    QTest::newRow("RTS on send") << (Enabled | OnSend) << 0 << "on, RTS on send";
    QTest::newRow("RTS after send") << (Enabled | AfterSend) << 0 << "on, RTS after send";
    QTest::newRow("echoing") << (Enabled | OnSend | RxDuringTx) << 0
                             << "on, RTS on send, receiving while sending";
    QTest::newRow("ENOTTY") << 0u << ENOTTY << "no RS485 mode";
    QTest::newRow("EINVAL") << 0u << EINVAL << "no RS485 mode";
}

void TestLinkRs485::reading()
{
    QFETCH(__u32, flags);
    QFETCH(int, error);
    QFETCH(QString, text);
    RecordingDevice device;
    device.held = Found(flags);
    device.getError = error;
    QCOMPARE(Rs485ModeText(ReadRs485(device)), text);
    QVERIFY(device.handed.isEmpty());
}

// A pty rejects both ioctls, as USB adapters do: the opening goes on, the
// port talks as ever, and what came of the request is there to tell.
void TestLinkRs485::ptyHasNone()
{
    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    peer.answerEach({{CmdReaderInfo, "R01 12345678"}});

    QLoggingCategory::setFilterRules(QStringLiteral("nxr.link.debug=true"));
    QStringList trace;
    static QStringList* lines = nullptr;
    lines = &trace;
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { lines->append(m); });

    CommPort port;
    port.setRs485Request(Rs485Request::On);
    QVERIFY(port.OpenComm(1, QString::fromLatin1(BaudRateList[DefaultLineSetting])));
    QCOMPARE(port.Rs485Outcome().support, Rs485Support::NotSupported);
    QCOMPARE(port.Rs485Outcome().osError, ENOTTY);
    QCOMPARE(port.ReadRs485().support, Rs485Support::NotSupported);
    QVERIFY(SendCommand(port, CmdReaderInfo));
    port.CloseComm();

    qInstallMessageHandler(old);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY2(trace.filter(QStringLiteral("RS485 mode not turned on: the port has no RS485 mode"))
                     .size() == 1,
             qPrintable(trace.join('\n')));
}

void TestLinkRs485::openingAndClosing_data()
{
    QTest::addColumn<__u32>("found");
    QTest::addColumn<Rs485Request>("request");
    QTest::addColumn<__u32>("whileOpen");
    QTest::newRow("on, found off") << 0u << Rs485Request::On << (Enabled | OnSend);
    QTest::newRow("off, found on") << (Enabled | OnSend) << Rs485Request::Off << OnSend;
    QTest::newRow("leave") << (Enabled | AfterSend) << Rs485Request::Leave << (Enabled | AfterSend);
}

// A port opened on a pty, its driver's RS485 calls going to a recording
// device: the mode asked for holds while the port is open, and closing it
// puts back the very structure the driver had.
void TestLinkRs485::openingAndClosing()
{
    QFETCH(__u32, found);
    QFETCH(Rs485Request, request);
    QFETCH(__u32, whileOpen);

    PtyPeer peer;
    QVERIFY(peer.isOpen());
    peer.linkAs(1);
    peer.answerEach({{CmdReaderInfo, "R01 12345678"}});
    static RecordingDevice* device = nullptr;
    RecordingDevice recording;
    recording.held = Found(found);
    device = &recording;
    SetRs485DeviceHook([](int) -> Rs485Device* { return device; });
    struct Unhook {
        ~Unhook() { SetRs485DeviceHook(nullptr); }
    } unhook;

    {
        CommPort port;
        port.setRs485Request(request);
        QVERIFY(port.OpenComm(1, QString::fromLatin1(BaudRateList[DefaultLineSetting])));
        QCOMPARE(port.Rs485Outcome().changed, whileOpen != found);
        QCOMPARE(recording.held.flags, whileOpen);
        QVERIFY(SendCommand(port, CmdReaderInfo));
        port.CloseComm();
        QCOMPARE(Bytes(recording.held).toHex(), Bytes(Found(found)).toHex());
        QCOMPARE(recording.handed.size(), whileOpen != found ? 2 : 0);
    }
    // Closed once: the port going away hands the driver nothing more.
    QCOMPARE(recording.handed.size(), whileOpen != found ? 2 : 0);
}

// The table the window and nxr300 fill: by COM name first, then by device.
void TestLinkRs485::requestsByPort()
{
    SetRs485Requests({{QStringLiteral("COM3"), Rs485Request::On},
                      {QStringLiteral("/dev/ttyAMA0"), Rs485Request::Off}});
    QCOMPARE(Rs485RequestFor(3, QStringLiteral("/dev/ttyS1")), Rs485Request::On);
    QCOMPARE(Rs485RequestFor(4, QStringLiteral("/dev/ttyAMA0")), Rs485Request::Off);
    QCOMPARE(Rs485RequestFor(0, QStringLiteral("/dev/ttyAMA0")), Rs485Request::Off);
    QCOMPARE(Rs485RequestFor(5, QStringLiteral("/dev/ttyS5")), Rs485Request::Leave);
    SetRs485Requests(QHash<QString, Rs485Request>());
    QCOMPARE(Rs485RequestFor(3, QString()), Rs485Request::Leave);
}

QTEST_GUILESS_MAIN(TestLinkRs485)
#include "tst_link_rs485.moc"
