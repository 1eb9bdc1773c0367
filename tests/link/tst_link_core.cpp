// The link's pure parts: frames, command texts, field readers, and the receive
// step driven by a scripted byte source on a scripted clock.
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "Frame.h"
#include "FrameTable.h"
#include "ModeText.h"
#include "ModeTextRows.h"
#include "Platform.h"

#include <QElapsedTimer>
#include <QtTest>

#include <deque>

namespace
{

// Bytes as they come off a line, with the time they take: every idle read
// advances the clock by 1 ms, every byte by msPerByte.
class ScriptedLine : public ByteSource
{
  public:
    // Before the first byte, idleBefore reads find nothing; after the last one
    // the line stays quiet, or keeps sending `endless` when that is set.
    ScriptedLine(QByteArray bytes, int idleBefore = 0, uint32_t msPerByte = 0)
        : data(std::move(bytes)), idle(idleBefore), perByte(msPerByte)
    {
        SetClockSource([this] { return now; });
    }
    ~ScriptedLine() override { SetClockSource({}); }

    bool ReadByte(uint8_t& b) override
    {
        if (idle > 0) {
            --idle;
            ++now;
            ++idleReads;
            return false;
        }
        if (pos < data.size()) {
            b = static_cast<uint8_t>(data.at(pos++));
            now += perByte;
            ++byteReads;
            return true;
        }
        if (endless) {
            b = endlessByte;
            now += perByte;
            ++byteReads;
            return true;
        }
        ++now;
        ++idleReads;
        return false;
    }

    QByteArray data;
    int idle = 0;
    uint32_t perByte = 0;
    int pos = 0;
    bool endless = false;
    uint8_t endlessByte = 'x';
    uint32_t now = 0x12345678u;
    int idleReads = 0;
    int byteReads = 0;
};

} // namespace

class TestLinkCore : public QObject
{
    Q_OBJECT

  private slots:
    void commandFrames_data();
    void commandFrames();
    void replyFrame();
    void typedReply_data();
    void typedReply();
    void replyAnswers_data();
    void replyAnswers();
    void commandTexts_data();
    void commandTexts();
    void baudRateList();
    void hexToInt_data();
    void hexToInt();
    void replyField_data();
    void replyField();
    void modeText_data();
    void modeText();
    void termiosLine_data();
    void termiosLine();

    void receive_data();
    void receive();
    void echo_data();
    void echo();
    void windowEdge_data();
    void windowEdge();
    void replyStillArriving();
    void endlessStreamBound_data();
    void endlessStreamBound();
    void pumpAfterEveryIdleRead();

    void clockStartsWhereTold();
    void delayMs_data();
    void delayMs();

  private:
    ReceiveState rx;
};

void TestLinkCore::commandFrames_data()
{
    AddFixedCommandFrames();
}

void TestLinkCore::commandFrames()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, frame);
    QCOMPARE(BuildCommandFrame(text).toHex(' '), frame.toHex(' '));
}

void TestLinkCore::replyFrame()
{
    // The shortest valid reply: LF, no payload, checksum of LF alone.
    QCOMPARE(BuildReplyFrame(QByteArray()), Hex("0A 30 41 0D"));
    QCOMPARE(FrameChecksum("A00B", 0), uint8_t(0x09));
}

void TestLinkCore::typedReply_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("serial"); // positions 6 to 13, as far as the frame goes
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("mode"); // positions 6 to 8 as digits, '?' for -1
    // LF "B07-A1B2C3D9" "6F" CR
    QTest::newRow("reader info") << Hex("0A 42 30 37 2D 41 31 42 32 43 33 44 39 36 46 0D") << true
                                 << QByteArray("A1B2C3D9") << 7 << QByteArray("?1?");
    // LF "A07-112" "53" CR
    QTest::newRow("mode") << Hex("0A 41 30 37 2D 31 31 32 35 33 0D") << true
                          << QByteArray("11253\r") << 7 << QByteArray("112");
    // The first with its checksum in lower case; the second with a wrong one.
    QTest::newRow("lower-case checksum")
        << Hex("0A 42 30 37 2D 41 31 42 32 43 33 44 39 36 66 0D") << false << QByteArray("A1B2C3D9")
        << 7 << QByteArray("?1?");
    QTest::newRow("wrong checksum") << Hex("0A 41 30 37 2D 31 31 32 35 34 0D") << false
                                    << QByteArray("11254\r") << 7 << QByteArray("112");
    // LF "OK" "0E" CR: nothing where the ID would be.
    QTest::newRow("plain acknowledgement")
        << Hex("0A 4F 4B 30 45 0D") << true << QByteArray("\r") << -1 << QByteArray("???");
    QTest::newRow("no LF") << Hex("42 30 37 0D") << false << QByteArray() << -1
                           << QByteArray("???");
    QTest::newRow("nothing") << QByteArray() << false << QByteArray() << -1 << QByteArray("???");
}

void TestLinkCore::typedReply()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QFETCH(QByteArray, serial);
    QFETCH(int, id);
    QFETCH(QByteArray, mode);
    const Reply reply(frame);
    QCOMPARE(reply.valid(), valid);
    QCOMPARE(reply.length(), int(frame.size()));
    QCOMPARE(reply.frame(), frame);
    QCOMPARE(reply.serialNumber(), serial);
    QCOMPARE(reply.readerId(), id);
    const auto digit = [](int d) { return d < 0 ? '?' : char('0' + d); };
    QCOMPARE(QByteArray() + digit(reply.outputMode()) + digit(reply.wiegandFormat()) +
                 digit(reply.rs485Format()),
             mode);
}

void TestLinkCore::replyAnswers_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("answers");
    // "A00B" has its length fixed: 16 bytes, LF to CR.
    QTest::newRow("A00B, 16 bytes") << CmdReaderInfo << QByteArray("B07-A1B2C3D9") << true;
    QTest::newRow("A00B, 15 bytes") << CmdReaderInfo << QByteArray("B07-A1B2C3D") << false;
    QTest::newRow("A00B, 17 bytes") << CmdReaderInfo << QByteArray("B07-A1B2C3D90") << false;
    // Whatever stands at position 2, the protocol never looks at it.
    QTest::newRow("A00B, another letter") << CmdReaderInfo << QByteArray("V07-A1B2C3D9") << true;
    // Any valid frame answers every other command.
    QTest::newRow("set ID, OK") << CmdSetReaderId("A1B2C3D9", "42") << QByteArray("OK") << true;
    QTest::newRow("set line, OK") << CmdSetLineSetting(3) << QByteArray("OK") << true;
    QTest::newRow("set mode, OK") << CmdSetOutputMode(1, 0, 1) << QByteArray("OK") << true;
    QTest::newRow("set mode, the letter")
        << CmdSetOutputMode(1, 0, 1) << QByteArray("A07-OK") << true;
    QTest::newRow("version, empty") << CmdVersion << QByteArray() << true;
    QTest::newRow("card, none held") << CmdReadCard << QByteArray("F07-0") << true;
}

void TestLinkCore::replyAnswers()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, payload);
    QFETCH(bool, answers);
    const QByteArray frame = BuildReplyFrame(payload);
    QCOMPARE(Reply(frame).answers(command), answers);
    // A frame that is not valid answers nothing.
    QByteArray broken = frame;
    broken[broken.size() - 2] = broken.at(broken.size() - 2) == '0' ? '1' : '0';
    QVERIFY(!Reply(broken).answers(command));
}

void TestLinkCore::commandTexts_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("line 3") << CmdSetLineSetting(3) << QByteArray("A00E3");
    QTest::newRow("line 5") << CmdSetLineSetting(5) << QByteArray("A00E5");
    QTest::newRow("line 10") << CmdSetLineSetting(10) << QByteArray("A00EA");
    QTest::newRow("line 11") << CmdSetLineSetting(11) << QByteArray("A00EB");
    QTest::newRow("RS485, W34, R40") << CmdSetOutputMode(1, 1, 2) << QByteArray("A00A112");
    QTest::newRow("factory mode") << CmdSetOutputMode(0, 0, 1) << QByteArray("A00A001");
    QTest::newRow("set ID 7") << CmdSetReaderId("12345678", "07") << QByteArray("A00C1234567807");
    QTest::newRow("serial copied as is")
        << CmdSetReaderId("ab 1-?x9", "99") << QByteArray("A00Cab 1-?x999");
}

void TestLinkCore::commandTexts()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built, expected);
}

void TestLinkCore::baudRateList()
{
    const char* expected[BaudRateCount] = {
        "4800,n,8,1",  "4800,e,8,1",  "9600,n,8,1",  "9600,e,8,1",  "19200,n,8,1",  "19200,e,8,1",
        "38400,n,8,1", "38400,e,8,1", "57600,n,8,1", "57600,e,8,1", "115200,n,8,1", "115200,e,8,1",
    };
    for (int i = 0; i < BaudRateCount; ++i)
        QCOMPARE(QByteArray(BaudRateList[i]), QByteArray(expected[i]));
}

void TestLinkCore::hexToInt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint32>("value");
    QTest::newRow("0000ABCD") << QByteArray("0000ABCD") << quint32(43981);
    QTest::newRow("00012345") << QByteArray("00012345") << quint32(74565);
    QTest::newRow("FFFFFFFF") << QByteArray("FFFFFFFF") << quint32(4294967295u);
    QTest::newRow("80000000") << QByteArray("80000000") << quint32(2147483648u);
    QTest::newRow("lower case counts 0") << QByteArray("000000ff") << quint32(0);
    QTest::newRow("short: ABC") << QByteArray("ABC") << quint32(0xABC00000u);
    QTest::newRow("empty") << QByteArray() << quint32(0);
    QTest::newRow("other characters") << QByteArray("1G2 3:4@") << quint32(0x10203040u);
    QTest::newRow("only eight digits") << QByteArray("123456789") << quint32(0x12345678u);
    QTest::newRow("zero byte") << QByteArray("12\0"
                                             "45678",
                                             8)
                               << quint32(0x12045678u);
}

void TestLinkCore::hexToInt()
{
    QFETCH(QByteArray, text);
    QFETCH(quint32, value);
    QCOMPARE(HexToInt(text), value);
}

void TestLinkCore::replyField_data()
{
    const QByteArray info = BuildReplyFrame("R07 12345678"); // 16 bytes
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("ID 3-4") << info << 3 << 4 << QByteArray("07");
    QTest::newRow("serial 6-13") << info << 6 << 13 << QByteArray("12345678");
    QTest::newRow("LF is 1") << info << 1 << 1 << QByteArray("\n");
    QTest::newRow("runs past the end") << info << 14 << 20 << info.mid(13);
    QTest::newRow("starts past the end") << info << 17 << 20 << QByteArray();
    QTest::newRow("empty reply") << QByteArray() << 7 << 14 << QByteArray();
    QTest::newRow("short card reply") << QByteArray("\n12345678") << 7 << 14 << QByteArray("678");
}

void TestLinkCore::replyField()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QByteArray, field);
    QCOMPARE(ReplyField(reply, first, last), field);
}

void TestLinkCore::modeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("baud");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    // The line starts as 2400,o,7,2 so that every item shows whether it was applied.
    QTest::newRow("19200,e,8,1") << "19200,e,8,1" << true << 19200 << 'e' << 8 << 10;
    QTest::newRow("115200,n,8,1") << "115200,n,8,1" << true << 115200 << 'n' << 8 << 10;
    QTest::newRow("upper case, blanks") << " 4800 , E , 8 , 1 " << true << 4800 << 'e' << 8 << 10;
    QTest::newRow("mark, 5, 1.5") << "300,m,5,1.5" << true << 300 << 'm' << 5 << 15;
    QTest::newRow("baud only") << "9600" << true << 9600 << 'o' << 7 << 20;
    QTest::newRow("abbreviated 96") << "96,n,8,1" << true << 9600 << 'n' << 8 << 10;
    QTest::newRow("abbreviated 19") << "19,e,8,1" << true << 19200 << 'e' << 8 << 10;
    QTest::newRow("port prefix") << "COM3: 38400,s,6,2" << true << 38400 << 's' << 6 << 20;
    QTest::newRow("keys") << "baud=57600 parity=e data=8 stop=1" << true << 57600 << 'e' << 8 << 10;
    QTest::newRow("some keys") << "parity=n stop=1" << true << 2400 << 'n' << 7 << 10;
    QTest::newRow("empty") << "" << false << 2400 << 'o' << 7 << 20;
    QTest::newRow("words") << "fast please" << false << 2400 << 'o' << 7 << 20;
    QTest::newRow("bad parity") << "19200,x,8,1" << false << 2400 << 'o' << 7 << 20;
    QTest::newRow("9 data bits") << "19200,e,9,1" << false << 2400 << 'o' << 7 << 20;
    QTest::newRow("3 stop bits") << "19200,e,8,3" << false << 2400 << 'o' << 7 << 20;
    QTest::newRow("1.5 stop with 8 data") << "19200,e,8,1.5" << false << 2400 << 'o' << 7 << 20;
    QTest::newRow("zero baud") << "0,n,8,1" << false << 2400 << 'o' << 7 << 20;
    QTest::newRow("five items") << "19200,e,8,1,x" << false << 2400 << 'o' << 7 << 20;
    QTest::newRow("unknown key") << "baud=9600 speed=fast" << false << 2400 << 'o' << 7 << 20;
}

void TestLinkCore::modeText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    LineSettings line;
    line.baud = 2400;
    line.parity = 'o';
    line.dataBits = 7;
    line.stopBits = 20;
    QCOMPARE(ApplyModeText(text, line), ok);
    QTEST(line.baud, "baud");
    QTEST(line.parity, "parity");
    QTEST(line.dataBits, "dataBits");
    QTEST(line.stopBits, "stopBits");
}

void TestLinkCore::termiosLine_data()
{
    // "baud" 0: not a rate termios can name, and the line keeps what it had.
    AddModeTextRows();
    QTest::newRow("1200,s,6,1") << "1200,s,6,1" << int(B1200) << int(CS6 | PARENB | CMSPAR) << 1200;
    QTest::newRow("300,m,5,1.5") << "300,m,5,1.5" << int(B300)
                                 << int(CS5 | PARENB | CMSPAR | PARODD | CSTOPB) << 300;
    QTest::newRow("14400") << "14400,e,8,1" << int(B2400) << int(CS7 | PARENB | PARODD) << 0;
}

void TestLinkCore::termiosLine()
{
    QFETCH(QString, text);
    QFETCH(int, speed);
    QFETCH(int, cflagBits);
    QFETCH(int, baud);
    const bool ok = baud != 0;
    termios t{};
    t.c_cflag = CS7 | PARENB | PARODD | CLOCAL | CREAD;
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    LineSettings line = TermiosLine(t);
    QCOMPARE(line.baud, 2400);
    QCOMPARE(line.parity, 'o');
    QVERIFY(ApplyModeText(text, line));
    QCOMPARE(SetTermiosLine(t, line), ok);
    QCOMPARE(int(cfgetospeed(&t)), speed);
    QCOMPARE(int(cfgetispeed(&t)), speed);
    QCOMPARE(int(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)), cflagBits);
    QVERIFY(t.c_cflag & CLOCAL);
    if (ok) {
        const LineSettings back = TermiosLine(t);
        QCOMPARE(back.baud, baud);
        QCOMPARE(back.baud, line.baud);
        QCOMPARE(back.parity, line.parity);
        QCOMPARE(back.dataBits, line.dataBits);
        QCOMPARE(back.stopBits, line.stopBits);
    }
}

namespace
{
const QByteArray Unchanged = QByteArrayLiteral("<unchanged>");

QByteArray FrameEndingAt1023()
{
    // LF, 1020 payload bytes, checksum, CR: the CR lands on position 1023.
    return BuildReplyFrame(QByteArray(1020, 'p'));
}
} // namespace

void TestLinkCore::receive_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("rxCount");
    QTest::addColumn<QByteArray>("lastReply");
    QTest::addColumn<int>("consumed"); // bytes read off the line; -1: all of them

    const QByteArray info = BuildReplyFrame("R07 12345678");
    QTest::newRow("A00B reply") << info << true << 16 << info << -1;
    QTest::newRow("shortest") << Hex("0A 30 41 0D") << true << 4 << Hex("0A 30 41 0D") << -1;

    QByteArray lower = BuildReplyFrame("!"); // checksum 0x2B
    lower[lower.size() - 2] = 'b';
    QTest::newRow("lower-case checksum") << lower << false << 5 << lower << -1;

    QByteArray wrong = info;
    wrong[wrong.size() - 2] = wrong.at(wrong.size() - 2) == '0' ? '1' : '0';
    QTest::newRow("wrong checksum") << wrong << false << 16 << wrong << -1;
    QTest::newRow("two bytes") << Hex("0A 0D") << false << 2 << Hex("0A 0D") << -1;
    QTest::newRow("three bytes") << Hex("0A 30 0D") << false << 3 << Hex("0A 30 0D") << -1;

    const QByteArray zero = BuildReplyFrame(QByteArray("12\0"
                                                       "34",
                                                       5));
    QTest::newRow("zero byte cuts LastReply") << zero << true << 9 << QByteArray("\n12") << -1;

    QTest::newRow("bytes before LF") << (QByteArray("xy") + info) << false << 18 << Unchanged << -1;
    QTest::newRow("no LF at all") << QByteArray("abc\r") << false << 4 << Unchanged << -1;

    QTest::newRow("CR on 1023") << FrameEndingAt1023() << false << 0 << QByteArray() << -1;
    const QByteArray longest = BuildReplyFrame(QByteArray(1019, 'p'));
    QTest::newRow("1023 bytes") << longest << true << 1023 << longest << -1;

    // 1024 bytes of noise, then a frame: the frame's LF lands on position 0
    // after the wrap and the frame ends on its CR.
    QTest::newRow("wrap, then a frame")
        << (QByteArray(1024, 'n') + info) << true << 16 << info << -1;
    QTest::newRow("noise, no wrap")
        << (QByteArray(1000, 'n') + info) << false << 1016 << Unchanged << -1;
    // Bytes after the CR are not read by this exchange.
    QTest::newRow("frame, then more") << (info + info) << true << 16 << info << 16;
}

void TestLinkCore::receive()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, result);
    QFETCH(int, rxCount);
    QFETCH(QByteArray, lastReply);
    QFETCH(int, consumed);

    rx.LastReply = Unchanged;
    ScriptedLine src(line, 5);
    QCOMPARE(ReceiveReply(src, 0, rx), result);
    QCOMPARE(rx.RxCount, rxCount);
    QCOMPARE(rx.LastReply.toHex(' '), lastReply.toHex(' '));
    QCOMPARE(src.pos, consumed < 0 ? int(line.size()) : consumed);
    // A frame that ended returns at once, good or bad: the window is not
    // waited out. Without one, the first idle read past 120 ms ends it (the
    // bytes took no time here, so that is the 121st idle read).
    const bool ended = result || lastReply != Unchanged;
    QCOMPARE(src.idleReads, ended ? 5 : 121);
}

void TestLinkCore::echo_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("echo"); // what is dropped as echo
    QTest::addColumn<QByteArray>("kept"); // what lands in RxBuffer

    const QByteArray cmd = BuildCommandFrame("A00B");
    const QByteArray info = BuildReplyFrame("R07 12345678");
    QTest::newRow("no echo") << cmd << info << true << QByteArray() << info;
    QTest::newRow("whole echo") << cmd << (cmd + info) << true << cmd << info;
    // The adapter's echo lost its tail (a receiver enabled late, an echo
    // cut by the reader's answer): what came of it is dropped.
    QTest::newRow("partial echo") << cmd << (cmd.left(3) + info) << true << cmd.left(3) << info;
    QTest::newRow("only the TAB") << cmd << (cmd.left(1) + info) << true << cmd.left(1) << info;
    // Noise after the echo is not echo: it is kept, and the reply, no longer
    // at position 0, ends nothing.
    QTest::newRow("echo, then noise")
        << cmd << (cmd + "xy" + info) << false << cmd << (QByteArray("xy") + info);
    QTest::newRow("echo garbled") << cmd << (cmd.left(3) + "Q" + cmd.mid(4) + info) << false
                                  << cmd.left(3) << (QByteArray("Q") + cmd.mid(4) + info);
    // The command's bytes, but not from the frame's start: no echo.
    QTest::newRow("echo without its TAB")
        << cmd << (cmd.mid(1) + info) << false << QByteArray() << (cmd.mid(1) + info);
    QTest::newRow("echo, no reply") << cmd << cmd << false << cmd << QByteArray();
    // A reply that repeats the command (up to its CR) in its payload is a
    // reply all the same.
    const QByteArray likeCommand = BuildReplyFrame(cmd.chopped(1));
    QTest::newRow("reply begins like the command")
        << cmd << likeCommand << true << QByteArray() << likeCommand;
    QTest::newRow("echo, then a reply like the command")
        << cmd << (cmd + likeCommand) << true << cmd << likeCommand;
    // A command text with an LF in it: the reply's LF is never taken for echo.
    const QByteArray withLf = BuildCommandFrame("A00C\n2345678"
                                                "07");
    QTest::newRow("LF in the command")
        << withLf << (withLf.left(1) + info) << true << withLf.left(1) << info;
    // Two frames went out before this receive step (the first awaited no
    // reply): both echoes come back ahead of the reply.
    const QByteArray first = BuildCommandFrame("00X");
    QTest::newRow("two frames' echo")
        << (first + cmd) << (first + cmd + info) << true << (first + cmd) << info;
    QTest::newRow("nothing sent") << QByteArray() << (cmd + info) << false << QByteArray()
                                  << (cmd + info);
}

void TestLinkCore::echo()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, line);
    QFETCH(bool, result);
    QFETCH(QByteArray, echo);
    QFETCH(QByteArray, kept);

    rx.echoSeen = false;
    rx.echoDropped = "left from before";
    ScriptedLine src(line, 5);
    QCOMPARE(ReceiveReply(src, 0, rx, sent), result);
    QCOMPARE(rx.echoDropped.toHex(' '), echo.toHex(' '));
    QCOMPARE(rx.echoSeen, !echo.isEmpty());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(rx.RxBuffer), rx.RxCount).toHex(' '),
             kept.toHex(' '));
    if (result) QCOMPARE(rx.LastReply, kept);
    // The window is counted as without an echo: the echo's bytes took no
    // time here, so a failing case ends at the 121st idle read.
    QCOMPARE(src.idleReads, result ? 5 : 121);
}

void TestLinkCore::windowEdge_data()
{
    QTest::addColumn<int>("idleBefore");
    QTest::addColumn<bool>("result");
    // With a 1 ms read, idle read k finds k ms gone: 120 still waits, 121 ends.
    QTest::newRow("reply after 100 idle ms") << 100 << true;
    QTest::newRow("reply after 120 idle ms") << 120 << true;
    QTest::newRow("reply after 121 idle ms") << 121 << false;
    QTest::newRow("reply after 500 idle ms") << 500 << false;
}

void TestLinkCore::windowEdge()
{
    QFETCH(int, idleBefore);
    QFETCH(bool, result);
    ScriptedLine src(BuildReplyFrame("V 03.20-01"), idleBefore);
    QCOMPARE(ReceiveReply(src, 1000, rx), result);
    QCOMPARE(src.idleReads, result ? idleBefore : 121);
}

void TestLinkCore::replyStillArriving()
{
    // A reply that starts at 100 ms and takes 2 ms a byte: it is still coming
    // in at 120 ms and is taken to its CR at about 180 ms.
    const QByteArray reply = BuildReplyFrame(QByteArray(26, 'c'));
    ScriptedLine src(reply, 100, 2);
    const uint32_t start = src.now;
    QVERIFY(ReceiveReply(src, 1000, rx));
    QVERIFY(src.now - start > 150);
    QCOMPARE(rx.LastReply, reply);
    QCOMPARE(rx.RxCount, int(reply.size()));
}

void TestLinkCore::endlessStreamBound_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<uint8_t>("byte");
    QTest::addColumn<uint32_t>("extraMs");
    QTest::newRow("noise, 500") << QByteArray() << uint8_t('x') << 500u;
    QTest::newRow("LF and no CR, 89") << QByteArray("\n") << uint8_t('x') << 89u;
    QTest::newRow("CRs without LF, 2347") << QByteArray() << uint8_t('\r') << 2347u;
    QTest::newRow("no extra") << QByteArray() << uint8_t('x') << 0u;
}

void TestLinkCore::endlessStreamBound()
{
    QFETCH(QByteArray, start);
    QFETCH(uint8_t, byte);
    QFETCH(uint32_t, extraMs);
    rx.LastReply = Unchanged;
    ScriptedLine src(start, 0, 1);
    src.endless = true;
    src.endlessByte = byte;
    const uint32_t t0 = src.now;
    QVERIFY(!ReceiveReply(src, extraMs, rx));
    const uint32_t took = src.now - t0;
    QVERIFY2(took > ReplyWindowMs + extraMs && took <= ReplyWindowMs + extraMs + 2,
             qPrintable(QString::number(took)));
    QCOMPARE(src.idleReads, 0);
    QCOMPARE(rx.LastReply, Unchanged);
}

void TestLinkCore::pumpAfterEveryIdleRead()
{
    int pumped = 0;
    SetMessagePump([&] { ++pumped; });
    {
        ScriptedLine src(BuildReplyFrame("V"), 37);
        QVERIFY(ReceiveReply(src, 0, rx));
        QCOMPARE(pumped, 37);
    }
    pumped = 0;
    {
        ScriptedLine src(QByteArray(), 0);
        QVERIFY(!ReceiveReply(src, 0, rx));
        QCOMPARE(pumped, 121);
    }
    SetMessagePump({});
    ProcessMessages(); // without a pump: nothing happens
}

void TestLinkCore::clockStartsWhereTold()
{
    SetClockStart(0xFFFFFFF0u);
    const uint32_t a = platform::timeGetTime();
    QVERIFY(a - 0xFFFFFFF0u < 1000u);
    QTest::qSleep(30);
    const uint32_t b = platform::timeGetTime();
    QVERIFY(b - a >= 29u && b - a < 2000u);
    QVERIFY(b < 0x10000u); // wrapped
    SetClockStart(0);
}

void TestLinkCore::delayMs_data()
{
    QTest::addColumn<uint32_t>("clockStart");
    QTest::addColumn<int>("ms");
    QTest::newRow("plain") << 1000u << 10;
    QTest::newRow("across the wrap, 50") << 0xFFFFFFF0u << 50;
    QTest::newRow("from the last tick") << 0xFFFFFFFFu << 10;
    QTest::newRow("zero") << 0xFFFFFFFFu << 0;
}

void TestLinkCore::delayMs()
{
    QFETCH(uint32_t, clockStart);
    QFETCH(int, ms);
    SetClockStart(clockStart);
    QElapsedTimer timer;
    timer.start();
    DelayMs(ms);
    const qint64 took = timer.elapsed();
    SetClockStart(0);
    // The wait counts ticks of a millisecond clock: the first one may come
    // at once after the start.
    QVERIFY2(took >= ms - 1 && took < ms + 2000, qPrintable(QString::number(took)));
    if (ms == 0) QVERIFY(took < 50);
}

QTEST_GUILESS_MAIN(TestLinkCore)
#include "tst_link_core.moc"
