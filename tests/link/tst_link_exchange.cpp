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
#include "ReplyFrames.h"

#include <QElapsedTimer>
#include <QtTest>

#include <ctime>
#include <limits>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using Steps = QList<PtyPeer::Step>;
Q_DECLARE_METATYPE(Steps)

namespace
{

const QByteArray Unchanged = QByteArrayLiteral("<unchanged>");

// A port whose last reply starts as a marker, so that a test sees an exchange
// that leaves it alone.
class MarkedPort : public CommPort
{
  public:
    void markLastReply(const QByteArray& marker) { receive.LastReply = marker; }
    // A receive state left over from before, for an exchange to clear.
    void markReceived(int count, int at, uint8_t byte)
    {
        receive.RxCount = count;
        receive.RxBuffer[at] = byte;
    }
};
const QByteArray InfoReply = BuildReplyFrame("R07 12345678"); // 16 bytes

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Bytes written to the line that the tool has not read yet.
int WaitingOnTheLine(const CommPort& port)
{
    int n = 0;
    return port.CommHandle() >= 0 && ::ioctl(port.CommHandle(), FIONREAD, &n) == 0 ? n : 0;
}

// The reader's side of an exchange played on a clock the test holds, for the
// checks about the reply window's logic: on the wall clock a busy machine
// moves a reply across the window's edge now and then.
//
// The link's clock counts only what the exchange does: every idle read takes
// 1 ms (the port's read time-out) and every character read takes its time on
// the line. The steps are played in the tool's own thread, from the message
// pump that each idle read calls, and are on the line, all of them, before the
// pump returns. Times are counted from when the clock is put in place.
class ScriptedLine
{
  public:
    ScriptedLine(const CommPort& tool, int masterFd, const Steps& steps, uint32_t clockStart = 0)
        : port(tool), master(masterFd), script(steps), start(clockStart), written(WaitingOnTheLine(port)),
          charUs(1e6 * port.CommBitsPerChar() / port.CommBaudRate())
    {
        SetClockSource([this] { return start + elapsedMs(); });
        SetMessagePump([this] { idle(); });
    }
    ~ScriptedLine()
    {
        SetClockSource({});
        SetMessagePump({});
    }
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

    uint32_t elapsedMs() const
    {
        const double read = double(written - WaitingOnTheLine(port)) * charUs;
        return uint32_t((idleUs + read) / 1000.0);
    }
    int idleReads() const { return int(idleUs / 1000); }
    // False once a step did not reach the tool's end of the line in time.
    bool delivered() const { return !stalled; }
    // Puts the steps not played yet on the line now.
    void playRest() { play(std::numeric_limits<int>::max()); }

  private:
    void idle()
    {
        idleUs += 1000;
        play(int(elapsedMs()));
    }

    void play(int untilMs)
    {
        while (next < script.size() && script[next].atMs <= untilMs) {
            const QByteArray& bytes = script[next++].bytes;
            const int expected = WaitingOnTheLine(port) + int(bytes.size());
            for (qsizetype done = 0; done < bytes.size();) {
                const ssize_t w = ::write(master, bytes.constData() + done, bytes.size() - done);
                if (w > 0) {
                    done += w;
                    continue;
                }
                pollfd p{master, POLLOUT, 0};
                if (::poll(&p, 1, 2000) <= 0) {
                    stalled = true;
                    return;
                }
            }
            written += int(bytes.size());
            QElapsedTimer timer;
            timer.start();
            while (WaitingOnTheLine(port) < expected) {
                if (timer.elapsed() > 5000) {
                    stalled = true;
                    return;
                }
                ::usleep(200);
            }
        }
    }

    const CommPort& port;
    int master;
    Steps script;
    qsizetype next = 0;
    uint32_t start;
    int written;
    double charUs;
    double idleUs = 0;
    bool stalled = false;
};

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
    void windowOnTheWallClock_data();
    void windowOnTheWallClock();
    void replyContents_data();
    void replyContents();
    void writtenOutReplies_data();
    void writtenOutReplies();
    void leftOversReadFirst_data();
    void leftOversReadFirst();
    void noReplyCommand();
    void endlessStream_data();
    void endlessStream();
    void goneAway();
    void pumpDuringTheWait();

  private:
    PtyPeer* peer = nullptr;
    MarkedPort port;
};

void TestLinkExchange::init()
{
    peer = new PtyPeer;
    QVERIFY(peer->isOpen());
    peer->linkAs(1);
    port.markLastReply(Unchanged);
    QVERIFY(port.OpenComm(1, QString::fromLatin1(BaudRateList[5])));
}

void TestLinkExchange::cleanup()
{
    peer->stop();
    port.CloseComm();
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
    ScriptedLine line(port, peer->master(), {{0, InfoReply}});
    QElapsedTimer timer;
    timer.start();
    QVERIFY(SendCommand(port, text));
    // Five writes, each followed by its pause: 1 + 5 + 1 + 1 + 1 ms at least.
    QVERIFY2(timer.elapsed() >= 9, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(line.delivered());
    QCOMPARE(peer->readFor(100).toHex(' '), frame.toHex(' '));
    QCOMPARE(port.LastReply, InfoReply);
    QCOMPARE(port.RxCount, 16);
}

void TestLinkExchange::tooLongTextIsNotSent()
{
    // Cut to 255 bytes (or to its length modulo 256) the text would reach the
    // reader as another command with a valid checksum.
    QVERIFY(!SendCommand(port, QByteArray(256, 'A')));
    QVERIFY(!SendCommand(port, QByteArray(300, 'A')));
    QCOMPARE(peer->readFor(100), QByteArray());
    QCOMPARE(port.LastReply, Unchanged);
}

// Times on the scripted clock, counted from the end of sending.
void TestLinkExchange::replyWindow_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<uint32_t>("clockStart");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("lastReply");

    QTest::newRow("at once") << Steps{{0, InfoReply}} << 0u << true << InfoReply;
    QTest::newRow("at 95 ms") << Steps{{95, InfoReply}} << 0u << true << InfoReply;
    QTest::newRow("in pieces by 90 ms")
        << Steps{{20, InfoReply.left(3)}, {50, InfoReply.mid(3, 9)}, {90, InfoReply.mid(12)}} << 0u
        << true << InfoReply;
    // Exactly 120 ms still waits; the reply begins then and ends past the window.
    QTest::newRow("begins at 120 ms") << Steps{{120, InfoReply}} << 0u << true << InfoReply;
    QTest::newRow("begins at 121 ms: too late")
        << Steps{{121, InfoReply}} << 0u << false << Unchanged;
    QTest::newRow("none") << Steps{} << 0u << false << Unchanged;
    QTest::newRow("none, clock wrapping") << Steps{} << 0xFFFFFFC0u << false << Unchanged;
    QTest::newRow("reply while the clock wraps")
        << Steps{{60, InfoReply}} << 0xFFFFFFE0u << true << InfoReply;
    QTest::newRow("at 300 ms: too late") << Steps{{300, InfoReply}} << 0u << false << Unchanged;
    // A 1024-byte block that begins with LF and holds no CR from 100 ms on,
    // then a frame: the block's LF lands on position 0 of the ring, the
    // frame's LF after it too, and the frame is taken although it ends some
    // 500 ms past the window: bytes kept coming, and the window is looked at
    // only after an idle read.
    QByteArray block = QByteArray(1, '\n') + QByteArray(1023, 'b');
    const QByteArray late = BuildReplyFrame("F0000123456");
    QTest::newRow("still arriving at 120 ms") << Steps{{100, block + late}} << 0u << true << late;
}

void TestLinkExchange::replyWindow()
{
    QFETCH(Steps, steps);
    QFETCH(uint32_t, clockStart);
    QFETCH(bool, result);
    QFETCH(QByteArray, lastReply);

    ScriptedLine line(port, peer->master(), steps, clockStart);
    QCOMPARE(SendCommand(port, CmdReaderInfo), result);
    QVERIFY(line.delivered());
    const int took = int(line.elapsedMs());
    if (result) {
        // Done at the CR: the last piece is played at the first idle read
        // that reaches its time, then read to its end.
        const double charMs = 1000.0 * port.CommBitsPerChar() / port.CommBaudRate();
        const int end = int(steps.last().atMs + steps.last().bytes.size() * charMs);
        QVERIFY2(took >= end && took <= end + 2,
                 qPrintable(QStringLiteral("%1 ms, frame ends at %2").arg(took).arg(end)));
    } else {
        // The first idle read that finds more than 120 ms gone ends the exchange.
        QCOMPARE(took, int(ReplyWindowMs) + 1);
    }
    QCOMPARE(port.LastReply.size(), lastReply.size());
    QCOMPARE(port.LastReply, lastReply);
    if (result) QCOMPARE(port.RxCount, int(lastReply.size()));
}

void TestLinkExchange::windowOnTheWallClock_data()
{
    QTest::addColumn<uint32_t>("clockStart");
    QTest::newRow("none") << 0u;
    QTest::newRow("none, clock wrapping") << 0xFFFFFFC0u;
}

void TestLinkExchange::windowOnTheWallClock()
{
    // The window in real milliseconds; only its lower bound is sharp, a busy
    // machine may add to it.
    QFETCH(uint32_t, clockStart);
    SetClockStart(clockStart);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!SendCommand(port, CmdReaderInfo));
    const qint64 took = timer.elapsed();
    QVERIFY2(took >= qint64(ReplyWindowMs) && took < 3000, qPrintable(QString::number(took)));
    QCOMPARE(port.LastReply, Unchanged);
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
    ScriptedLine line(port, peer->master(), {{2, reply}});
    QCOMPARE(SendCommand(port, CmdReaderInfo), result);
    QVERIFY(line.delivered());
    // A frame that ended, good or bad, is done with at its CR: no idle read
    // after the reply began, no waiting out the window.
    QCOMPARE(line.idleReads(), 2);
    QCOMPARE(port.RxCount, rxCount);
    QCOMPARE(port.LastReply.toHex(' '), lastReply.toHex(' '));
}

void TestLinkExchange::writtenOutReplies_data()
{
    AddReaderReplyFrames();
}

void TestLinkExchange::writtenOutReplies()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    {
        ScriptedLine line(port, peer->master(), {{0, reply}});
        QVERIFY(SendCommand(port, command));
        QVERIFY(line.delivered());
        QCOMPARE(port.LastReply.toHex(' '), reply.toHex(' '));
        QCOMPARE(port.RxCount, int(reply.size()));
    }
    // Any other digit in either place of the checksum is refused.
    for (int place : {2, 3}) {
        for (const char digit : QByteArray("0123456789ABCDEF")) {
            QByteArray other = reply;
            if (other[other.size() - place] == digit) continue;
            other[other.size() - place] = digit;
            ScriptedLine line(port, peer->master(), {{0, other}});
            QVERIFY2(!SendCommand(port, command), other.constData());
            QCOMPARE(port.LastReply, other);
        }
    }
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

    {
        ScriptedLine line(port, peer->master(), firstAnswer);
        QCOMPARE(SendCommand(port, CmdReaderInfo), firstResult);
        if (firstResult) QCOMPARE(port.LastReply, InfoReply);
        line.playRest(); // a late reply comes after the exchange has given up
        QVERIFY(line.delivered());
    }

    // Nobody answers the second command, but the bytes already queued form a
    // whole frame and are taken as its reply, without an idle read.
    ScriptedLine line(port, peer->master(), {});
    QVERIFY(SendCommand(port, CmdVersion));
    QCOMPARE(line.idleReads(), 0);
    QCOMPARE(port.LastReply, second);
    QCOMPARE(port.RxCount, int(second.size()));
}

void TestLinkExchange::noReplyCommand()
{
    const QByteArray queued = BuildReplyFrame("queued");
    peer->writeNow(queued);
    QTest::qSleep(20);
    port.markReceived(77, 5, 'x');

    QElapsedTimer timer;
    timer.start();
    QVERIFY(SendCommand(port, "00X"));
    const qint64 took = timer.elapsed();
    QVERIFY2(took >= 18 && took < 3000, qPrintable(QString::number(took)));
    QCOMPARE(port.RxCount, 0);
    QVERIFY(std::all_of(port.RxBuffer, port.RxBuffer + RxBufferSize, [](uint8_t b) { return b == 0; }));
    QCOMPARE(port.LastReply, Unchanged);
    QCOMPARE(peer->readFor(50), BuildCommandFrame("00X"));

    // Nothing was read: the queued frame is still on the line.
    QByteArray line;
    uint8_t b = 0;
    while (port.ReadCommByte(b))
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
    port.CloseComm();
    QVERIFY(port.OpenComm(1, QString::fromLatin1(BaudRateList[lineSetting])));
    const int bound = int(ReplyWindowMs) +
                      (1024 * port.CommBitsPerChar() * 1000 + port.CommBaudRate() - 1) / port.CommBaudRate();

    peer->respond({{0, stream, -1}});
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!SendCommand(port, CmdReaderInfo));
    const qint64 took = timer.elapsed();
    peer->stop();
    QVERIFY2(took >= 120 && took < bound + 1500,
             qPrintable(QStringLiteral("%1 ms, bound %2").arg(took).arg(bound)));
    QCOMPARE(port.LastReply, Unchanged);
}

void TestLinkExchange::goneAway()
{
    peer->closeMaster();
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = ThreadCpuMs();
    QVERIFY(!SendCommand(port, CmdReaderInfo));
    const double cpu = ThreadCpuMs() - cpu0;
    const qint64 took = timer.elapsed();
    QVERIFY2(took >= 120 && took < 2000, qPrintable(QString::number(took)));
    QVERIFY2(cpu < 0.5 * took, qPrintable(QStringLiteral("cpu %1 ms of %2").arg(cpu).arg(took)));
}

void TestLinkExchange::pumpDuringTheWait()
{
    int pumped = 0;
    SetMessagePump([&] { ++pumped; });
    QVERIFY(!SendCommand(port, CmdReaderInfo));
    // Once per idle read: about one a millisecond over the 120 ms window, and
    // never more. A busy machine stretches the idle reads, so the lower bound
    // asks for one every 10 ms only.
    QVERIFY2(pumped >= 12 && pumped <= 125, qPrintable(QString::number(pumped)));
}

QTEST_GUILESS_MAIN(TestLinkExchange)
#include "tst_link_exchange.moc"
