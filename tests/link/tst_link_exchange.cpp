// Whole exchanges on a real pseudo-terminal, with a scripted reader on the
// other end: the frames that go out, the reply window, what a reply leaves
// behind, and the lines that misbehave.
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "Frame.h"
#include "FrameTable.h"
#include "Platform.h"
#include "PtyPeer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <ctime>

using Steps = QList<PtyPeer::Step>;
Q_DECLARE_METATYPE(Steps)

namespace
{

const QByteArray Unchanged = QByteArrayLiteral("<unchanged>");
const QByteArray InfoReply = BuildReplyFrame("R07 12345678"); // 16 bytes

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

} // namespace

class TestLinkExchange : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void framesOnTheLine_data();
    void framesOnTheLine();
    void tooLongTextIsNotSent();

    void replyWindow_data();
    void replyWindow();
    void replyContents_data();
    void replyContents();
    void leftOversReadFirst_data();
    void leftOversReadFirst();
    void noReplyCommand();
    void endlessStream_data();
    void endlessStream();
    void goneAway();
    void pumpDuringTheWait();

  private:
    PtyPeer* peer = nullptr;
};

void TestLinkExchange::init()
{
    peer = new PtyPeer;
    QVERIFY(peer->isOpen());
    peer->linkAs(1);
    LastReply = Unchanged;
    QVERIFY(OpenComm(1, QString::fromLatin1(BaudRateList[5])));
}

void TestLinkExchange::cleanup()
{
    peer->stop();
    CloseComm();
    delete peer;
    peer = nullptr;
    SetClockStart(0);
    SetMessagePump({});
}

void TestLinkExchange::framesOnTheLine_data()
{
    AddFixedCommandFrames();
    QTest::newRow("A00C1234567807")
        << QByteArray("A00C1234567807") << BuildCommandFrame("A00C1234567807");
    QTest::newRow("255 characters")
        << QByteArray(255, 'A') << BuildCommandFrame(QByteArray(255, 'A'));
}

void TestLinkExchange::framesOnTheLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, frame);
    peer->respond({{0, InfoReply}});
    QElapsedTimer timer;
    timer.start();
    QVERIFY(SendCommand(text));
    // Five writes, each followed by its pause: 1 + 5 + 1 + 1 + 1 ms at least.
    QVERIFY2(timer.elapsed() >= 9, qPrintable(QString::number(timer.elapsed())));
    peer->stop();
    QCOMPARE(peer->received().toHex(' '), frame.toHex(' '));
    QCOMPARE(LastReply, InfoReply);
    QCOMPARE(RxCount, 16);
}

void TestLinkExchange::tooLongTextIsNotSent()
{
    // Cut to 255 bytes (or to its length modulo 256) the text would reach the
    // reader as another command with a valid checksum.
    QVERIFY(!SendCommand(QByteArray(256, 'A')));
    QVERIFY(!SendCommand(QByteArray(300, 'A')));
    QCOMPARE(peer->readFor(100), QByteArray());
    QCOMPARE(LastReply, Unchanged);
}

void TestLinkExchange::replyWindow_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<uint32_t>("clockStart");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<QByteArray>("lastReply");

    QTest::newRow("at once") << Steps{{0, InfoReply}} << 0u << true << 9 << 1000 << InfoReply;
    QTest::newRow("at 95 ms") << Steps{{95, InfoReply}} << 0u << true << 95 << 1000 << InfoReply;
    QTest::newRow("in pieces by 90 ms")
        << Steps{{20, InfoReply.left(3)}, {50, InfoReply.mid(3, 9)}, {90, InfoReply.mid(12)}} << 0u
        << true << 90 << 1000 << InfoReply;
    QTest::newRow("none") << Steps{} << 0u << false << 120 << 1000 << Unchanged;
    QTest::newRow("none, clock wrapping")
        << Steps{} << 0xFFFFFFC0u << false << 120 << 1000 << Unchanged;
    QTest::newRow("at 300 ms: too late")
        << Steps{{300, InfoReply}} << 0u << false << 120 << 290 << Unchanged;
    // 1024-byte blocks that each begin with LF and hold no CR, from 100 ms to
    // 150 ms without a pause, then a frame: every block's LF lands on position
    // 0 of the ring, and the frame is taken although it ends past 120 ms.
    QByteArray block = QByteArray(1, '\n') + QByteArray(1023, 'b');
    const QByteArray late = BuildReplyFrame("F0000123456");
    QTest::newRow("still arriving at 120 ms")
        << Steps{{100, block, 150}, {150, late}} << 0u << true << 125 << 1500 << late;
}

void TestLinkExchange::replyWindow()
{
    QFETCH(Steps, steps);
    QFETCH(uint32_t, clockStart);
    QFETCH(bool, result);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(QByteArray, lastReply);

    SetClockStart(clockStart);
    peer->respond(steps);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(SendCommand(CmdReaderInfo), result);
    const qint64 took = timer.elapsed();
    QVERIFY2(took >= minMs && took < maxMs, qPrintable(QString::number(took)));
    QCOMPARE(LastReply.size(), lastReply.size());
    QCOMPARE(LastReply, lastReply);
    if (result) QCOMPARE(RxCount, int(lastReply.size()));
}

void TestLinkExchange::replyContents_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("rxCount");
    QTest::addColumn<QByteArray>("lastReply");

    QByteArray lower = BuildReplyFrame("!"); // checksum 2B
    lower[lower.size() - 2] = 'b';
    QTest::newRow("lower-case checksum") << lower << false << 5 << lower;
    QTest::newRow("LF CR") << Hex("0A 0D") << false << 2 << Hex("0A 0D");
    QTest::newRow("LF, one byte, CR") << Hex("0A 41 0D") << false << 3 << Hex("0A 41 0D");
    const QByteArray zero = BuildReplyFrame(QByteArray("R07\0"
                                                       "2345678",
                                                       11));
    QTest::newRow("zero byte") << zero << true << 15 << QByteArray("\nR07");
    const QByteArray at1023 = BuildReplyFrame(QByteArray(1020, 'p'));
    QTest::newRow("CR on 1023") << at1023 << false << 0 << QByteArray();
    const QByteArray longest = BuildReplyFrame(QByteArray(1019, 'p'));
    QTest::newRow("1023 bytes") << longest << true << 1023 << longest;
    QTest::newRow("15-byte info") << BuildReplyFrame("R07 1234567") << true << 15
                                  << BuildReplyFrame("R07 1234567");
}

void TestLinkExchange::replyContents()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, result);
    QFETCH(int, rxCount);
    QFETCH(QByteArray, lastReply);
    peer->respond({{2, reply}});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(SendCommand(CmdReaderInfo), result);
    // A frame that ended, good or bad, does not wait out the window.
    QVERIFY2(timer.elapsed() < 110, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(RxCount, rxCount);
    QCOMPARE(LastReply.toHex(' '), lastReply.toHex(' '));
}

void TestLinkExchange::leftOversReadFirst_data()
{
    QTest::addColumn<Steps>("firstAnswer");
    QTest::addColumn<bool>("firstResult");
    const QByteArray second = BuildReplyFrame("V 03.20-01");
    QTest::newRow("a frame after the reply") << Steps{{0, InfoReply + second}} << true;
    QTest::newRow("a late reply") << Steps{{200, second}} << false;
}

void TestLinkExchange::leftOversReadFirst()
{
    QFETCH(Steps, firstAnswer);
    QFETCH(bool, firstResult);
    const QByteArray second = BuildReplyFrame("V 03.20-01");

    peer->respond(firstAnswer);
    QCOMPARE(SendCommand(CmdReaderInfo), firstResult);
    if (firstResult) QCOMPARE(LastReply, InfoReply);
    QTest::qSleep(250);
    peer->stop();

    // Nobody answers the second command, but the bytes already queued form a
    // whole frame and are taken as its reply.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(SendCommand(CmdVersion));
    QVERIFY(timer.elapsed() < 110);
    QCOMPARE(LastReply, second);
    QCOMPARE(RxCount, int(second.size()));
}

void TestLinkExchange::noReplyCommand()
{
    const QByteArray queued = BuildReplyFrame("queued");
    peer->writeNow(queued);
    QTest::qSleep(20);
    RxCount = 77;
    RxBuffer[5] = 'x';

    QElapsedTimer timer;
    timer.start();
    QVERIFY(SendCommand("00X"));
    const qint64 took = timer.elapsed();
    QVERIFY2(took >= 18 && took < 1000, qPrintable(QString::number(took)));
    QCOMPARE(RxCount, 0);
    QVERIFY(std::all_of(RxBuffer, RxBuffer + RxBufferSize, [](uint8_t b) { return b == 0; }));
    QCOMPARE(LastReply, Unchanged);
    QCOMPARE(peer->readFor(50), BuildCommandFrame("00X"));

    // Nothing was read: the queued frame is still on the line.
    QByteArray line;
    uint8_t b = 0;
    while (ReadCommByte(b))
        line.append(char(b));
    QCOMPARE(line, queued);
}

void TestLinkExchange::endlessStream_data()
{
    QTest::addColumn<int>("lineSetting");
    QTest::addColumn<QByteArray>("stream");
    // The bound is the window plus 1024 characters' time: 89 ms at
    // 115200,n,8,1, 587 ms at 19200,e,8,1.
    QTest::newRow("115200,n noise") << 10 << QByteArray(4096, 'x');
    QTest::newRow("19200,e LF, no CR") << 5 << (QByteArray(1, '\n') + QByteArray(4095, 'y'));
}

void TestLinkExchange::endlessStream()
{
    QFETCH(int, lineSetting);
    QFETCH(QByteArray, stream);
    CloseComm();
    QVERIFY(OpenComm(1, QString::fromLatin1(BaudRateList[lineSetting])));
    const int bound = int(ReplyWindowMs) +
                      (1024 * CommBitsPerChar() * 1000 + CommBaudRate() - 1) / CommBaudRate();

    peer->respond({{0, stream, -1}});
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!SendCommand(CmdReaderInfo));
    const qint64 took = timer.elapsed();
    peer->stop();
    QVERIFY2(took >= 120 && took < bound + 1500,
             qPrintable(QStringLiteral("%1 ms, bound %2").arg(took).arg(bound)));
    QCOMPARE(LastReply, Unchanged);
}

void TestLinkExchange::goneAway()
{
    peer->closeMaster();
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = ThreadCpuMs();
    QVERIFY(!SendCommand(CmdReaderInfo));
    const double cpu = ThreadCpuMs() - cpu0;
    const qint64 took = timer.elapsed();
    QVERIFY2(took >= 120 && took < 2000, qPrintable(QString::number(took)));
    QVERIFY2(cpu < 0.5 * took, qPrintable(QStringLiteral("cpu %1 ms of %2").arg(cpu).arg(took)));
}

void TestLinkExchange::pumpDuringTheWait()
{
    int pumped = 0;
    SetMessagePump([&] { ++pumped; });
    QVERIFY(!SendCommand(CmdReaderInfo));
    // Once per idle read: about one a millisecond over the 120 ms window.
    QVERIFY2(pumped >= 40 && pumped <= 125, qPrintable(QString::number(pumped)));
}

QTEST_GUILESS_MAIN(TestLinkExchange)
#include "tst_link_exchange.moc"
