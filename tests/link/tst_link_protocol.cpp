// The protocol table and the frame readers that the simulated reader and the
// tests share: the facts pinned to their values, each fixed command frame read
// back, and byte streams cut into frames and noise.
#include "CommandSet.h"
#include "Frame.h"
#include "FrameTable.h"
#include "ModeText.h"
#include "ReaderValues.h"

#include <QtTest>

// Pins the behaviour of the shared protocol code with Qt Test: command frames (TAB, text, two
// checksum digits, CR), reply frames (LF, payload, two checksum digits, CR), line settings and
// reader IDs. Frames made by BuildCommandFrame and BuildReplyFrame, or spelled out as hex, go
// through the parsers, and the results are compared with literal values. The splitter tests then
// feed raw chunks and check the order of frames and noise that comes out. The test functions share
// no state, so they can run alone. The metatype declarations let the two reader types sit in
// test-table columns, which hold their values by metatype.
Q_DECLARE_METATYPE(reader::LineSetting)
Q_DECLARE_METATYPE(reader::ReaderId)

class TestLinkProtocol : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test pairs slots by name: the one ending in _data fills a table, and its partner runs
    // once per row. Renaming one without the other breaks the pair. Slots without a _data partner
    // run once.
    void lineSettings_data();
    void lineSettings();
    void lineSettingDigits();
    void fieldsAndLengths();
    void fixedFramesParse_data();
    void fixedFramesParse();
    void commandFrames_data();
    void commandFrames();
    void replyFrames_data();
    void replyFrames();
    void replyDecoding_data();
    void replyDecoding();
    void decimalValues();
    void lineSettingIdentity_data();
    void lineSettingIdentity();
    void readerIdIdentity_data();
    void readerIdIdentity();
    void splitter_data();
    void splitter();
};

void TestLinkProtocol::lineSettings_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("baud");
    // One rate per list index, two neighbouring entries for each rate: index 5 is the second
    // 19200. The loop below reads this array up to BaudRateCount, so a longer list needs matching
    // entries here.
    const int bauds[] = {4800,  4800,  9600,  9600,  19200,  19200,
                         38400, 38400, 57600, 57600, 115200, 115200};
    for (int i = 0; i < BaudRateCount; ++i)
        QTest::newRow(BaudRateList[i]) << i << bauds[i];
    // Just outside both ends of the list the expected rate is 0, which stands for no such setting.
    QTest::newRow("below the list") << -1 << 0;
    QTest::newRow("past the list") << BaudRateCount << 0;
}

void TestLinkProtocol::lineSettings()
{
    QFETCH(int, index);
    QFETCH(int, baud);
    QCOMPARE(LineSettingBaud(index), baud);
}

void TestLinkProtocol::lineSettingDigits()
{
    // The number and the text are both pinned, so reordering the list cannot silently move the
    // default to another setting.
    QCOMPARE(DefaultLineSetting, 5);
    QCOMPARE(QByteArray(BaudRateList[DefaultLineSetting]), QByteArray("19200,e,8,1"));
    // Every index goes out as one character and comes back from it.
    for (int i = 0; i < BaudRateCount; ++i) {
        const QByteArray command = CmdSetLineSetting(i);
        // Exactly one character follows the head, even for the two-digit indexes 10 and 11, so a
        // decimal rendering of the index would fail here.
        QCOMPARE(command.size(), CmdSetLineSettingHead.size() + 1);
        QVERIFY(command.startsWith(CmdSetLineSettingHead));
        QCOMPARE(LineSettingOfDigit(command.back()), i);
    }
    // Characters just past the accepted ones: '/' and ':' are the ASCII neighbours of '0' and '9',
    // 'C' would be index 12, and lower case is refused although upper-case letters can serve as
    // digits.
    for (char c : {'C', 'F', 'a', 'b', '/', ':', ' ', '\0'})
        QCOMPARE(LineSettingOfDigit(c), -1);
}

void TestLinkProtocol::fieldsAndLengths()
{
    // Field positions count from 1, with the start byte as position 1, and both ends are included.
    // In LF "B07-12345678" the LF is 1, 'B' is 2, the ID "07" is 3 to 4, the dash is 5 and the
    // serial number is 6 to 13.
    auto span = [](FieldPosition f) { return QPair<int, int>(f.first, f.last); };
    QCOMPARE(span(ReaderIdField), qMakePair(3, 4));
    QCOMPARE(span(SerialNumberField), qMakePair(6, 13));
    QCOMPARE(span(VersionField), qMakePair(6, 13));
    QCOMPARE(span(OutputModeField), qMakePair(6, 6));
    QCOMPARE(span(WiegandFormatField), qMakePair(7, 7));
    QCOMPARE(span(Rs485FormatField), qMakePair(8, 8));
    QCOMPARE(span(CardNumberField), qMakePair(7, 14));
    // Lengths cover the whole frame: 12 payload characters plus LF, two checksum digits and CR
    // make 16, and 13 make 17. In the same way 255 characters of command text give a frame of 259
    // bytes.
    QCOMPARE(ReaderInfoReplyLength, 16);
    QCOMPARE(CardReplyLength, 17);
    QCOMPARE(MaxCommandTextLength, 255);
    QCOMPARE(MaxCommandFrameLength, 259);

    // A reply of the usual layout read through the named fields.
    const QByteArray info = BuildReplyFrame("B07-12345678");
    QCOMPARE(info.size(), ReaderInfoReplyLength);
    QCOMPARE(ReplyField(info, ReaderIdField), QByteArray("07"));
    QCOMPARE(ReplyField(info, SerialNumberField), QByteArray("12345678"));
    // One digit stands at position 6 ahead of the card number, so the card field starts at 7, one
    // later than the serial number field.
    const QByteArray card = BuildReplyFrame("F07-189ABCDEF");
    QCOMPARE(card.size(), CardReplyLength);
    QCOMPARE(ReplyField(card, CardNumberField), QByteArray("89ABCDEF"));
    const QByteArray mode = BuildReplyFrame("A07-102");
    QCOMPARE(ReplyField(mode, OutputModeField), QByteArray("1"));
    QCOMPARE(ReplyField(mode, WiegandFormatField), QByteArray("0"));
    QCOMPARE(ReplyField(mode, Rs485FormatField), QByteArray("2"));
}

void TestLinkProtocol::fixedFramesParse_data()
{
    // The shared helper also has to declare the "text" and "frame" columns, because the test
    // fetches both by name and none are added here.
    AddFixedCommandFrames();
}

void TestLinkProtocol::fixedFramesParse()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, frame);
    const CommandFrame parsed = ParseCommandFrame(frame);
    // Validity comes first: the parser hands back text for refused frames too, so matching text
    // alone would prove little.
    QVERIFY(parsed.valid);
    QCOMPARE(parsed.text, text);
}

void TestLinkProtocol::commandFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // The checksum is the XOR of the start byte and the text, written as two upper-case hex
    // digits. For "A00B": 09^41^30^30^42 = 0A, hence the digits "0A" before the CR.
    const QByteArray good = BuildCommandFrame("A00CA1B2C3D942");
    QByteArray wrongSum = good;
    // The second byte from the end is the low checksum digit, as the CR is last. Swapping in '1'
    // for '0', or '0' for anything else, always changes it and still leaves a proper hex digit, so
    // the mismatch is what gets the frame refused.
    wrongSum[wrongSum.size() - 2] = wrongSum.at(wrongSum.size() - 2) == '0' ? '1' : '0';
    QByteArray noEnd = good;
    // The checksum digits stay untouched, so the missing CR is the sole reason to refuse this
    // frame.
    noEnd.back() = 'X';
    QByteArray noStart = good;
    noStart[0] = '\n';
    const QByteArray longest = BuildCommandFrame(QByteArray(MaxCommandTextLength, 'T'));
    // The builder does not cut long text, so this is a complete frame one character over the
    // limit. The parser has to enforce the length itself.
    const QByteArray tooLong = BuildCommandFrame(QByteArray(MaxCommandTextLength + 1, 'T'));

    QTest::newRow("set ID") << good << QByteArray("A00CA1B2C3D942") << true;
    // The refused rows still expect their text: the parser returns what lies between the start
    // byte and the checksum digits whether or not the frame is valid.
    QTest::newRow("wrong checksum") << wrongSum << QByteArray("A00CA1B2C3D942") << false;
    // "A00B" sums to 0x0A; its digits in lower case are no checksum.
    QTest::newRow("lower-case digits")
        << Hex("09 41 30 30 42 30 61 0D") << QByteArray("A00B") << false;
    QTest::newRow("no CR at the end") << noEnd << QByteArray("A00CA1B2C3D942") << false;
    QTest::newRow("no TAB at the start") << noStart << QByteArray("A00CA1B2C3D942") << false;
    // A command with no text is refused even though its four bytes are well formed. A reply with
    // an empty payload is accepted, as the "shortest" row of replyFrames_data shows.
    QTest::newRow("empty text") << BuildCommandFrame(QByteArray()) << QByteArray() << false;
    QTest::newRow("255 characters") << longest << QByteArray(MaxCommandTextLength, 'T') << true;
    QTest::newRow("256 characters")
        << tooLong << QByteArray(MaxCommandTextLength + 1, 'T') << false;
    // Four bytes are the least that hold a start byte, two digits and an end byte. Anything
    // shorter gives empty text and must not be indexed into.
    QTest::newRow("three bytes") << Hex("09 30 0D") << QByteArray() << false;
    QTest::newRow("nothing") << QByteArray() << QByteArray() << false;
}

void TestLinkProtocol::commandFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const CommandFrame parsed = ParseCommandFrame(frame);
    QCOMPARE(parsed.text, text);
    QCOMPARE(parsed.valid, valid);
}

void TestLinkProtocol::replyFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("payload");
    const QByteArray info = BuildReplyFrame("B07-12345678");
    // "B07-12345678" sums to 0x6A.
    QByteArray lower = info;
    // Turns the digits "6A" into "6a": the same number, but not accepted as a checksum.
    lower[lower.size() - 2] = 'a';

    QTest::newRow("reader info") << info << true << QByteArray("B07-12345678");
    // With no payload the checksum covers the LF alone, 0x0A, so the digits are "0A".
    QTest::newRow("shortest") << Hex("0A 30 41 0D") << true << QByteArray();
    QTest::newRow("lower-case digits") << lower << false << QByteArray("B07-12345678");
    QTest::newRow("wrong checksum") << Hex("0A 30 42 0D") << false << QByteArray();
    // The digits "0B" match the XOR of the changed first byte, so the checksum agrees and the
    // wrong start byte alone must cause the refusal.
    QTest::newRow("no LF") << Hex("0B 30 42 0D") << false << QByteArray();
    QTest::newRow("no CR") << Hex("0A 30 41 0A") << false << QByteArray();
    QTest::newRow("too short") << Hex("0A 41 0D") << false << QByteArray();
}

void TestLinkProtocol::replyFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QFETCH(QByteArray, payload);
    QCOMPARE(ReplyFrameValid(frame), valid);
    QCOMPARE(ReplyPayload(frame), payload);
}

void TestLinkProtocol::replyDecoding_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("mode"); // the three digits as a number, -1 with any not a digit

    // Any reply read as "A00A"'s: its positions 6 to 8.
    QTest::newRow("reader info") << BuildReplyFrame("B07-12345678") << true
                                 << QByteArray("12345678") << 7 << 123;
    // The checksum covers whatever bytes were sent, so the frame stays valid while the ID reads as
    // -1. Callers have to check both.
    QTest::newRow("ID not digits") << BuildReplyFrame("BX7-12345678") << true
                                   << QByteArray("12345678") << -1 << 123;
    // This frame has 11 bytes, so from offset 5 just six are left: "102", two checksum digits and
    // the CR. A field reaching past the end is shortened, not refused.
    const QByteArray mode = BuildReplyFrame("A07-102");
    // Its serial field runs on into the checksum and the CR.
    QTest::newRow("output mode") << mode << true << mode.mid(5, SerialNumberLength) << 7 << 102;
    // A zero byte leaves the checksum as it is: the frame is valid, and its
    // fields end at the zero as LastReply does.
    QTest::newRow("zero in the serial")
        << BuildReplyFrame(QByteArray("B07-1234\0" "678", 12)) << true << QByteArray("1234")
        << 7 << 123;
    // The explicit length 12 keeps the zero byte, where building from a plain C string would stop
    // at it. Everything from the zero on is lost to the fields: the ID is left with one digit and
    // reads -1, and the serial number and the mode digits, which lie behind it, are empty or -1.
    QTest::newRow("zero in the ID") << BuildReplyFrame(QByteArray("B0\0-12345678", 12)) << true
                                    << QByteArray() << -1 << -1;
    QByteArray wrongSum = BuildReplyFrame("B07-12345678");
    wrongSum[wrongSum.size() - 2] = wrongSum.at(wrongSum.size() - 2) == '0' ? '1' : '0';
    // Fields are there to read; whether the reply counts is valid()'s to say.
    QTest::newRow("wrong checksum") << wrongSum << false << QByteArray("12345678") << 7 << 123;
    QTest::newRow("nothing") << QByteArray() << false << QByteArray() << -1 << -1;
}

void TestLinkProtocol::replyDecoding()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QFETCH(QByteArray, serial);
    QFETCH(int, id);
    QFETCH(int, mode);
    const Reply reply(frame);
    QCOMPARE(reply.valid(), valid);
    // The frame is kept as given, damaged or not, and its length counts every byte, including
    // those behind a zero.
    QCOMPARE(reply.frame(), frame);
    QCOMPARE(reply.length(), int(frame.size()));
    QCOMPARE(reply.serialNumber(), serial);
    QCOMPARE(reply.readerId(), id);
    const int digits[] = {reply.outputMode(), reply.wiegandFormat(), reply.rs485Format()};
    // The three digits are folded into one number to fit a single column: 1, 0 and 2 give 102. One
    // unreadable digit makes the whole -1, so a row does not tell which of them failed.
    const bool allDigits = std::all_of(std::begin(digits), std::end(digits),
                                       [](int d) { return d >= 0; });
    QCOMPARE(allDigits ? digits[0] * 100 + digits[1] * 10 + digits[2] : -1, mode);
}

void TestLinkProtocol::decimalValues()
{
    QCOMPARE(DecimalValue("07"), 7);
    QCOMPARE(DecimalValue("99"), 99);
    QCOMPARE(DecimalValue("0"), 0);
    // Failure is -1 so that it cannot be confused with a real 0. Blanks and signs are refused as
    // well, which a plain toInt() would accept.
    QCOMPARE(DecimalValue(""), -1);
    QCOMPARE(DecimalValue("7a"), -1);
    QCOMPARE(DecimalValue(" 7"), -1);
    QCOMPARE(DecimalValue("-7"), -1);
}

void TestLinkProtocol::lineSettingIdentity_data()
{
    QTest::addColumn<reader::LineSetting>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("baud"); // of the settings the text names; 0 for none

    QTest::newRow("index 5") << reader::LineSetting::ofIndex(5) << QStringLiteral("19200,e,8,1")
                             << 5 << 19200;
    QTest::newRow("index 0") << reader::LineSetting::ofIndex(0) << QStringLiteral("4800,n,8,1")
                             << 0 << 4800;
    // Twelve settings use indexes 0 to 11, so 12 and -1 give an object equal in all checked
    // respects to a default-made one: no text, index -1, no settings.
    QTest::newRow("index 12") << reader::LineSetting::ofIndex(12) << QString() << -1 << 0;
    QTest::newRow("index -1") << reader::LineSetting::ofIndex(-1) << QString() << -1 << 0;
    QTest::newRow("listed text") << reader::LineSetting::ofText(QStringLiteral("115200,e,8,1"))
                                 << QStringLiteral("115200,e,8,1") << 11 << 115200;
    // A stored text the list does not hold keeps its text and its settings.
    QTest::newRow("text outside the list")
        << reader::LineSetting::ofText(QStringLiteral("COM3:9600,n,8,1"))
        << QStringLiteral("COM3:9600,n,8,1") << -1 << 9600;
    QTest::newRow("unreadable text") << reader::LineSetting::ofText(QStringLiteral("fast"))
                                     << QStringLiteral("fast") << -1 << 0;
    QTest::newRow("none") << reader::LineSetting() << QString() << -1 << 0;
}

void TestLinkProtocol::lineSettingIdentity()
{
    QFETCH(reader::LineSetting, line);
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(int, baud);
    QCOMPARE(line.text(), text);
    QCOMPARE(line.index(), index);
    // settings() can be empty, so it is tested before the baud rate is read. It is independent of
    // the index: "COM3:9600,n,8,1" has index -1 and still yields 9600.
    QCOMPARE(line.settings() ? line.settings()->baud : 0, baud);
    // Only listed settings can be looked up by index. For the others the text is all there is to
    // compare.
    if (index >= 0) QCOMPARE(reader::LineSettingText(index), text);
}

void TestLinkProtocol::readerIdIdentity_data()
{
    // What a reply's ID field or the window's ID panel may hold, and the
    // numbers an ID is made from.
    QTest::addColumn<reader::ReaderId>("id");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("settable");
    QTest::newRow("value 7") << reader::ReaderId::ofValue(7) << QByteArray("07") << 7 << true;
    QTest::newRow("value 99") << reader::ReaderId::ofValue(99) << QByteArray("99") << 99 << true;
    // 0 is a readable ID but not one that may be set, so value() and settable() have to be checked
    // separately.
    QTest::newRow("value 0") << reader::ReaderId::ofValue(0) << QByteArray("00") << 0 << false;
    QTest::newRow("value 100") << reader::ReaderId::ofValue(100) << QByteArray() << -1 << false;
    QTest::newRow("value -1") << reader::ReaderId::ofValue(-1) << QByteArray() << -1 << false;
    QTest::newRow("text 42") << reader::ReaderId::ofText("42") << QByteArray("42") << 42 << true;
    QTest::newRow("text 00") << reader::ReaderId::ofText("00") << QByteArray("00") << 0 << false;
    // Kept as received, to be shown so; no number.
    QTest::newRow("text 1a") << reader::ReaderId::ofText("1a") << QByteArray("1a") << -1 << false;
    // An ID needs exactly two digits: "7" and "100" keep their text but have no value, although
    // both are decimal numbers.
    QTest::newRow("text 7") << reader::ReaderId::ofText("7") << QByteArray("7") << -1 << false;
    QTest::newRow("text 100") << reader::ReaderId::ofText("100") << QByteArray("100") << -1
                              << false;
    QTest::newRow("none") << reader::ReaderId() << QByteArray() << -1 << false;
}

// The final comparison skips rows with value -1. "1a" keeps its text while an ID made from -1 has
// none, so the two would not be equal.
void TestLinkProtocol::readerIdIdentity()
{
    QFETCH(reader::ReaderId, id);
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QFETCH(bool, settable);
    QCOMPARE(id.text(), text);
    QCOMPARE(id.value(), value);
    QCOMPARE(id.settable(), settable);
    // A value and its two digits are one ID, whichever it was made from.
    if (value >= 0) QCOMPARE(reader::ReaderId::ofText(text), reader::ReaderId::ofValue(value));
}

void TestLinkProtocol::splitter_data()
{
    // The bytes arrive in the given chunks; each piece is written as
    // "F:<bytes>" for a frame and "N:<bytes>" for noise.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("pieces");
    const QByteArray b = BuildCommandFrame("A00B");
    const QByteArray f = BuildCommandFrame("A00F");
    auto frame = [](const QByteArray& x) { return QStringLiteral("F:") + QString::fromLatin1(x); };
    auto noise = [](const QByteArray& x) { return QStringLiteral("N:") + QString::fromLatin1(x); };
    const QByteArray longest = BuildCommandFrame(QByteArray(MaxCommandTextLength, 'T'));
    // The TAB and 259 characters make 260 bytes with no CR yet, one more than the longest frame
    // may have in total.
    const QByteArray overlong = "\t" + QByteArray(MaxCommandFrameLength, 'T');

    QTest::newRow("one frame") << QList<QByteArray>{b} << QStringList{frame(b)};
    QTest::newRow("two frames at once")
        << QList<QByteArray>{b + f} << QStringList{frame(b), frame(f)};
    // The frame's bytes come in separate feeds, so the splitter has to keep its partial frame
    // between calls and report nothing as noise meanwhile.
    QTest::newRow("one byte at a time") << [&] {
        QList<QByteArray> bytes;
        for (char c : b)
            bytes.append(QByteArray(1, c));
        return bytes;
    }() << QStringList{frame(b)};
    QTest::newRow("noise, then a frame")
        << QList<QByteArray>{"xy" + b} << QStringList{noise("xy"), frame(b)};
    // No TAB follows this noise, yet it is expected from the same feed: bytes outside a frame are
    // not held back, unlike a begun frame.
    QTest::newRow("noise after a frame")
        << QList<QByteArray>{b + "\rz"} << QStringList{frame(b), noise("\rz")};
    // Text cannot contain a TAB, so a second one ends the attempt before it. The bytes collected
    // so far become noise and the new frame survives whole.
    QTest::newRow("a TAB starts over")
        << QList<QByteArray>{"\tA00" + b} << QStringList{noise("\tA00"), frame(b)};
    QTest::newRow("unfinished frame waits")
        << QList<QByteArray>{"\tA0", "0B0A\r"} << QStringList{frame(b)};
    QTest::newRow("longest frame") << QList<QByteArray>{longest} << QStringList{frame(longest)};
    // The closing CR belongs to the noise, all in one piece, and the frame right behind it must
    // still be recognised.
    QTest::newRow("overlong frame is noise")
        << QList<QByteArray>{overlong + "\r" + b} << QStringList{noise(overlong + "\r"), frame(b)};
    QTest::newRow("LF is no start")
        << QList<QByteArray>{"\nA00B0A\r"} << QStringList{noise("\nA00B0A\r")};
}

void TestLinkProtocol::splitter()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, pieces);
    // One splitter serves all chunks of a row, since a frame may span several. Pieces are gathered
    // across the feeds, so their order is checked but not which feed delivered them.
    CommandFrameSplitter splitter;
    QStringList got;
    for (const QByteArray& chunk : chunks) {
        for (const CommandFrameSplitter::Piece& p : splitter.feed(chunk))
            got.append((p.isFrame ? QStringLiteral("F:") : QStringLiteral("N:")) +
                       QString::fromLatin1(p.bytes));
    }
    QCOMPARE(got, pieces);
    // After a reset an unfinished frame is forgotten.
    splitter.feed(QByteArray("\tA00"));
    splitter.reset();
    // Without the reset these bytes would complete TAB "A00B0A" CR, a frame with a correct
    // checksum. Coming out as noise proves that the earlier part is gone.
    const auto after = splitter.feed(QByteArray("B0A\r"));
    // A failed QCOMPARE leaves the function, so front() below is not reached with an empty list.
    QCOMPARE(after.size(), 1);
    QVERIFY(!after.front().isFrame);
}

// Supplies a main() that runs the slots under a QCoreApplication, so no display is needed. The moc
// include after it is required because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_GUILESS_MAIN(TestLinkProtocol)
#include "tst_link_protocol.moc"
