// The simulated reader's contract, seen from the tool's end of a real pty.
#include "CommandSet.h"
#include "Frame.h"
#include "ReplyFrames.h"
#include "SimReader.h"
#include "ToolLine.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
// Far longer than a busy machine takes from the reader's receipt of a frame to
// the tool's closing of the port.
constexpr int LateReplyMs = 600;
} // namespace

// Runs a SimReader on its own thread behind a COM link in a temporary directory and talks to it
// through a ToolLine that opens that link like a serial port. init() starts a reader with known
// settings before every test function and data row, and cleanup() takes it down, so no row sees
// the state another one left. A test sends a command with exchange(), or with write() and a later
// read, and compares the bytes that return. It then looks at the reader's own view through calls
// such as id(), received() and sentReplies(). Tests that need other options call startSim() again,
// which closes the tool's port, so they must reopen it.
class TestSimReader : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void replies_data();
    void replies();
    void repliesByteForByte_data();
    void repliesByteForByte();
    void setCommands_data();
    void setCommands();
    void lineSettingSwitchesAfterItsReply();
    void wrongSpeedGetsSilence_data();
    void wrongSpeedGetsSilence();
    void badChecksumIsIgnoredButLogged();
    void faults_data();
    void faults();
    void lowerChecksumAlwaysShowsLowerCase();
    void faultWearsOffAndKeepsToItsCommand();
    void endlessStreamEndsWhenThePortCloses();
    void unplugAfterFrames();
    void unplugByCall();
    void reopenAfterCloseKeepsWorking();
    void idleClosedPortDoesNotSpin();
    void cardsComeEveryPeriodCountingUp();
    void emptyPortOpensAndNeverAnswers();
    void linksRemovedAtStop();
    void staleLinkReplacedLiveOneRefused();
    void badOptionsRefused_data();
    void badOptionsRefused();
    void parseFault_data();
    void parseFault();

  private:
    bool startSim(const SimOptions& extra);
    // Reads dir, so it works only between init() and cleanup().
    QString comPath(int com) const { return dir->path() + QStringLiteral("/COM%1").arg(com); }

    // What the reader logs, written from its thread.
    struct SimLog {
        // Runs on the reader's thread while the test may be inside find(), so both take the lock.
        void add(const QString& line)
        {
            std::lock_guard<std::mutex> guard(lock);
            lines << line;
        }
        // Returns the first line that contains the text, or an empty string if there is none yet,
        // which lets a test poll it until the line turns up.
        QString find(const QString& text)
        {
            std::lock_guard<std::mutex> guard(lock);
            const QStringList found = lines.filter(text);
            return found.isEmpty() ? QString() : found.first();
        }
        // Guards lines. Take it for any new access, reading included.
        std::mutex lock;
        QStringList lines;
    };

    // Holds the COM links. It is declared before sim because members are destroyed in reverse
    // order, so the directory outlives the reader that still has links in it.
    std::unique_ptr<QTemporaryDir> dir;
    // Shared with the log function that startSim() installs, so the log stays alive as long as
    // either the test or that function holds it.
    std::shared_ptr<SimLog> simLog;
    std::unique_ptr<SimReader> sim;
    ToolLine tool;
};

// The values set here are repeated as literals throughout the tests: ID 7 shows up as "07" in
// replies, and set commands must carry the serial A1B2C3D9. Changing one means changing the
// expected frames too.
void TestSimReader::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    SimOptions o;
    o.com = 3;
    o.id = 7;
    o.serial = "A1B2C3D9";
    o.version = "03.20-01";
    o.mode = "112";
    QVERIFY(startSim(o));
    // 19200 is the speed at which a reader with the default line setting answers. No line is set
    // above, so the tests rely on that default.
    QVERIFY(tool.open(comPath(3), 19200));
}

// The order matters: the tool lets go of the port first, then the reader stops and removes its
// links, and only then does their directory disappear.
void TestSimReader::cleanup()
{
    tool.close();
    sim.reset();
    dir.reset();
}

// Starts a reader in place of the running one, in the test's own directory whatever portsDir the
// caller gave. It returns a bool instead of using QVERIFY, because QVERIFY only returns from the
// function it stands in and the calling test would carry on without a reader.
bool TestSimReader::startSim(const SimOptions& options)
{
    tool.close();
    // The old reader has to go before the new one starts: both may use COM3, and a port whose link
    // belongs to a live reader is refused.
    sim.reset();
    SimOptions o = options;
    o.portsDir = dir->path();
    sim = std::make_unique<SimReader>(o);
    // A fresh log for each reader, so a search cannot find a line from the one before.
    simLog = std::make_shared<SimLog>();
    // Installed before start(), so that lines logged during the start are caught as well. The
    // lambda holds its own shared pointer to the log and does not touch the fixture.
    sim->setLogFunction([log = simLog](const QString& line) { log->add(line); });
    QString error;
    if (!sim->start(&error)) {
        qWarning() << error;
        return false;
    }
    return true;
}

void TestSimReader::replies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("card");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("first"); // 1-based position of the field, LF = 1
    QTest::addColumn<QByteArray>("field");

    // 16 bytes in all: LF, the 12 characters "B07-A1B2C3D9", two checksum digits and CR. Counted
    // from LF = 1, the ID stands at 3 and 4.
    QTest::newRow("info: ID") << QByteArray("A00B") << false << ReaderInfoReplyLength
                              << ReaderIdField.first << QByteArray("07");
    QTest::newRow("info: serial") << QByteArray("A00B") << false << ReaderInfoReplyLength
                                  << SerialNumberField.first << QByteArray("A1B2C3D9");
    QTest::newRow("version") << QByteArray("A00V") << false << 16 << VersionField.first
                             << QByteArray("03.20-01");
    QTest::newRow("mode") << QByteArray("A00A") << false << 11 << OutputModeField.first
                          << QByteArray("112");
    QTest::newRow("card") << QByteArray("A00F") << true << CardReplyLength << CardNumberField.first
                          << QByteArray("89ABCDEF");
    // With no card the reply is LF, "F07-0", the checksum and CR, 9 bytes. The character at
    // position 6 is the card flag, which is 1 when a number follows.
    QTest::newRow("no card") << QByteArray("A00F") << false << 9 << 6 << QByteArray("0");
}

void TestSimReader::replies()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, card);
    QFETCH(int, length);
    QFETCH(int, first);
    QFETCH(QByteArray, field);

    // Presented in lower case, while the row expects 89ABCDEF, so this also checks that the reader
    // sends card numbers in upper case.
    if (card) sim->presentCard("89abcdef");
    const QByteArray reply = tool.exchange(command);
    QCOMPARE(reply.size(), length);
    QVERIFY2(ReplyFrameValid(reply), reply.toHex(' ').constData());
    // Positions are 1-based and mid() counts from 0, hence the minus one.
    QCOMPARE(reply.mid(first - 1, field.size()), field);
    // Every reply is printable between LF and CR.
    for (char c : reply.mid(1, reply.size() - 2))
        QVERIFY(c >= 0x20 && c < 0x7F);
    // One poll uses the card up; a second A00F would find none.
    if (card) QCOMPARE(sim->cardsWaiting(), 0);
}

void TestSimReader::repliesByteForByte_data()
{
    // Adds both the columns and the rows. The names fetched in repliesByteForByte() have to match
    // the columns it defines.
    AddReaderReplyFrames();
}

void TestSimReader::repliesByteForByte()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, card);
    QFETCH(QByteArray, reply);
    if (!card.isEmpty()) sim->presentCard(card);
    // Compared as hex so that a failure prints control characters and the checksum legibly.
    QCOMPARE(tool.exchange(command).toHex(' '), reply.toHex(' '));
}

void TestSimReader::setCommands_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("mode");

    // The command is A00C, then the reader's eight-character serial, then the new two-digit ID.
    // Here A1B2C3D9 matches and 42 becomes the ID; in the next row the serial differs, so the ID
    // stays 7 and nothing is sent.
    QTest::newRow("ID, own serial")
        << QByteArray("A00CA1B2C3D942") << true << 42 << QByteArray("112");
    QTest::newRow("ID, other serial")
        << QByteArray("A00C1234567842") << false << 7 << QByteArray("112");
    QTest::newRow("ID 00") << QByteArray("A00CA1B2C3D900") << false << 7 << QByteArray("112");
    QTest::newRow("ID not digits")
        << QByteArray("A00CA1B2C3D9x1") << false << 7 << QByteArray("112");
    QTest::newRow("mode 001") << QByteArray("A00A001") << true << 7 << QByteArray("001");
    QTest::newRow("mode out of range") << QByteArray("A00A130") << false << 7 << QByteArray("112");
    QTest::newRow("unknown command") << QByteArray("A00X") << false << 7 << QByteArray("112");
    QTest::newRow("no-reply command") << QByteArray("00B") << false << 7 << QByteArray("112");
}

void TestSimReader::setCommands()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, answered);
    QFETCH(int, id);
    QFETCH(QByteArray, mode);

    // A silent row has to sit out its whole time-out, so it gets a short one. An answered row
    // returns when the reply is in and can afford a generous limit.
    const QByteArray reply = tool.exchange(command, answered ? 2000ms : 250ms);
    if (answered) {
        QVERIFY2(ReplyFrameValid(reply), reply.toHex(' ').constData());
        QVERIFY(reply.size() != ReaderInfoReplyLength); // not mistaken for reader info
    } else {
        QCOMPARE(reply, QByteArray());
    }
    // Checked for refused commands as well: silence alone would not show that the reader left its
    // state untouched.
    QCOMPARE(sim->id(), id);
    QCOMPARE(sim->mode(), mode);
    // The new state shows in the next replies.
    QCOMPARE(ReplyField(tool.exchange("A00B"), ReaderIdField),
             QByteArray::number(id).rightJustified(ReaderIdDigits, '0'));
    // The three mode characters are separate neighbouring fields, so the slice runs from the first
    // position of one to the last position of another.
    QCOMPARE(ReplyField(tool.exchange("A00A"), OutputModeField.first, Rs485FormatField.last), mode);
}

void TestSimReader::lineSettingSwitchesAfterItsReply()
{
    // The reply comes at the old speed; from then on only the new one gets answers.
    const QByteArray reply = tool.exchange("A00EA");
    // exchange() still listens at 19200 here, so a reader that switched before replying would fail
    // this check.
    QVERIFY2(ReplyFrameValid(reply), reply.toHex(' ').constData());
    // The setting is a single hex digit: 'A' gives 10, which goes with 115200 below, and '3' gives
    // 3, which goes with 9600.
    QCOMPARE(sim->line(), 10);
    QCOMPARE(tool.exchange("A00B", 250ms), QByteArray());
    QVERIFY(tool.setBaud(115200));
    QCOMPARE(tool.exchange("A00B").size(), 16);
    // Sent at 115200, the speed now in force; its reply comes back at that speed too, before the
    // reader moves to 9600.
    QCOMPARE(tool.exchange("A00E3").size() > 0, true);
    QCOMPARE(sim->line(), 3);
    QVERIFY(tool.setBaud(9600));
    QCOMPARE(tool.exchange("A00B").size(), 16);
    // Characters that are no line setting change nothing.
    QCOMPARE(tool.exchange("A00EC", 250ms), QByteArray());
    // The digit is case-sensitive: 'A' was accepted above, 'a' is not.
    QCOMPARE(tool.exchange("A00Ea", 250ms), QByteArray());
    QCOMPARE(sim->line(), 3);
}

void TestSimReader::wrongSpeedGetsSilence_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("4800") << 4800;
    QTest::newRow("9600") << 9600;
    QTest::newRow("38400") << 38400;
    QTest::newRow("115200") << 115200;
}

void TestSimReader::wrongSpeedGetsSilence()
{
    QFETCH(int, baud);
    // A pty delivers bytes intact at any speed setting, so the silence has to come from the reader
    // comparing the tool's speed with its own. That is also why the log below can hold the exact
    // text.
    QVERIFY(tool.setBaud(baud));
    QCOMPARE(tool.exchange("A00B", 250ms), QByteArray());
    // The log is filled on the reader's thread, so wait for the entry before reading it.
    QVERIFY(sim->waitForReceived(1, 5000));
    const QList<SimReceived> rx = sim->received();
    QCOMPARE(rx.size(), 1);
    QCOMPARE(rx[0].baud, baud);
    QCOMPARE(rx[0].text, QByteArray("A00B"));
    // Back at the reader's speed on the same opening, it answers.
    QVERIFY(tool.setBaud(19200));
    QCOMPARE(tool.exchange("A00B").size(), 16);
}

void TestSimReader::badChecksumIsIgnoredButLogged()
{
    QByteArray frame = BuildCommandFrame("A00B");
    // The frame is TAB, "A00B", two checksum digits and CR, so size - 2 is the second digit. The
    // XOR of TAB and the text is 09^41^30^30^42 = 0A.
    frame[frame.size() - 2] = 'B'; // 0A -> 0B
    QVERIFY(tool.write(frame));
    QCOMPARE(tool.readReply(250ms), QByteArray());
    QVERIFY(tool.write(BuildCommandFrame("A00A")));
    QCOMPARE(tool.readReply(2000ms).size(), 11);
    // Lower-case digits are not the checksum either.
    QVERIFY(tool.write(QByteArray("\tA00F0e\r")));
    QCOMPARE(tool.readReply(250ms), QByteArray());

    QVERIFY(sim->waitForReceived(3, 5000));
    const QList<SimReceived> rx = sim->received();
    QCOMPARE(rx.size(), 3);
    QCOMPARE(rx[0].text, QByteArray("A00B"));
    QCOMPARE(rx[0].checksumOk, false);
    QCOMPARE(rx[1].checksumOk, true);
    QCOMPARE(rx[2].checksumOk, false);
    QCOMPARE(rx[2].frame, QByteArray("\tA00F0e\r"));
    // Bytes around frames do not disturb the next good one.
    QVERIFY(tool.write(QByteArray("xx\r") + BuildCommandFrame("A00B")));
    QCOMPARE(tool.readReply(2000ms).size(), 16);
}

void TestSimReader::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("expected"); // empty: no reply at all
    QTest::addColumn<int>("atLeastMs");

    const QByteArray info = BuildReplyFrame("B07-A1B2C3D9");
    const QByteArray card = BuildReplyFrame("F07-189ABCDEF");
    // Overwrites the two digits in front of the final CR and leaves the data alone, so only the
    // checksum differs from a good reply.
    auto withSum = [](QByteArray frame, const QByteArray& sum) {
        frame.replace(frame.size() - 3, 2, sum);
        return frame;
    };

    QTest::newRow("no-answer") << "no-answer" << QByteArray("A00B") << QByteArray() << 0;
    // XorOf covers the 13 bytes from LF to the end of the serial and gives 6F. Flipping the lowest
    // bit makes it 6E: still two well-formed digits, but the wrong sum.
    QTest::newRow("bad-checksum") << "bad-checksum" << QByteArray("A00B")
                                  << withSum(info, ByteToHex(XorOf(info.constData(), 13) ^ 0x01))
                                  << 0;
    QTest::newRow("lower-checksum")
        << "lower-checksum" << QByteArray("A00B")
        << withSum(info, ByteToHex(XorOf(info.constData(), 13)).toLower()) << 0;
    // Short and long replies carry a checksum that is correct for the altered data, so only the
    // length gives them away. Without an argument one character is dropped, or one '0' is added.
    QTest::newRow("short info: 15 bytes")
        << "short-reply@A00B" << QByteArray("A00B") << BuildReplyFrame("B07-A1B2C3D") << 0;
    QTest::newRow("long info: 17 bytes")
        << "long-reply@A00B" << QByteArray("A00B") << BuildReplyFrame("B07-A1B2C3D90") << 0;
    QTest::newRow("short card: 16 bytes")
        << "short-reply" << QByteArray("A00F") << BuildReplyFrame("F07-189ABCDE") << 0;
    QTest::newRow("long card: 18 bytes")
        << "long-reply" << QByteArray("A00F") << BuildReplyFrame("F07-189ABCDEF0") << 0;
    // The lower bound sits 50 ms under the delay asked for, which leaves room for the tool and the
    // reader to measure from slightly different moments.
    QTest::newRow("late-reply") << "late-reply:300" << QByteArray("A00B") << info << 250;
    QTest::newRow("leading-noise")
        << "leading-noise:2" << QByteArray("A00B") << QByteArray("\xFF\xFF") + info << 0;
    // The argument is a 1-based position with LF = 1. Position 5 is the dash, which becomes a NUL,
    // and the checksum is made over the changed bytes.
    QTest::newRow("zero-byte") << "zero-byte:5" << QByteArray("A00B")
                               << BuildReplyFrame(QByteArray("B07", 3) + '\0' + "A1B2C3D9") << 0;
    QTest::newRow("split-reply") << "split-reply:100" << QByteArray("A00F") << card << 150;
    // Zero extra characters leaves the normal 16-byte reply. A missing argument is parsed as -1,
    // which keeps the two cases apart.
    QTest::newRow("an argument of 0 is 0, not the default")
        << "long-reply:0" << QByteArray("A00B") << info << 0;
    QTest::newRow("fault for another command")
        << "no-answer@A00V" << QByteArray("A00B") << info << 0;
    // The row gives only the first fault. faults() recognises this tag and adds a split-reply to
    // it, so renaming the row would quietly drop the combination.
    QTest::newRow("faults combine")
        << "short-reply@A00B" << QByteArray("A00B") << BuildReplyFrame("B07-A1B2C3D") << 0;
}

void TestSimReader::faults()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, expected);
    QFETCH(int, atLeastMs);

    SimFault f;
    QVERIFY(SimReader::parseFault(fault, &f));
    // Added while the reader is already running; the command sent below is the first one it can
    // affect.
    sim->addFault(f);
    if (QByteArray(QTest::currentDataTag()) == "faults combine")
        sim->addFault({QStringLiteral("split-reply"), 20, {}, -1});
    // Presented for every row, though only the A00F rows poll for it.
    sim->presentCard("89ABCDEF");

    if (fault.startsWith(QLatin1String("lower"))) // the row must show lower case
        QVERIFY(expected.right(3).toUpper() != expected.right(3));
    const QByteArray reply = tool.exchange(command, expected.isEmpty() ? 300ms : 2000ms);
    QCOMPARE(reply.toHex(' '), expected.toHex(' '));
    QVERIFY2(tool.lastReplyMs >= atLeastMs, QByteArray::number(tool.lastReplyMs).constData());
    // The elapsed time alone would also fit a whole reply sent late; at least two reads show that
    // it came in pieces.
    if (atLeastMs > 0 && QByteArray(QTest::currentDataTag()) == "split-reply")
        QVERIFY(tool.reads >= 2);
}

void TestSimReader::lowerChecksumAlwaysShowsLowerCase()
{
    // The plain mode reply's checksum has no letter; the fault still makes one.
    const QByteArray plain = tool.exchange("A00A");
    QVERIFY(ReplyFrameValid(plain));
    QCOMPARE(plain.mid(plain.size() - 3, 2), plain.mid(plain.size() - 3, 2).toLower());
    // An empty command means the fault applies to all commands, and a count of -1 means it does
    // not wear off, so all five commands below meet it.
    sim->addFault({QStringLiteral("lower-checksum"), 0, {}, -1});
    // A00A001 comes last because it changes the reader's mode, which would alter the A00A reply.
    for (const QByteArray& command : {QByteArray("A00A"), QByteArray("A00B"), QByteArray("A00V"),
                                      QByteArray("A00F"), QByteArray("A00A001")}) {
        QByteArray reply = tool.exchange(command);
        QVERIFY2(reply.size() >= 4, command.constData());
        const QByteArray sum = reply.mid(reply.size() - 3, 2);
        QVERIFY2(sum != sum.toUpper(), reply.constData());
        QVERIFY(!ReplyFrameValid(reply));
        // Putting just the two digits in upper case must make the frame valid. The sum therefore
        // belongs to the data actually sent, and letter case is the only defect.
        reply.replace(reply.size() - 3, 2, sum.toUpper());
        QVERIFY2(ReplyFrameValid(reply), reply.constData());
    }
}

void TestSimReader::faultWearsOffAndKeepsToItsCommand()
{
    SimFault f;
    // "@A00C" matches by the start of the command, so the serial and ID that follow it do not
    // matter. "*1" lets it act once.
    QVERIFY(SimReader::parseFault(QStringLiteral("no-answer@A00C*1"), &f));
    sim->addFault(f);
    // A command the fault does not name gets its answer and does not use up the single count.
    QCOMPARE(tool.exchange("A00B").size(), 16);
    QCOMPARE(tool.exchange("A00CA1B2C3D909", 250ms), QByteArray());
    QCOMPARE(sim->id(), 9); // the command was carried out, only the reply was lost
    QVERIFY(ReplyFrameValid(tool.exchange("A00CA1B2C3D910")));
    QCOMPARE(sim->id(), 10);

    // Limited to two replies: the first two come with a bad sum and the third is good again.
    sim->addFault({QStringLiteral("bad-checksum"), 0, "A00B", 2});
    QVERIFY(!ReplyFrameValid(tool.exchange("A00B")));
    QVERIFY(!ReplyFrameValid(tool.exchange("A00B")));
    QVERIFY(ReplyFrameValid(tool.exchange("A00B")));
    sim->addFault({QStringLiteral("no-answer"), 0, {}, -1});
    QCOMPARE(tool.exchange("A00V", 250ms), QByteArray());
    sim->clearFaults();
    QCOMPARE(tool.exchange("A00V").size(), 16);
}

void TestSimReader::endlessStreamEndsWhenThePortCloses()
{
    // 8000 is the longest the stream may run, in milliseconds. The count of 1 lets the A00B at the
    // end of the test get a normal reply.
    sim->addFault({QStringLiteral("endless-stream"), 8000, "A00B", 1});
    QVERIFY(tool.write(BuildCommandFrame("A00B")));
    const QByteArray got = tool.readFor(400ms);
    QVERIFY2(got.size() > 4096, QByteArray::number(got.size()).constData());
    QCOMPARE(got.front(), '\n');
    // The stream opens like a reply but never brings the CR that would end it, so a tool that only
    // waits for CR would read on without limit.
    QVERIFY(!got.contains('\r'));
    const auto start = std::chrono::steady_clock::now();
    tool.close();

    // Long before its 8 s bound the reader sees the port closed (or, on a busy
    // machine, the tool no longer reading) and stops; its log tells when.
    // (Opened again at once, the port might never look closed to a reader that
    // the machine did not run in between.)
    auto ended = [this] { return simLog->find(QStringLiteral("stream ended")); };
    QTRY_VERIFY_WITH_TIMEOUT(!ended().isEmpty(), 4000);
    // Four seconds is half the stream's own bound, so passing shows that closing the port ended
    // it, not the bound running out.
    QVERIFY2(std::chrono::steady_clock::now() - start < 4s, qPrintable(ended()));
    // And it is back to normal.
    QVERIFY(tool.open(comPath(3), 19200));
    tool.readFor(50ms); // whatever was still queued
    QCOMPARE(tool.exchange("A00B").size(), 16);
}

void TestSimReader::unplugAfterFrames()
{
    // Here the argument counts the frames answered before the line goes: A00B and A00V get
    // replies, A00A finds the port gone.
    sim->addFault({QStringLiteral("unplug"), 2, {}, -1});
    QCOMPARE(tool.exchange("A00B").size(), 16);
    QCOMPARE(tool.exchange("A00V").size(), 16);
    QCOMPARE(sim->isUnplugged(), false);
    QCOMPARE(tool.exchange("A00A", 300ms), QByteArray());
    // The tool sees the line go before the reader has finished tidying up.
    QTRY_VERIFY_WITH_TIMEOUT(sim->isUnplugged(), 2000);
    QVERIFY(tool.hungUp());
    QVERIFY(!QFileInfo(comPath(3)).isSymLink());
    // The tool still holds its end open here, so the check accepts either a vanished device or one
    // that no longer opens. unplugByCall() closes the tool first and can insist that the device is
    // gone.
    QVERIFY(!QFileInfo::exists(sim->devicePath(3)) || !tool.open(comPath(3), 19200));
}

void TestSimReader::unplugByCall()
{
    // Taken before unplug(), since the path is needed afterwards to check that the device has
    // gone.
    const QString device = sim->devicePath(3);
    QVERIFY(QFileInfo::exists(device));
    sim->unplug();
    QVERIFY(sim->isUnplugged());
    QVERIFY(!QFileInfo(comPath(3)).isSymLink());
    QVERIFY(tool.hungUp());
    tool.close();
    QVERIFY(!QFileInfo::exists(device));
    sim->stop(); // nothing left to remove, and no harm done
}

void TestSimReader::reopenAfterCloseKeepsWorking()
{
    for (int i = 0; i < 6; ++i) {
        QVERIFY(tool.open(comPath(3), 19200));
        QCOMPARE(tool.exchange("A00B").size(), 16);
        tool.close();
        // Odd rounds pause so that the reader can notice the closed port; even rounds reopen at
        // once, when it may not have seen the close at all. Both must work.
        if (i % 2) std::this_thread::sleep_for(30ms);
    }
    // A reply sent while nobody holds the port is lost, as on a real line. The
    // port is closed long before the reply is due, and opened again only once
    // the reader has given it up.
    sim->clearLog();
    sim->addFault({QStringLiteral("late-reply"), LateReplyMs, "A00V", 1});
    QVERIFY(tool.open(comPath(3), 19200));
    QVERIFY(tool.write(BuildCommandFrame("A00V")));
    // The command must have reached the reader before the port closes; otherwise there would be no
    // pending reply to lose.
    QVERIFY(sim->waitForReceived(1, 5000));
    tool.close();
    // The reader records an entry even for a reply that it could not deliver, with empty content.
    // Waiting for it shows that the due time has passed before the port is opened again.
    QTRY_COMPARE_WITH_TIMEOUT(sim->sentReplies().size(), 1, 10000);
    QCOMPARE(sim->sentReplies().at(0), QByteArray()); // nothing went out
    QVERIFY(tool.open(comPath(3), 19200));
    QCOMPARE(tool.readFor(100ms), QByteArray());
    QCOMPARE(tool.exchange("A00B").size(), 16);
}

void TestSimReader::idleClosedPortDoesNotSpin()
{
    // Once the port has been opened and closed, the master reports a hang-up
    // on every poll; the reader must wait rather than spin on it.
    QCOMPARE(tool.exchange("A00B").size(), 16);
    tool.close();
    rusage before{}, after{};
    // RUSAGE_SELF adds up all threads of the process. The test thread sleeps in between, so nearly
    // all the time measured belongs to the reader.
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(600ms);
    getrusage(RUSAGE_SELF, &after);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    const double cpu =
        secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
    // Over the 600 ms sleep this allows about 150 ms of CPU time. A thread spinning on poll would
    // use close to the full 600.
    QVERIFY2(cpu < 0.25 * wall, QByteArray::number(cpu / wall).constData());
    QVERIFY(tool.open(comPath(3), 19200));
    QCOMPARE(tool.exchange("A00B").size(), 16);
}

void TestSimReader::cardsComeEveryPeriodCountingUp()
{
    SimOptions o;
    o.com = 3;
    o.cards = {"0000ABCD", "00012345"};
    // Short against the 400 ms pauses below: about six cards fall due in each, so the number is
    // sure to have moved on even if the timing slips.
    o.cardEveryMs = 60;
    QVERIFY(startSim(o));
    QVERIFY(tool.open(comPath(3), 19200));
    // The listed ones first, in order.
    QCOMPARE(tool.exchange("A00F").mid(6, 8), QByteArray("0000ABCD"));
    QCOMPARE(tool.exchange("A00F").mid(6, 8), QByteArray("00012345"));
    // Several periodic cards came while no one polled; each was taken away
    // when the next came, so the one waiting is a later one, not 00000001.
    std::this_thread::sleep_for(400ms);
    const QByteArray first = tool.exchange("A00F");
    QCOMPARE(first.size(), 17);
    bool ok = false;
    // The card number starts at index 6, after LF, the letter, two ID digits, the dash and the
    // card flag. It is read as hex, the way the periodic numbers are written.
    const uint firstNumber = first.mid(6, 8).toUInt(&ok, 16);
    QVERIFY(ok);
    QVERIFY2(firstNumber >= 2, first.constData());
    // And they keep counting up.
    std::this_thread::sleep_for(400ms);
    const QByteArray next = tool.exchange("A00F");
    QCOMPARE(next.size(), 17);
    // Greater, not a fixed step: how many cards came during the pause depends on how the threads
    // were scheduled.
    QVERIFY(next.mid(6, 8).toUInt(&ok, 16) > firstNumber);
}

void TestSimReader::emptyPortOpensAndNeverAnswers()
{
    SimOptions o;
    o.com = 3;
    // COM1 and COM16 get links and open like COM3, but no reader answers behind them.
    o.emptyPorts = {1, 16};
    QVERIFY(startSim(o));
    for (int com : {1, 16}) {
        QCOMPARE(QFileInfo(comPath(com)).symLinkTarget(), sim->devicePath(com));
        ToolLine empty;
        QVERIFY(empty.open(comPath(com), 19200));
        QCOMPARE(empty.exchange("A00B", 250ms), QByteArray());
        // What it swallows never blocks the writer.
        for (int i = 0; i < 200; ++i)
            QVERIFY(empty.write(QByteArray(64, 'x')));
    }
    // Traffic on the empty ports must not appear in the reader's record, even the well-formed A00B
    // frame sent above.
    QVERIFY(sim->received().isEmpty());
    QVERIFY(tool.open(comPath(3), 19200));
    QCOMPARE(tool.exchange("A00B").size(), 16);
}

void TestSimReader::linksRemovedAtStop()
{
    tool.close();
    sim.reset();
    SimOptions o;
    // None of these directories exist, so start() has to create the whole path.
    o.portsDir = dir->path() + QStringLiteral("/not/yet/there");
    o.com = 2;
    o.emptyPorts = {5};
    SimReader reader(o);
    QVERIFY(reader.start());
    const QString com2 = o.portsDir + QStringLiteral("/COM2");
    const QString com5 = o.portsDir + QStringLiteral("/COM5");
    QCOMPARE(QFileInfo(com2).symLinkTarget(), reader.devicePath(2));
    QCOMPARE(QFileInfo(com5).symLinkTarget(), reader.devicePath(5));
    QVERIFY(reader.devicePath(2).startsWith(QLatin1String("/dev/pts/")));
    reader.stop();
    QVERIFY(!QFileInfo(com2).isSymLink());
    QVERIFY(!QFileInfo(com5).isSymLink());

    // A link that someone else put in place meanwhile stays.
    QVERIFY(reader.start());
    QFile::remove(com2);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), com2));
    // stop() has to look at where a link points before removing it; going by the name alone would
    // delete the one just put there.
    reader.stop();
    QCOMPARE(QFileInfo(com2).symLinkTarget(), QStringLiteral("/dev/null"));
}

void TestSimReader::staleLinkReplacedLiveOneRefused()
{
    tool.close();
    sim.reset();
    const QString com4 = dir->path() + QStringLiteral("/COM4");
    // The target does not exist, as with a link left over from a reader that ended without tidying
    // up. start() may replace such a link.
    QVERIFY(QFile::link(dir->path() + QStringLiteral("/gone"), com4));
    SimOptions o;
    o.portsDir = dir->path();
    o.com = 4;
    SimReader first(o);
    QVERIFY(first.start());
    QCOMPARE(QFileInfo(com4).symLinkTarget(), first.devicePath(4));

    // The extra port shows whether a refused start is all or nothing: COM4 is taken, so COM6 must
    // not appear either, although it is free.
    o.emptyPorts = {6};
    SimReader second(o);
    QString error;
    QVERIFY(!second.start(&error));
    QVERIFY2(error.contains(QLatin1String("COM4")), qPrintable(error));
    // The failed start leaves the first reader's link and creates none of its own.
    QCOMPARE(QFileInfo(com4).symLinkTarget(), first.devicePath(4));
    QVERIFY(!QFileInfo(dir->path() + QStringLiteral("/COM6")).isSymLink());
}

void TestSimReader::badOptionsRefused_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("line") << "line";
    QTest::newRow("id") << "id";
    QTest::newRow("serial") << "serial";
    QTest::newRow("mode") << "mode";
    QTest::newRow("card") << "card";
    QTest::newRow("fault") << "fault";
    QTest::newRow("same port twice") << "twice";
    QTest::newRow("port 0") << "port";
}

void TestSimReader::badOptionsRefused()
{
    QFETCH(QString, what);
    // The remaining options keep their defaults, so the one value changed below is the only reason
    // for a refusal.
    SimOptions o;
    o.portsDir = dir->path() + QStringLiteral("/bad");
    o.com = 8;
    if (what == QLatin1String("line"))
        o.line = 12;
    else if (what == QLatin1String("id"))
        o.id = 100;
    else if (what == QLatin1String("serial"))
        o.serial = "1234567";
    else if (what == QLatin1String("mode"))
        o.mode = "003";
    else if (what == QLatin1String("card"))
        o.cards = {"0000ABCG"};
    else if (what == QLatin1String("fault"))
        o.faults = {{QStringLiteral("no-such-fault"), 0, {}, -1}};
    else if (what == QLatin1String("twice"))
        o.emptyPorts = {8};
    else
        o.com = 0;
    QString error;
    QVERIFY(!SimReader::checkOptions(o, &error));
    QVERIFY(!error.isEmpty());
    SimReader reader(o);
    // start() makes the same refusal by itself, so a caller that skips checkOptions() still gets
    // nothing half set up.
    QVERIFY(!reader.start());
    QVERIFY(!QFileInfo::exists(o.portsDir)); // nothing created
}

void TestSimReader::parseFault_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("arg");
    QTest::addColumn<QByteArray>("only");
    QTest::addColumn<int>("times");

    // A part left out is stored as -1 for the argument and the count, and as an empty command.
    QTest::newRow("name") << "no-answer" << true << "no-answer" << -1 << QByteArray() << -1;
    // The full form is name:argument@command*times, in that order; "no-answer*2@A00B" below is
    // refused for swapping the last two.
    QTest::newRow("all parts") << "late-reply:250@A00C*3" << true << "late-reply" << 250
                               << QByteArray("A00C") << 3;
    QTest::newRow("command only") << "bad-checksum@A00F" << true << "bad-checksum" << -1
                                  << QByteArray("A00F") << -1;
    QTest::newRow("times only") << "unplug:4*1" << true << "unplug" << 4 << QByteArray() << 1;
    // For refused texts only the result and the error message are checked, so the remaining
    // columns are fillers.
    QTest::newRow("unknown") << "explode" << false << "" << 0 << QByteArray() << 0;
    QTest::newRow("bad arg") << "late-reply:x" << false << "" << 0 << QByteArray() << 0;
    QTest::newRow("negative") << "late-reply:-5" << false << "" << 0 << QByteArray() << 0;
    QTest::newRow("empty command") << "no-answer@" << false << "" << 0 << QByteArray() << 0;
    QTest::newRow("wrong order") << "no-answer*2@A00B" << false << "" << 0 << QByteArray() << 0;
}

void TestSimReader::parseFault()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    SimFault f;
    QString error;
    QCOMPARE(SimReader::parseFault(text, &f, &error), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QTEST(f.name, "name");
    QTEST(f.arg, "arg");
    QTEST(f.onlyCommand, "only");
    QTEST(f.times, "times");
    // Ties the parser to the published list: a name it accepts must also be one that faultNames()
    // offers.
    QVERIFY(SimReader::faultNames().contains(f.name));
}

// Builds a main() around QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSimReader)
#include "tst_sim_reader.moc"
