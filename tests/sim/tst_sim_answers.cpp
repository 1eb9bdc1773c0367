// The simulated reader's answers and faults as plain functions: command frames
// in, reply frames and the reader's next state out, with no pty and no thread;
// and one reader (SimDevice) judging the frames its line hands it.
#include "CommandSet.h"
#include "Frame.h"
#include "SimAnswers.h"
#include "SimDevice.h"
#include "SimFaults.h"

#include <QtTest>

namespace
{

// The common starting point for the answer tests: ID 7 shows up as the "07" in the expected
// replies, and the single card lets one read empty the queue. The expected rows depend on these
// values, so a change here must be carried into answers_data().
SimReaderState Reader()
{
    SimReaderState s;
    s.line = DefaultLineSetting;
    s.id = 7;
    s.serial = "A1B2C3D9";
    s.version = "03.20-01";
    s.mode = "112";
    s.cards = {"89ABCDEF"};
    return s;
}

// The reply frame the reader sends for a command frame, or nothing when it
// keeps quiet (a frame with a bad checksum included).
QByteArray ReplyTo(const SimReaderState& state, const QByteArray& frame, SimReaderState* next)
{
    // The next state starts as a copy of the current one, so both quiet exits below leave the
    // caller with an unchanged reader to compare against.
    const CommandFrame command = ParseCommandFrame(frame);
    *next = state;
    if (!command.valid) return QByteArray();
    SimAnswer answer = AnswerCommand(state, command.text);
    if (!answer.answered) return QByteArray();
    *next = answer.next;
    return BuildReplyFrame(answer.payload);
}

} // namespace

// QtTest runs the private slots in the order they are declared, and calls a slot once for each row
// that the slot of the same name ending in _data has built.
class TestSimAnswers : public QObject
{
    Q_OBJECT

  private slots:
    void answers_data();
    void answers();
    void cardsInTurn();
    void shapes_data();
    void shapes();
    void faultTimesAndCommands();
    void unplugCountsFrames();
    void verdicts_data();
    void verdicts();
    void plainAcknowledgement_data();
    void plainAcknowledgement();
};

void TestSimAnswers::answers_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("reply"); // the reply frame; empty: no answer
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("cardsLeft");

    // Takes the bare payload and frames it, so rows stay readable. A null payload stands for
    // silence, which is why the quiet rows pass none; an empty but non-null one would be framed
    // like a real reply. The values must be streamed in the order of the addColumn calls above.
    auto row = [](const char* name, const QByteArray& frame, const QByteArray& payload, int id,
                  const QByteArray& mode, int line, int cardsLeft) {
        QTest::newRow(name) << frame << (payload.isNull() ? QByteArray() : BuildReplyFrame(payload))
                            << id << mode << line << cardsLeft;
    };
    const QByteArray none;
    // The command carries 00 while the reply carries the reader's ID in two digits, so ID 7
    // answers with B07.
    row("info", BuildCommandFrame("A00B"), "B07-A1B2C3D9", 7, "112", 5, 1);
    row("version", BuildCommandFrame("A00V"), "V07-03.20-01", 7, "112", 5, 1);
    row("mode", BuildCommandFrame("A00A"), "A07-112", 7, "112", 5, 1);
    // The 1 after the dash is the flag for a card being there, followed by its number. Reading the
    // card takes it out of the queue, so none is left.
    row("card", BuildCommandFrame("A00F"), "F07-189ABCDEF", 7, "112", 5, 0);
    // The text is A00C, the serial A1B2C3D9 and the new ID 42. The reply already carries the new
    // ID, C42 and not C07.
    row("set ID", BuildCommandFrame("A00CA1B2C3D942"), "C42-OK", 42, "112", 5, 1);
    row("set ID, other serial", BuildCommandFrame("A00C1234567842"), none, 7, "112", 5, 1);
    row("set ID 00", BuildCommandFrame("A00CA1B2C3D900"), none, 7, "112", 5, 1);
    row("set ID, no digits", BuildCommandFrame("A00CA1B2C3D9x1"), none, 7, "112", 5, 1);
    // The same letter reads and sets the mode: A00A alone reads it, and three digits after it set
    // it.
    row("set mode", BuildCommandFrame("A00A001"), "A07-OK", 7, "001", 5, 1);
    row("set mode out of range", BuildCommandFrame("A00A130"), none, 7, "112", 5, 1);
    // The line setting travels as one upper-case hex digit, so A is 10. C would be 12, one past
    // the highest setting, and a lower-case a is not taken; both are met with silence.
    row("line 10", BuildCommandFrame("A00EA"), "E07-OK", 7, "112", 10, 1);
    row("line 0", BuildCommandFrame("A00E0"), "E07-OK", 7, "112", 0, 1);
    row("line C", BuildCommandFrame("A00EC"), none, 7, "112", 5, 1);
    row("line a", BuildCommandFrame("A00Ea"), none, 7, "112", 5, 1);
    row("unknown command", BuildCommandFrame("A00X"), none, 7, "112", 5, 1);
    row("no-reply command", BuildCommandFrame("00B"), none, 7, "112", 5, 1);
    // "A00B" with its checksum digits in lower case: 0x0A is "0a".
    row("bad checksum", QByteArray("\tA00B0a\r"), none, 7, "112", 5, 1);
}

// Each row sends one frame to a fresh Reader(), so rows cannot affect each other. ReplyTo() has to
// run before the QTEST lines, as it fills the state they compare with the row's columns.
void TestSimAnswers::answers()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, reply);
    SimReaderState next;
    QCOMPARE(ReplyTo(Reader(), frame, &next), reply);
    QTEST(next.id, "id");
    QTEST(next.mode, "mode");
    QTEST(next.line, "line");
    QTEST(int(next.cards.size()), "cardsLeft");
    // The serial identifies the reader and must survive each command, the one that sets the ID
    // included.
    QCOMPARE(next.serial, QByteArray("A1B2C3D9"));
    // The lengths the tool checks.
    if (frame == BuildCommandFrame(CmdReaderInfo)) QCOMPARE(reply.size(), ReaderInfoReplyLength);
    if (frame == BuildCommandFrame(CmdReadCard)) QCOMPARE(reply.size(), CardReplyLength);
}

// The two state variables swap roles from call to call, so each poll starts from what the one
// before it left: two cards, then one, then none.
void TestSimAnswers::cardsInTurn()
{
    SimReaderState s = Reader();
    s.cards.push_back("00000001");
    SimReaderState next;
    const QByteArray poll = BuildCommandFrame(CmdReadCard);
    QCOMPARE(ReplyField(ReplyTo(s, poll, &next), CardNumberField), QByteArray("89ABCDEF"));
    QCOMPARE(ReplyField(ReplyTo(next, poll, &s), CardNumberField), QByteArray("00000001"));
    // No card: the flag says so, and the reply is too short to carry a number.
    const QByteArray empty = ReplyTo(s, poll, &next);
    QCOMPARE(empty, BuildReplyFrame("F07-0"));
    // The frame adds four bytes to its payload: LF, two checksum digits and CR. F07-0 therefore
    // makes 9 bytes, against 17 for F07-189ABCDEF.
    QVERIFY(empty.size() != CardReplyLength);
}

// Pieces and delays run in parallel, one delay in milliseconds for each piece. A row without
// pieces means nothing is sent, unless endless is set.
void TestSimAnswers::shapes_data()
{
    QTest::addColumn<QString>("fault"); // NAME[:ARG][@COMMAND][*TIMES]
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<bool>("endless");

    // Twelve payload bytes make a frame of 16. The checksum is the XOR of the LF and the payload,
    // written as two hex digits.
    const QByteArray info = BuildReplyFrame("B07-A1B2C3D9"); // checksum 6F
    QTest::newRow("none") << QString() << QList<QByteArray>{info} << QList<int>{0} << false;
    QTest::newRow("no-answer") << "no-answer" << QList<QByteArray>{} << QList<int>{} << false;
    QTest::newRow("endless-stream")
        << "endless-stream" << QList<QByteArray>{} << QList<int>{} << true;
    // The CR is part of the search text, so only the checksum at the frame's end can match. 6E
    // differs from the right value by one bit.
    QTest::newRow("bad-checksum")
        << "bad-checksum"
        << QList<QByteArray>{BuildReplyFrame("B07-A1B2C3D9").replace("6F\r", "6E\r")}
        << QList<int>{0} << false;
    // The value is still right and only the case of its hex digit changes, which tells a strict
    // comparison from a lenient one.
    QTest::newRow("lower-checksum")
        << "lower-checksum" << QList<QByteArray>{QByteArray(info).replace("6F\r", "6f\r")}
        << QList<int>{0} << false;
    // The payload loses its last character before it is framed, so the checksum fits the shortened
    // text and only the length is off.
    QTest::newRow("short-reply:1")
        << "short-reply:1" << QList<QByteArray>{BuildReplyFrame("B07-A1B2C3D")} << QList<int>{0}
        << false;
    QTest::newRow("long-reply:2") << "long-reply:2"
                                  << QList<QByteArray>{BuildReplyFrame("B07-A1B2C3D900")}
                                  << QList<int>{0} << false;
    QTest::newRow("late-reply:40")
        << "late-reply:40" << QList<QByteArray>{info} << QList<int>{40} << false;
    // The noise goes in front of the finished frame and is not counted in the checksum.
    QTest::newRow("leading-noise:2")
        << "leading-noise:2" << QList<QByteArray>{QByteArray("\xFF\xFF") + info} << QList<int>{0}
        << false;
    QByteArray zero("B07-A1B2C3D9");
    // Index 2 of the payload is the 7 of B07. The zero goes in before framing, so the checksum
    // covers it; it is stored by index because a C string literal would end there.
    zero[2] = '\0'; // position 4, the LF being 1
    QTest::newRow("zero-byte:4") << "zero-byte:4" << QList<QByteArray>{BuildReplyFrame(zero)}
                                 << QList<int>{0} << false;
    // The 16 bytes are cut into 5, 5 and 6. The first piece goes at once and the other two carry
    // the 25 ms.
    QTest::newRow("split-reply:25")
        << "split-reply:25" << QList<QByteArray>{info.left(5), info.mid(5, 5), info.mid(10)}
        << QList<int>{0, 25, 25} << false;
    QTest::newRow("fault for another command")
        << "no-answer@A00F" << QList<QByteArray>{info} << QList<int>{0} << false;
}

void TestSimAnswers::shapes()
{
    QFETCH(QString, fault);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<int>, delays);
    QFETCH(bool, endless);

    // An empty fault text stands for a reader without faults; the parser is not called for it.
    std::vector<ActiveSimFault> faults;
    if (!fault.isEmpty()) {
        SimFault f;
        QString error;
        QVERIFY2(ParseSimFault(fault, &f, &error), qPrintable(error));
        faults.emplace_back(f);
    }
    const ShapedReply shaped = ShapeReply(faults, CmdReaderInfo, "B07-A1B2C3D9");
    QCOMPARE(shaped.endless, endless);
    QList<QByteArray> gotPieces;
    QList<int> gotDelays;
    for (const ReplyPiece& p : shaped.pieces) {
        gotPieces.append(p.bytes);
        gotDelays.append(p.delayMs);
    }
    QCOMPARE(gotPieces, pieces);
    QCOMPARE(gotDelays, delays);
    // The row gives no argument, so the limit must come from the default in the fault table and
    // not from a number repeated here.
    if (endless) QCOMPARE(shaped.streamLimitMs, FindSimFault("endless-stream")->defaultArg);
}

// The fault list keeps its count between calls, so the same vector has to be passed each time.
// With *2, the A00B call goes through uncounted, two A00C calls are swallowed and the third is
// answered. The fault names only A00C, yet it matches the whole command with serial and ID behind
// it.
void TestSimAnswers::faultTimesAndCommands()
{
    SimFault f;
    QVERIFY(ParseSimFault(QStringLiteral("no-answer@A00C*2"), &f, nullptr));
    std::vector<ActiveSimFault> faults{ActiveSimFault(f)};
    // Other commands pass, and do not use the fault up.
    QCOMPARE(ShapeReply(faults, "A00B", "B07-A1B2C3D9").pieces.size(), size_t(1));
    QVERIFY(ShapeReply(faults, "A00CA1B2C3D942", "C42-OK").pieces.empty());
    QVERIFY(ShapeReply(faults, "A00CA1B2C3D942", "C42-OK").pieces.empty());
    QCOMPARE(ShapeReply(faults, "A00CA1B2C3D942", "C42-OK").pieces.size(), size_t(1));
    // A name no fault has does nothing.
    std::vector<ActiveSimFault> unknown{
        ActiveSimFault(SimFault{QStringLiteral("nothing"), -1, {}, -1})};
    QCOMPARE(ShapeReply(unknown, "A00B", "B07-A1B2C3D9").pieces.size(), size_t(1));
    QVERIFY(!UnplugDue(unknown, "A00B"));
}

// The argument is the number of matching frames let through first: with 2, the third A00F is the
// one that unplugs. The A00B frame does not match and is not counted.
void TestSimAnswers::unplugCountsFrames()
{
    SimFault f;
    QVERIFY(ParseSimFault(QStringLiteral("unplug:2@A00F"), &f, nullptr));
    std::vector<ActiveSimFault> faults{ActiveSimFault(f)};
    QVERIFY(!UnplugDue(faults, "A00B"));
    QVERIFY(!UnplugDue(faults, "A00F"));
    QVERIFY(!UnplugDue(faults, "A00F"));
    QVERIFY(UnplugDue(faults, "A00F"));
    // The unplug fault leaves the replies as they are.
    QCOMPARE(ShapeReply(faults, "A00F", "F07-0").pieces.size(), size_t(1));
}

void TestSimAnswers::verdicts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("checksumOk");
    QTest::addColumn<int>("baud");   // the line's speed when the frame ended
    QTest::addColumn<int>("parity"); // the line's parity letter; 0: not known
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pieces"); // of the reply; -1: no reply
    QTest::addColumn<int>("id");     // the reader's ID afterwards
    QTest::addColumn<int>("newLine");

    using K = SimVerdict::Kind;
    // The good rows use the reader's own speed, so 9600 in the rows below is a mismatch.
    const int at = LineSettingBaud(DefaultLineSetting); // the reader's "19200,e,8,1"
    // The two literals join into one text: A00C, the serial 12345678 and the new ID 42.
    const QByteArray setId = "A00C12345678"
                             "42";
    // The ID stays at 1, the default, in the rows where no new one is taken.
    QTest::newRow("answered") << QByteArray("A00B") << true << at << 0 << QString() << int(K::Reply)
                              << 1 << 1 << -1;
    QTest::newRow("answered at its parity") << QByteArray("A00B") << true << at << int('e')
                                            << QString() << int(K::Reply) << 1 << 1 << -1;
    QTest::newRow("set ID: the state changes")
        << setId << true << at << 0 << QString() << int(K::Reply) << 1 << 42 << -1;
    QTest::newRow("line setting: from the next frame on")
        << QByteArray("A00EA") << true << at << 0 << QString() << int(K::Reply) << 1 << 1 << 10;
    // Checked before anything else, the speed included.
    QTest::newRow("bad checksum") << setId << false << 9600 << 0 << QString() << int(K::BadChecksum)
                                  << -1 << 1 << -1;
    // An argument of 0 lets no frame pass, so the first one unplugs. The speed is wrong as well,
    // and Unplug must still win over WrongSpeed.
    QTest::newRow("unplugged before the speed is looked at")
        << setId << true << 9600 << 0 << QStringLiteral("unplug:0") << int(K::Unplug) << -1 << 1
        << -1;
    QTest::newRow("another speed")
        << setId << true << 9600 << 0 << QString() << int(K::WrongSpeed) << -1 << 1 << -1;
    // The reader runs at even parity, so n is a mismatch; a parity of 0 leaves the check out, as
    // in most rows here.
    QTest::newRow("another parity")
        << setId << true << at << int('n') << QString() << int(K::WrongParity) << -1 << 1 << -1;
    // Silence gives no reply at all, hence -1. The next row has a reply with 0 pieces, a different
    // verdict.
    QTest::newRow("a command it does not answer")
        << QByteArray("A00X") << true << at << 0 << QString() << int(K::Silent) << -1 << 1 << -1;
    // The answer is given and the state moves on; the fault only keeps the
    // reply off the line.
    QTest::newRow("reply held back") << setId << true << at << 0 << QStringLiteral("no-answer")
                                     << int(K::Reply) << 0 << 42 << -1;
    QTest::newRow("reply in pieces")
        << QByteArray("A00B") << true << at << 0 << QStringLiteral("split-reply:5") << int(K::Reply)
        << 3 << 1 << -1;
    // Acknowledged as usual, and nothing taken.
    QTest::newRow("set ID kept") << setId << true << at << 0 << QStringLiteral("keeps-setting")
                                 << int(K::Reply) << 1 << 1 << -1;
    QTest::newRow("line setting kept")
        << QByteArray("A00EA") << true << at << 0 << QStringLiteral("keeps-setting@A00E")
        << int(K::Reply) << 1 << 1 << -1;
    QTest::newRow("kept for another command")
        << setId << true << at << 0 << QStringLiteral("keeps-setting@A00E") << int(K::Reply) << 1
        << 42 << -1;
}

// The fault strips the ID header from acknowledgements of set commands only. A00A101 sets the mode
// and is cut down to OK, while the bare A00A reads it and keeps its full payload.
void TestSimAnswers::plainAcknowledgement_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("payload"); // as the reader would give it
    QTest::addColumn<QByteArray>("sent");    // the payload that goes out
    QTest::newRow("set ID") << QByteArray("A00CA1B2C3D942") << QByteArray("C42-OK")
                            << QByteArray("OK");
    QTest::newRow("set line") << QByteArray("A00E3") << QByteArray("E07-OK") << QByteArray("OK");
    QTest::newRow("set mode") << QByteArray("A00A101") << QByteArray("A07-OK") << QByteArray("OK");
    // The reads keep their replies.
    QTest::newRow("mode read") << QByteArray("A00A") << QByteArray("A07-101")
                               << QByteArray("A07-101");
    QTest::newRow("information") << QByteArray("A00B") << QByteArray("B07-A1B2C3D9")
                                 << QByteArray("B07-A1B2C3D9");
}

void TestSimAnswers::plainAcknowledgement()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, sent);
    SimFault f;
    QVERIFY(ParseSimFault(QStringLiteral("plain-ack"), &f, nullptr));
    std::vector<ActiveSimFault> faults{ActiveSimFault(f)};
    const ShapedReply shaped = ShapeReply(faults, text, payload);
    QCOMPARE(shaped.pieces.size(), size_t(1));
    // The expected frame is built anew from the short payload, so its checksum must fit OK and not
    // the original text.
    QCOMPARE(shaped.pieces.front().bytes, BuildReplyFrame(sent));
}

// Hands one frame straight to judge() on a new device, as its line would. Speed, parity and the
// checksum result are given as data, so each mismatch can be tried without real line settings.
void TestSimAnswers::verdicts()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, checksumOk);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(QString, fault);
    QFETCH(int, kind);
    QFETCH(int, pieces);

    SimOptions options;
    if (!fault.isEmpty()) {
        SimFault f;
        QVERIFY(ParseSimFault(fault, &f, nullptr));
        options.faults.append(f);
    }
    SimDevice device(options);
    SimReceived frame;
    frame.text = text;
    frame.frame = BuildCommandFrame(text);
    frame.checksumOk = checksumOk;
    frame.baud = baud;
    frame.parity = char(parity);
    const SimVerdict v = device.judge(frame);

    QCOMPARE(int(v.kind), kind);
    // A piece count has a meaning only for a reply. For the other kinds the row itself must say
    // -1, so a badly written row fails too.
    if (v.kind == SimVerdict::Kind::Reply)
        QCOMPARE(int(v.reply.pieces.size()), pieces);
    else
        QCOMPARE(pieces, -1);
    QTEST(device.state().id, "id");
    QTEST(v.newLine, "newLine");
    // When the verdict announces a new line setting, the device's own state must already hold it.
    if (v.newLine >= 0) QCOMPARE(device.state().line, v.newLine);
    // Every frame is in the log, judged or not.
    QCOMPARE(device.received().size(), 1);
    QCOMPARE(device.received().constFirst().text, text);
    QVERIFY(device.sentReplies().isEmpty()); // the line records what it sends
}

// Runs on QCoreApplication, so no display is needed. The .moc include supplies the meta-object of
// the class declared in this source file.
QTEST_GUILESS_MAIN(TestSimAnswers)
#include "tst_sim_answers.moc"
