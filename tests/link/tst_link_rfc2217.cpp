// The Telnet / RFC 2217 codec and the network URL forms as pure values: hex
// frames in, data, events and answers out, every frame also cut at every
// place, as a server's bytes may arrive in any pieces.
#include "NetUrl.h"
#include "Rfc2217.h"

#include <QtTest>

using namespace telnet;

namespace
{

// Rows may put spaces wherever they help reading, since these go before decoding: "ff fa 2c" and
// "fffa2c" both give three bytes.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Events written out short, for comparing with a table row.
QString Describe(const QList<Event>& events)
{
    QStringList out;
    for (const Event& e : events) {
        switch (e.kind) {
        case Event::Command:
            out << QStringLiteral("CMD %1").arg(e.code);
            break;
        case Event::Negotiation: {
            // The last branch takes whatever is not WILL, WONT or DO, so this relies on a
            // Negotiation event carrying one of the four verbs.
            const char* verb = e.code == Will ? "WILL" : e.code == Wont ? "WONT" : e.code == Do ? "DO" : "DONT";
            out << QStringLiteral("%1 %2").arg(QLatin1String(verb)).arg(e.option);
            break;
        }
        case Event::Subnegotiation:
            // The body goes out as hex without the option byte; an empty body leaves the space
            // after the option, as in "SB 44 ".
            out << QStringLiteral("SB %1 %2").arg(e.option).arg(QString::fromLatin1(e.body.toHex()));
            break;
        case Event::Dropped:
            out << QStringLiteral("DROP %1").arg(e.option);
            break;
        }
    }
    return out.join(QLatin1Char(';'));
}

// What one decoding run gave, with the events already as text so that they compare directly with a
// table column.
struct Decoded {
    QByteArray data;
    QString events;
};

// Feeds one Decoder the wire in consecutive pieces, so the state it holds between calls is what
// gets tested. Cuts are offsets into the wire and must ascend: for four bytes, {1} feeds one byte
// and then three, and {} feeds the whole wire at once.
Decoded DecodeInPieces(const QByteArray& wire, const QList<int>& cuts, bool binary)
{
    Decoder d;
    d.setBinary(binary);
    Decoded out;
    QList<Event> events;
    int from = 0;
    QList<int> ends = cuts;
    // The wire's length is the last end, so the bytes after the final cut are fed too.
    ends << int(wire.size());
    for (const int to : ends) {
        // Data and events are appended across the calls; the later pieces must not replace what
        // the earlier ones gave.
        d.feed(wire.mid(from, to - from), out.data, events);
        from = to;
    }
    out.events = Describe(events);
    return out;
}

} // namespace

// QtTest runs a slot named with _data first to fill a table, then the slot of the same name once
// per row. The slots without such a partner run once.
class TestLinkRfc2217 : public QObject
{
    Q_OBJECT

  private slots:
    void decode_data();
    void decode();
    void longSubnegotiationIsBounded();
    void escapeData_data();
    void escapeData();
    void lineRequests_data();
    void lineRequests();
    void negotiation_data();
    void negotiation();
    void negotiationNeverLoops();
    void comPortAnswers_data();
    void comPortAnswers();
    void parseUrl_data();
    void parseUrl();
};

void TestLinkRfc2217::decode_data()
{
    // The columns are the bytes as received, the mode, the data that must be left after decoding,
    // and the events in Describe's notation. QFETCH finds a column by name and type, so both must
    // match in decode().
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("events");

    const QByteArray reply = Hex("0a 52 30 31 20 31 32 33 34 35 36 37 38 33 39 0d");
    QTest::newRow("a reply as it is") << reply << true << reply << QString();
    QTest::newRow("0xFF doubled") << Hex("41 ff ff 42") << true << Hex("41 ff 42") << QString();
    QTest::newRow("two 0xFF") << Hex("ff ff ff ff") << true << Hex("ff ff") << QString();
    // FF FB 2C is IAC WILL 44. It leaves the data stream without a trace, and the 41 and 42 around
    // it join up.
    QTest::newRow("negotiation inside data")
        << Hex("41 ff fb 2c 42") << true << Hex("41 42") << QStringLiteral("WILL 44");
    QTest::newRow("NOP and GA inside a reply")
        << Hex("0a 52 ff f1 30 ff ff 31 ff f9 0d") << true << Hex("0a 52 30 ff 31 0d")
        << QStringLiteral("CMD 241;CMD 249");
    // Negotiations in both directions and a subnegotiation arrive back to back with no data
    // between them, and the events must keep that order.
    QTest::newRow("ser2net's opening")
        << Hex("fffb03 fffd03 fffb01 fffe01 fffd00 fffb00 fffd2c fffa2c6b00fff0 fffc2c") << true
        << QByteArray()
        << QStringLiteral("WILL 3;DO 3;WILL 1;DONT 1;DO 0;WILL 0;DO 44;SB 44 6b00;WONT 44");
    // 0x65 is the answer to a baud request and 00 00 4b 00 is 19200, high byte first. Decoding
    // leaves the command byte in the body for TakeComPortAnswer to read.
    QTest::newRow("baud answer") << Hex("ff fa 2c 65 00 00 4b 00 ff f0") << true << QByteArray()
                                 << QStringLiteral("SB 44 6500004b00");
    // Of the three FF in a row, the first two are one data byte and the third begins IAC SE.
    // Pairing them from the wrong end would miss the end of the subnegotiation and swallow the 41.
    QTest::newRow("0xFF doubled in a subnegotiation")
        << Hex("ff fa 2c 65 00 00 ff ff ff f0 41") << true << Hex("41")
        << QStringLiteral("SB 44 650000ff");
    QTest::newRow("reply around a subnegotiation")
        << Hex("0a 52 ff fa 2c 6b 33 ff f0 30 0d") << true << Hex("0a 52 30 0d")
        << QStringLiteral("SB 44 6b33");
    // A command other than SE inside a subnegotiation gives up the unfinished body but is still
    // reported itself, and the 41 after it is data again.
    QTest::newRow("subnegotiation broken off by a command")
        << Hex("ff fa 2c 01 02 ff f1 41") << true << Hex("41") << QStringLiteral("DROP 44;CMD 241");
    QTest::newRow("subnegotiation broken off by a negotiation")
        << Hex("ff fa 2c 01 ff fb 01 41") << true << Hex("41") << QStringLiteral("DROP 44;WILL 1");
    QTest::newRow("empty subnegotiation") << Hex("ff fa 2c ff f0") << true << QByteArray()
                                          << QStringLiteral("SB 44 ");
    // Outside binary mode a CR is sent as CR NUL, so the NUL is removed after the first CR. The
    // second CR is followed by LF, and that pair stays as it is.
    QTest::newRow("CR NUL without binary mode") << Hex("41 0d 00 0a 0d 0a") << false
                                                << Hex("41 0d 0a 0d 0a") << QString();
    QTest::newRow("CR NUL in binary mode is data") << Hex("41 0d 00 0a") << true
                                                   << Hex("41 0d 00 0a") << QString();
    // The command stands between CR and NUL, so the NUL no longer belongs to the CR and stays in
    // the data.
    QTest::newRow("CR then a command without binary mode")
        << Hex("0d ff f1 00") << false << Hex("0d 00") << QStringLiteral("CMD 241");
    // The second CR must itself be remembered as a CR, otherwise the NUL after it would be kept.
    QTest::newRow("CR CR NUL without binary mode") << Hex("0d 0d 00 41") << false
                                                   << Hex("0d 0d 41") << QString();

    QByteArray longBody = Hex("ff fa 2c");
    // One byte more than the limit: the whole body is dropped, not cut short, and the 41 after IAC
    // SE must still come through.
    longBody += QByteArray(MaxSubnegotiationBytes + 1, 'x');
    longBody += Hex("ff f0 41");
    QTest::newRow("subnegotiation longer than kept") << longBody << true << Hex("41")
                                                     << QStringLiteral("DROP 44");
    QByteArray fullBody = Hex("ff fa 05");
    // The option byte, here 5, does not count towards the limit: a body of exactly
    // MaxSubnegotiationBytes after it is delivered whole.
    fullBody += QByteArray(MaxSubnegotiationBytes, 'x');
    fullBody += Hex("ff f0");
    QTest::newRow("subnegotiation just as long as kept")
        << fullBody << true << QByteArray()
        << QStringLiteral("SB 5 ") + QString::fromLatin1(QByteArray(MaxSubnegotiationBytes, 'x').toHex());
}

void TestLinkRfc2217::decode()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, binary);
    QFETCH(QByteArray, data);
    QFETCH(QString, events);

    // The uncut run comes first, so a plain decoding fault shows here before the faults that
    // depend on where the pieces end.
    const Decoded whole = DecodeInPieces(wire, {}, binary);
    QCOMPARE(whole.data.toHex(' '), data.toHex(' '));
    QCOMPARE(whole.events, events);
    // Cut once at every place, and into single bytes.
    for (int cut = 1; cut < wire.size(); ++cut) {
        // A fresh Decoder is used for each cut. The places include those between IAC and its
        // command, between a verb and its option, and between the two halves of a doubled FF.
        const Decoded two = DecodeInPieces(wire, {cut}, binary);
        QVERIFY2(two.data == data && two.events == events,
                 qPrintable(QStringLiteral("cut at %1: %2 / %3")
                                .arg(cut)
                                .arg(QString::fromLatin1(two.data.toHex(' ')), two.events)));
    }
    // With an end after each byte, the decoder has to carry its state over every boundary in one
    // run, not just over one.
    QList<int> everyByte;
    for (int cut = 1; cut < wire.size(); ++cut) everyByte << cut;
    const Decoded bytes = DecodeInPieces(wire, everyByte, binary);
    QCOMPARE(bytes.data.toHex(' '), data.toHex(' '));
    QCOMPARE(bytes.events, events);
}

// A server that opens a subnegotiation and never ends it: everything after is
// part of it, and none of it is kept; the decoder works again after IAC SE.
void TestLinkRfc2217::longSubnegotiationIsBounded()
{
    Decoder d;
    d.setBinary(true);
    QByteArray data;
    QList<Event> events;
    d.feed(Hex("ff fa 2c 65"), data, events);
    const QByteArray flood(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) d.feed(flood, data, events); // 4 MiB
    // Nothing of the flood may leak out as data, and the drop is not reported while the
    // subnegotiation is still open.
    QVERIFY(data.isEmpty());
    QVERIFY(events.isEmpty());
    // FF F0 closes the subnegotiation, and the three bytes behind it in the same call are already
    // data.
    d.feed(Hex("ff f0 0a 41 0d"), data, events);
    QCOMPARE(Describe(events), QStringLiteral("DROP 44"));
    QCOMPARE(data, Hex("0a 41 0d"));
}

void TestLinkRfc2217::escapeData_data()
{
    // In binary mode FF alone is changed, by doubling it. Without binary mode a lone CR also gets
    // a NUL behind it, the pair that the decoder turns back into CR.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("wire");
    const QByteArray frame = Hex("09 41 30 30 42 34 38 0d");
    QTest::newRow("a command frame") << frame << true << frame;
    QTest::newRow("0xFF doubled") << Hex("41 ff 42") << true << Hex("41 ff ff 42");
    QTest::newRow("two 0xFF") << Hex("ff ff") << true << Hex("ff ff ff ff");
    QTest::newRow("CR without binary mode") << Hex("41 0d") << false << Hex("41 0d 00");
    QTest::newRow("CR in binary mode") << Hex("41 0d") << true << Hex("41 0d");
    QTest::newRow("nothing") << QByteArray() << true << QByteArray();
}

void TestLinkRfc2217::escapeData()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, binary);
    QFETCH(QByteArray, wire);
    QCOMPARE(EscapeData(data, binary).toHex(' '), wire.toHex(' '));
    // And back: what is sent reads as what was meant.
    Decoder d;
    d.setBinary(binary);
    QByteArray back;
    QList<Event> events;
    // The same mode must be set on both sides. Were it binary here for 41 0d 00, the NUL would
    // stay in the data and the round trip would fail.
    d.feed(wire, back, events);
    QCOMPARE(back.toHex(' '), data.toHex(' '));
    // An FF sent undoubled would begin a command, so escaped data must read back without events.
    QVERIFY(events.isEmpty());
}

void TestLinkRfc2217::lineRequests_data()
{
    QTest::addColumn<uint>("baud");
    QTest::addColumn<char>("parity");
    // Stop bits are counted in tenths: 10 asks for one and 20 for two, which become the codes 1
    // and 2 on the wire.
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QByteArray>("wire");
    // The requests go out in the order baud, data size, parity, stop size, control. This one asks
    // for 8 data bits and stands second, the same in each row.
    const QByteArray tail = Hex("fffa2c0208fff0");
    const QByteArray noFlow = Hex("fffa2c0501fff0");
    // 19200 is 0x4b00, sent as four bytes with the high byte first. Parity 'e' becomes code 3; the
    // rows below give 1 for 'n' and 2 for 'o'.
    QTest::newRow("19200,e,8,1") << 19200u << 'e' << 10
                                 << Hex("fffa2c0100004b00fff0") + tail + Hex("fffa2c0303fff0") +
                                        Hex("fffa2c0401fff0") + noFlow;
    QTest::newRow("9600,n,8,1") << 9600u << 'n' << 10
                                << Hex("fffa2c0100002580fff0") + tail + Hex("fffa2c0301fff0") +
                                       Hex("fffa2c0401fff0") + noFlow;
    QTest::newRow("115200,o,8,2") << 115200u << 'o' << 20
                                  << Hex("fffa2c010001c200fff0") + tail + Hex("fffa2c0302fff0") +
                                         Hex("fffa2c0402fff0") + noFlow;
    // 65535 is 00 00 ff ff. Both FF are doubled, and a fifth one begins IAC SE; left undoubled,
    // they would break the frame.
    QTest::newRow("a speed with 0xFF in it") << 65535u << 'n' << 10
                                             << Hex("fffa2c010000ffffffffff f0") + tail +
                                                    Hex("fffa2c0301fff0") + Hex("fffa2c0401fff0") +
                                                    noFlow;
}

void TestLinkRfc2217::lineRequests()
{
    QFETCH(uint, baud);
    QFETCH(char, parity);
    QFETCH(int, stopBits);
    QFETCH(QByteArray, wire);
    LineSettings line;
    line.baud = int(baud);
    line.parity = parity;
    line.stopBits = stopBits;
    QCOMPARE(LineRequests(line).toHex(' '), wire.toHex(' '));
}

void TestLinkRfc2217::negotiation_data()
{
    QTest::addColumn<QByteArray>("fromServer"); // negotiations only
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<bool>("agreed");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("binaryFrom");

    // WILL 3, DO 3, DO 0, WILL 0 and DO 44 accept what start() proposed and need no reply. WILL 1
    // is declined with DONT 1. The later DONT 1 and WONT 44 concern things that were not on, so
    // they stay unanswered.
    QTest::newRow("ser2net's opening") << Hex("fffb03 fffd03 fffb01 fffe01 fffd00 fffb00 fffd2c fffc2c")
                                       << Hex("fffe01") << true << false << true;
    QTest::newRow("nothing yet") << QByteArray() << QByteArray() << false << false << false;
    QTest::newRow("options we do not need refused")
        << Hex("fffd18 fffb1f fffd01") << Hex("fffc18 fffe1f fffc01") << false << false << false;
    // DONT 44 turns down our own offer, so no reply is due, but the refusal has to be remembered.
    QTest::newRow("COM-PORT refused") << Hex("fffe2c") << QByteArray() << false << true << false;
    // Once agreed, a DONT is a change of state and is acknowledged with WONT 44. It also counts as
    // a refusal, and the agreement no longer holds.
    QTest::newRow("COM-PORT agreed, then withdrawn")
        << Hex("fffd2c fffe2c") << Hex("fffc2c") << false << true << false;
    QTest::newRow("agreement not answered twice")
        << Hex("fffd2c fffd2c fffb00 fffb00 fffd00") << QByteArray() << true << false << true;
    // The first WONT ends a mode that was on and is answered with DONT 0; the second changes
    // nothing and gets silence.
    QTest::newRow("binary withdrawn by the server")
        << Hex("fffb00 fffc00 fffc00") << Hex("fffe00") << false << false << false;
    // The WONT settles our request, so the WILL that follows is a new offer by the server and must
    // be accepted with DO 0.
    QTest::newRow("binary offered after refusal")
        << Hex("fffc00 fffb00") << Hex("fffd00") << false << false << true;
    QTest::newRow("DONT for what was never on") << Hex("fffe05 fffc05") << QByteArray() << false
                                                << false << false;
}

void TestLinkRfc2217::negotiation()
{
    QFETCH(QByteArray, fromServer);
    QFETCH(QByteArray, answers);
    QFETCH(bool, agreed);
    QFETCH(bool, refused);
    QFETCH(bool, binaryFrom);

    Negotiator n;
    // The opening is WILL 0, DO 0, WILL 3, DO 3, WILL 44. The expected answers in the table hold
    // only after it, since a server's verb may be a reply to one of these.
    QCOMPARE(n.start(true).toHex(' '), Hex("fffb00 fffd00 fffb03 fffd03 fffb2c").toHex(' '));
    Decoder d;
    QByteArray data;
    QList<Event> events;
    d.feed(fromServer, data, events);
    QVERIFY(data.isEmpty());
    QByteArray sent;
    // Events go to answer() without a look at their kind, so a row may hold nothing but
    // negotiations.
    for (const Event& e : events) sent += n.answer(e.code, e.option);
    QCOMPARE(sent.toHex(' '), answers.toHex(' '));
    QCOMPARE(n.comPortAgreed(), agreed);
    QCOMPARE(n.comPortRefused(), refused);
    QCOMPARE(n.binaryFromServer(), binaryFrom);
}

// A server that asks again whatever it is told gets a bounded number of
// answers, and two negotiators facing each other fall silent.
void TestLinkRfc2217::negotiationNeverLoops()
{
    Negotiator n;
    n.start(true);
    QByteArray sent;
    for (int i = 0; i < 1000; ++i) {
        // Three options are asked about: 24, echo and binary. Turning echo and binary on and off
        // makes each verb look like a change, so silence on repeats alone would not bound the
        // replies.
        sent += n.answer(Do, 24);
        sent += n.answer(Will, OptEcho);
        sent += n.answer(Wont, OptEcho);
        sent += n.answer(Will, OptBinary);
        sent += n.answer(Wont, OptBinary);
    }
    // An answer is three bytes, there are three options, and each may use up MaxAnswersPerOption.
    // The bound does not depend on the 1000 rounds.
    QVERIFY2(sent.size() <= 3 * 3 * Negotiator::MaxAnswersPerOption,
             qPrintable(QString::number(sent.size())));

    // Client against client: each takes the other's offers; it ends.
    Negotiator a;
    Negotiator b;
    // Each buffer is named for its receiver: toB holds what a sent, and the other way round.
    QByteArray toB = a.start(true);
    QByteArray toA = b.start(false);
    int rounds = 0;
    while ((!toA.isEmpty() || !toB.isEmpty()) && rounds < 100) {
        QByteArray nextB;
        QByteArray nextA;
        // The buffers hold plain three-byte frames of IAC, verb and option, so the verb is at i +
        // 1 and the option at i + 2, with no Decoder needed.
        for (int i = 0; i + 2 < toB.size(); i += 3)
            nextA += b.answer(uint8_t(toB.at(i + 1)), uint8_t(toB.at(i + 2)));
        for (int i = 0; i + 2 < toA.size(); i += 3)
            nextB += a.answer(uint8_t(toA.at(i + 1)), uint8_t(toA.at(i + 2)));
        // Both replies are worked out before the buffers change, so a round answers only what was
        // sent in the round before.
        toA = nextA;
        toB = nextB;
        ++rounds;
    }
    // The limit of 100 above merely ends the loop if the two keep talking; passing needs silence
    // in fewer than five rounds.
    QVERIFY2(rounds < 5, qPrintable(QString::number(rounds)));
}

void TestLinkRfc2217::comPortAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<uint>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("control");
    // An answer's code is the request's code plus 100: baud is 1 in a request and 0x65, or 101,
    // here. A row names the one field that its answer fills; the others must stay 0.
    QTest::newRow("baud 19200") << Hex("6500004b00") << true << 19200u << 0 << 0 << 0 << 0;
    QTest::newRow("baud 115200") << Hex("650001c200") << true << 115200u << 0 << 0 << 0 << 0;
    QTest::newRow("data size 8") << Hex("6608") << true << 0u << 8 << 0 << 0 << 0;
    QTest::newRow("parity even") << Hex("6703") << true << 0u << 0 << 3 << 0 << 0;
    // This is the wire's stop size code, where 1 means one stop bit, not the tenths used in
    // LineSettings.
    QTest::newRow("stop size 1") << Hex("6801") << true << 0u << 0 << 0 << 1 << 0;
    QTest::newRow("no flow control") << Hex("6901") << true << 0u << 0 << 0 << 0 << 1;
    // A baud value must be exactly four bytes long. Shorter and longer bodies are refused and
    // leave the field at 0.
    QTest::newRow("baud too short") << Hex("650000") << false << 0u << 0 << 0 << 0 << 0;
    QTest::newRow("baud too long") << Hex("650000000001") << false << 0u << 0 << 0 << 0 << 0;
    // The value 0 asks for the current setting in RFC 2217, so it cannot confirm one.
    QTest::newRow("baud 0 (a request)") << Hex("6500000000") << false << 0u << 0 << 0 << 0 << 0;
    QTest::newRow("parity 0 (a request)") << Hex("6700") << false << 0u << 0 << 0 << 0 << 0;
    QTest::newRow("signature") << Hex("64 73 65 72") << false << 0u << 0 << 0 << 0 << 0;
    QTest::newRow("line state") << Hex("6a 60") << false << 0u << 0 << 0 << 0 << 0;
    QTest::newRow("modem state") << Hex("6b 00") << false << 0u << 0 << 0 << 0 << 0;
    QTest::newRow("flow control suspend") << Hex("6c") << false << 0u << 0 << 0 << 0 << 0;
    // Code 1 without the added 100 is the client's own side of the exchange and must not be taken
    // as an answer.
    QTest::newRow("a client's request") << Hex("0100004b00") << false << 0u << 0 << 0 << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << 0u << 0 << 0 << 0 << 0;
}

void TestLinkRfc2217::comPortAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, taken);
    QFETCH(uint, baud);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stop);
    QFETCH(int, control);
    ComPortAnswers a;
    // The fields are compared for refused bodies too, so a body that is turned down must not leave
    // a half-read value behind.
    QCOMPARE(TakeComPortAnswer(body, a), taken);
    QCOMPARE(a.baud, baud);
    QCOMPARE(int(a.dataBits), dataBits);
    QCOMPARE(int(a.parityCode), parity);
    QCOMPARE(int(a.stopCode), stop);
    QCOMPARE(int(a.controlCode), control);

    // The whole set of answers ser2net gives to 19200,e,8,1 confirms it;
    // one answer missing or different does not.
    LineSettings line;
    line.baud = 19200;
    line.parity = 'e';
    ComPortAnswers all;
    // The five answers gather in one structure, each adding its own field. This part does not use
    // the row's values.
    for (const char* h : {"6500004b00", "6608", "6703", "6801", "6901"})
        QVERIFY(TakeComPortAnswer(Hex(h), all));
    QVERIFY(all.confirm(line));
    ComPortAnswers other = all;
    // 0x2580 is 9600. The later answer replaces the 19200 taken before, so the confirmation must
    // be lost.
    TakeComPortAnswer(Hex("6500002580"), other);
    QVERIFY(!other.confirm(line));
    ComPortAnswers noControl = all;
    // Zero is the value a field has before its answer arrives, so this stands for a control answer
    // that did not come.
    noControl.controlCode = 0;
    QVERIFY(!noControl.confirm(line));
}

void TestLinkRfc2217::parseUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind"); // NetUrl::Kind; None: refused
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("reason"); // a part of the reason given

    // A good row has an empty reason. The host is what the parser must return, without the scheme,
    // the port or the brackets of an IPv6 address.
    auto good = [](const char* name, const char* text, NetUrl::Kind kind, const char* host, int port) {
        QTest::newRow(name) << QString::fromUtf8(text) << int(kind) << QString::fromLatin1(host)
                            << port << QString();
    };
    // A refused row expects an empty host. Its reason is a fragment found anywhere in the message,
    // so the wording around it may change.
    auto bad = [](const char* name, const QString& text, const char* reason) {
        QTest::newRow(name) << text << int(NetUrl::None) << QString() << 0
                            << QString::fromLatin1(reason);
    };
    good("IPv4", "rfc2217://10.1.2.3:4001", NetUrl::Rfc2217, "10.1.2.3", 4001);
    good("raw, lowest port", "socket://127.0.0.1:1", NetUrl::Socket, "127.0.0.1", 1);
    // The scheme is matched without regard to case, while the host keeps its capitals.
    good("name, highest port, scheme in capitals", "RFC2217://Reader-3.Example:65535",
         NetUrl::Rfc2217, "Reader-3.Example", 65535);
    // A leading digit does not make the host an IPv4 address; this must still pass as a name.
    good("name beginning with a digit", "socket://3com.lan:23", NetUrl::Socket, "3com.lan", 23);
    good("fully qualified name", "rfc2217://ser2net.example.:4001", NetUrl::Rfc2217,
         "ser2net.example.", 4001);
    good("IPv6 loopback", "rfc2217://[::1]:4001", NetUrl::Rfc2217, "::1", 4001);
    // The address comes back as written and is not shortened to its "::" form.
    good("IPv6 whole", "socket://[2001:db8:0:0:0:0:0:1]:2217", NetUrl::Socket, "2001:db8:0:0:0:0:0:1",
         2217);
    good("IPv6 with IPv4 tail", "rfc2217://[::ffff:192.0.2.1]:23", NetUrl::Rfc2217,
         "::ffff:192.0.2.1", 23);

    bad("empty", QString(), "rfc2217:// or socket://");
    bad("a device path", QStringLiteral("/dev/ttyUSB0"), "rfc2217:// or socket://");
    bad("another scheme", QStringLiteral("tcp://127.0.0.1:4001"), "rfc2217:// or socket://");
    // Without a colon the port is missing; with a colon and nothing behind it, as in the next row,
    // the port is out of range.
    bad("no port", QStringLiteral("rfc2217://127.0.0.1"), "port number is missing");
    bad("empty port", QStringLiteral("rfc2217://127.0.0.1:"), "from 1 to 65535");
    bad("port 0", QStringLiteral("rfc2217://127.0.0.1:0"), "from 1 to 65535");
    // One past the highest port, which would wrap to 0 if it were cut to 16 bits unchecked.
    bad("port 65536", QStringLiteral("socket://127.0.0.1:65536"), "from 1 to 65535");
    bad("port with sign", QStringLiteral("socket://127.0.0.1:+23"), "from 1 to 65535");
    bad("port with space", QStringLiteral("socket://127.0.0.1:23 "), "from 1 to 65535");
    bad("port not a number", QStringLiteral("socket://127.0.0.1:telnet"), "from 1 to 65535");
    bad("path", QStringLiteral("rfc2217://127.0.0.1:4001/"), "nothing may follow");
    bad("options", QStringLiteral("rfc2217://127.0.0.1:4001?logging=debug"), "nothing may follow");
    bad("user", QStringLiteral("rfc2217://root@127.0.0.1:4001"), "user name");
    bad("no host", QStringLiteral("rfc2217://:4001"), "host is missing");
    // Read without brackets, "::1:4001" is itself an IPv6 address, so nothing would tell where the
    // port begins.
    bad("IPv6 without brackets", QStringLiteral("rfc2217://::1:4001"), "in brackets");
    bad("IPv6 without port", QStringLiteral("rfc2217://[::1]"), "port number is missing");
    bad("IPv6 not closed", QStringLiteral("rfc2217://[::1:4001"), "not closed");
    bad("IPv6 nine groups", QStringLiteral("rfc2217://[1:2:3:4:5:6:7:8:9]:1"), "not an IPv6");
    bad("IPv6 two gaps", QStringLiteral("rfc2217://[1::2::3]:1"), "not an IPv6");
    // A gap stands for at least one group: with eight groups there is none.
    bad("IPv6 gap beside eight groups", QStringLiteral("rfc2217://[1:2:3:4::5:6:7:8]:1"),
        "not an IPv6");
    // Six groups and an IPv4 tail worth two make eight, which leaves the gap nothing to stand for.
    bad("IPv6 gap beside seven groups and IPv4",
        QStringLiteral("rfc2217://[1:2:3:4::5:6:192.0.2.1]:1"), "not an IPv6");
    bad("IPv6 zone", QStringLiteral("rfc2217://[fe80::1%25eth0]:1"), "zone");
    // Classic address parsers accept this as 10.0.0.1. Here four parts are required, so the host
    // cannot mean something other than it seems to.
    bad("IPv4 short form", QStringLiteral("rfc2217://10.1:4001"), "not an IPv4");
    // A leading zero is refused because some parsers would read 010 as octal 8 and others as 10.
    bad("IPv4 octal form", QStringLiteral("rfc2217://010.1.2.3:4001"), "not an IPv4");
    bad("IPv4 past 255", QStringLiteral("rfc2217://256.1.1.1:4001"), "not an IPv4");
    bad("a bare number", QStringLiteral("rfc2217://2130706433:4001"), "not an IPv4");
    bad("shell command", QStringLiteral("rfc2217://$(reboot):4001"), "no host name has");
    bad("spaces and a semicolon", QStringLiteral("rfc2217://h;rm -rf x:4001"), "no host name has");
    bad("a line break", QStringLiteral("rfc2217://host\n.example:4001"), "no host name has");
    bad("non-ASCII", QStringLiteral("rfc2217://h\u00f6st:4001"), "no host name has");
    bad("empty label", QStringLiteral("rfc2217://a..b:4001"), "empty part");
    bad("label with hyphen first", QStringLiteral("rfc2217://-a.b:4001"), "'-'");
    // 64 letters, one more than a label may have.
    bad("label too long", QStringLiteral("rfc2217://%1.b:4001").arg(QString(64, QLatin1Char('a'))),
        "longer than 63");
    // This single label of 254 letters breaks both length rules. The reason expected is the one
    // for the whole name, so that check has to come before the one for labels.
    bad("name too long",
        QStringLiteral("rfc2217://%1:4001").arg(QString(254, QLatin1Char('a'))), "longer than 253");
}

void TestLinkRfc2217::parseUrl()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, reason);

    // The text is filled beforehand so that a success must clear it; an untouched string would
    // fail the isEmpty() check below.
    QString why = QStringLiteral("left over");
    const NetUrl url = ParseNetUrl(text, &why);
    QCOMPARE(int(url.kind), kind);
    if (kind == NetUrl::None) {
        QVERIFY2(why.contains(reason), qPrintable(why));
        QVERIFY(url.host.isEmpty());
        // A refused URL has no normal form to read back, so its row ends here.
        return;
    }
    QVERIFY(why.isEmpty());
    QCOMPARE(url.host, host);
    QCOMPARE(int(url.port), port);
    QVERIFY(LooksLikeNetUrl(text));
    // The normal form reads back as the same port.
    const NetUrl again = ParseNetUrl(url.toString());
    // An IPv6 host was stored without brackets, so toString() has to put them back, or the second
    // parse would refuse the text.
    QCOMPARE(int(again.kind), kind);
    QCOMPARE(again.host, host);
    QCOMPARE(int(again.port), port);
}

// Runs the tests with a QCoreApplication and no GUI. The .moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLinkRfc2217)
#include "tst_link_rfc2217.moc"
