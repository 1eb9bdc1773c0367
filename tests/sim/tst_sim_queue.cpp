// Readers queued on several simulated adapters: plugged in one after the
// other, unplugged when left alone or told to go, faults per reader, every
// reader's state read back; in-process through SimFleet and as nxr300-sim.
#include "SimFleet.h"
#include "ToolLine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace
{

constexpr int IdleMs = 300;
constexpr int GapMs = 600;
constexpr int ReaderBaud = 19200; // line setting 5, the readers' own here
constexpr int DefaultLine = 5;
constexpr auto Silence = 300ms; // long enough for any reply of a reader that answers
constexpr int SettleMs = 10000; // a loose bound: the machine decides it

SimOptions Reader(int com, const QByteArray& serial, const QStringList& faults = {})
{
    SimOptions o;
    o.com = com;
    o.serial = serial;
    o.line = DefaultLine;
    for (const QString& f : faults) {
        SimFault fault;
        SimReader::parseFault(f, &fault);
        o.faults.append(fault);
    }
    return o;
}

// The serial number in an "A00B" reply ("\nB01-12345678XX\r", from position 5); empty for none.
QByteArray SerialOf(const QByteArray& reply)
{
    return reply.size() == 16 ? reply.mid(5, 8) : QByteArray();
}

QJsonArray StateReaders(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("readers")).toArray();
}

} // namespace

class TestSimQueue : public QObject
{
    Q_OBJECT

  private slots:
    void nextReaderAfterIdle();
    void ownIdleTime();
    void faultsActOnTheirReaderOnly_data();
    void faultsActOnTheirReaderOnly();
    void programStateAndControl();
    void badReadersFile_data();
    void badReadersFile();

  private:
    QTemporaryDir dir;
};

// Two ports, three readers queued on COM1: the second comes only once the
// first was left alone for the idle time and the gap has passed; COM2's
// reader is untouched by it all.
void TestSimQueue::nextReaderAfterIdle()
{
    SimFleetOptions o;
    o.portsDir = dir.path() + QStringLiteral("/idle");
    o.readers = {Reader(1, "AAAAAAAA"), Reader(1, "BBBBBBBB"), Reader(1, "CCCCCCCC"),
                 Reader(2, "DDDDDDDD")};
    o.unplugAfterIdleMs = IdleMs;
    o.plugGapMs = GapMs;
    SimFleet fleet(o);
    QString error;
    QVERIFY2(fleet.start(&error), qPrintable(error));
    ToolLine com1;
    ToolLine com2;
    QVERIFY(com1.open(o.portsDir + QStringLiteral("/COM1"), ReaderBaud));
    QVERIFY(com2.open(o.portsDir + QStringLiteral("/COM2"), ReaderBaud));

    // A reader that is talked to more often than the idle time stays.
    QElapsedTimer sinceLast;
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(SerialOf(com1.exchange("A00B")), QByteArray("AAAAAAAA"));
        sinceLast.start();
        QTest::qWait(IdleMs / 3);
    }
    QCOMPARE(fleet.presence(0), SimPresence::Plugged);
    QCOMPARE(fleet.presence(1), SimPresence::Waiting);

    // Left alone, it goes; never before the idle time has passed.
    QTRY_VERIFY_WITH_TIMEOUT(fleet.presence(0) == SimPresence::Unplugged, SettleMs);
    QVERIFY2(sinceLast.elapsed() >= IdleMs, qPrintable(QString::number(sinceLast.elapsed())));
    QElapsedTimer sinceUnplug;
    sinceUnplug.start();
    // In the gap the port is there and answers nothing.
    QCOMPARE(com1.exchange("A00B", Silence), QByteArray());
    QCOMPARE(fleet.presence(1), SimPresence::Waiting);
    QTRY_VERIFY_WITH_TIMEOUT(fleet.presence(1) == SimPresence::Plugged, SettleMs);
    QVERIFY2(sinceUnplug.elapsed() >= GapMs - Silence.count(),
             qPrintable(QString::number(sinceUnplug.elapsed())));
    QCOMPARE(SerialOf(com1.exchange("A00B")), QByteArray("BBBBBBBB"));
    QCOMPARE(fleet.presence(2), SimPresence::Waiting);

    // COM2's reader was never left alone long enough: it was never talked to.
    QCOMPARE(fleet.presence(3), SimPresence::Plugged);
    QCOMPARE(SerialOf(com2.exchange("A00B")), QByteArray("DDDDDDDD"));

    // The last of a queue leaves its port empty for good.
    QVERIFY(fleet.unplugReader(1));
    QTRY_VERIFY_WITH_TIMEOUT(fleet.presence(1) == SimPresence::Unplugged, SettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(fleet.presence(2) == SimPresence::Plugged, SettleMs);
    QVERIFY(fleet.unplugReader(1));
    QTRY_VERIFY_WITH_TIMEOUT(fleet.presence(2) == SimPresence::Unplugged, SettleMs);
    QVERIFY(!fleet.unplugReader(1));
    QTest::qWait(GapMs);
    QCOMPARE(com1.exchange("A00B", Silence), QByteArray());
    QVERIFY(QFileInfo(o.portsDir + QStringLiteral("/COM1")).isSymLink());
}

// A reader's own idle time holds for it alone; the others keep the queue's
// (none here: they stay until told to go).
void TestSimQueue::ownIdleTime()
{
    SimFleetOptions o;
    o.portsDir = dir.path() + QStringLiteral("/own-idle");
    SimOptions quick = Reader(2, "BBBBBBBB");
    quick.unplugAfterIdleMs = IdleMs;
    o.readers = {Reader(1, "AAAAAAAA"), quick, Reader(2, "CCCCCCCC")};
    SimFleet fleet(o);
    QString error;
    QVERIFY2(fleet.start(&error), qPrintable(error));
    ToolLine com1;
    ToolLine com2;
    QVERIFY(com1.open(o.portsDir + QStringLiteral("/COM1"), ReaderBaud));
    QVERIFY(com2.open(o.portsDir + QStringLiteral("/COM2"), ReaderBaud));
    QCOMPARE(SerialOf(com1.exchange("A00B")), QByteArray("AAAAAAAA"));
    QCOMPARE(SerialOf(com2.exchange("A00B")), QByteArray("BBBBBBBB"));
    QTRY_VERIFY_WITH_TIMEOUT(fleet.presence(2) == SimPresence::Plugged, SettleMs);
    QCOMPARE(fleet.presence(1), SimPresence::Unplugged);
    // The next reader does not inherit the time: it stays, as does COM1's.
    QCOMPARE(SerialOf(com2.exchange("A00B")), QByteArray("CCCCCCCC"));
    QTest::qWait(2 * IdleMs);
    QCOMPARE(fleet.presence(0), SimPresence::Plugged);
    QCOMPARE(fleet.presence(2), SimPresence::Plugged);
}

void TestSimQueue::faultsActOnTheirReaderOnly_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("command"); // what the reader takes before it falls silent
    QTest::addColumn<int>("lineAfter");      // the line setting it is at afterwards
    QTest::addColumn<int>("idAfter");
    QTest::addColumn<bool>("silent"); // the faulty reader answers nothing afterwards

    QTest::newRow("silent after ID")
        << "silent-after-id" << CmdSetReaderId("AAAAAAAA", "42") << DefaultLine << 42 << true;
    QTest::newRow("silent after line")
        << "silent-after-line" << CmdSetLineSetting(3) << 3 << 1 << true;
    // Each fault waits for its own command.
    QTest::newRow("silent after ID, line set")
        << "silent-after-id" << CmdSetLineSetting(3) << 3 << 1 << false;
    QTest::newRow("silent after line, ID set")
        << "silent-after-line" << CmdSetReaderId("AAAAAAAA", "42") << DefaultLine << 42 << false;
}

void TestSimQueue::faultsActOnTheirReaderOnly()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, command);
    QFETCH(int, lineAfter);
    QFETCH(int, idAfter);
    QFETCH(bool, silent);

    SimFleetOptions o;
    o.portsDir = dir.path() + QStringLiteral("/fault-") + QTest::currentDataTag();
    o.readers = {Reader(1, "AAAAAAAA", {fault}), Reader(1, "BBBBBBBB"), Reader(2, "CCCCCCCC")};
    SimFleet fleet(o);
    QString error;
    QVERIFY2(fleet.start(&error), qPrintable(error));
    // The same command, as to the faulty reader, for the readers without faults.
    auto forSerial = [&](const QByteArray& serial) {
        QByteArray c = command;
        if (c.startsWith(CmdSetReaderIdHead)) c.replace(4, 8, serial);
        return c;
    };

    ToolLine line;
    QVERIFY(line.open(o.portsDir + QStringLiteral("/COM1"), ReaderBaud));
    QVERIFY(!line.exchange(command).isEmpty()); // the change is confirmed
    QVERIFY(line.setBaud(SimReader::baudOfLine(lineAfter)));
    const QByteArray after = line.exchange("A00B", Silence);
    QCOMPARE(after.isEmpty(), silent);
    QCOMPARE(fleet.readerState(0).line, lineAfter);
    QCOMPARE(fleet.readerState(0).id, idAfter);

    // The reader on the other port and the next one on the same port take the
    // same command and go on answering.
    ToolLine other;
    QVERIFY(other.open(o.portsDir + QStringLiteral("/COM2"), ReaderBaud));
    QVERIFY(!other.exchange(forSerial("CCCCCCCC")).isEmpty());
    QVERIFY(other.setBaud(SimReader::baudOfLine(lineAfter)));
    QCOMPARE(SerialOf(other.exchange("A00B")), QByteArray("CCCCCCCC"));

    QVERIFY(fleet.unplugReader(1));
    QTRY_VERIFY_WITH_TIMEOUT(fleet.presence(1) == SimPresence::Plugged, SettleMs);
    QVERIFY(line.setBaud(ReaderBaud));
    QVERIFY(!line.exchange(forSerial("BBBBBBBB")).isEmpty());
    QVERIFY(line.setBaud(SimReader::baudOfLine(lineAfter)));
    QCOMPARE(SerialOf(line.exchange("A00B")), QByteArray("BBBBBBBB"));
    QCOMPARE(fleet.readerState(1).id, idAfter);
}

// The program: readers from the file, "unplug N" on standard input, and each
// reader's state in the state file, at the end too.
void TestSimQueue::programStateAndControl()
{
    const QString base = dir.path() + QStringLiteral("/program");
    const QString ports = base + QStringLiteral("/ports");
    const QString readers = base + QStringLiteral("-readers.txt");
    const QString state = base + QStringLiteral("-state.json");
    QFile file(readers);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# three on COM1, one on COM4\n"
               "COM1 11111111 1 5 001\n"
               "COM1 22222222 1 5 001   # the second\n"
               "COM1 33333333 9 5 001\n"
               "4    44444444 3 3 112 no-answer@A00V\n");
    file.close();

    QProcess p;
    p.start(QStringLiteral(NXR_SIM_PROGRAM),
            {"--ports", ports, "--readers", readers, "--state", state, "--plug-gap", "0"});
    QVERIFY(p.waitForStarted(SettleMs));
    QString said;
    while (!said.contains(QLatin1String("COM4 reader 4"))) {
        QVERIFY2(p.waitForReadyRead(SettleMs), qPrintable(said));
        said += QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    QCOMPARE(StateReaders(state).size(), 4);

    ToolLine com1;
    QVERIFY(com1.open(ports + QStringLiteral("/COM1"), ReaderBaud));
    QVERIFY(!com1.exchange(CmdSetReaderId("11111111", "07")).isEmpty());
    p.write("unplug COM1\nunplug 9\n");
    QTRY_COMPARE_WITH_TIMEOUT(SerialOf(com1.exchange("A00B", Silence)), QByteArray("22222222"),
                              SettleMs);
    QVERIFY(!com1.exchange(CmdSetOutputMode(1, 0, 2)).isEmpty());
    ToolLine com4;
    QVERIFY(com4.open(ports + QStringLiteral("/COM4"), SimReader::baudOfLine(3)));
    QCOMPARE(com4.exchange("A00V", Silence), QByteArray()); // its own fault
    QCOMPARE(SerialOf(com4.exchange("A00B")), QByteArray("44444444"));

    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(SettleMs));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains(QLatin1String("COM9")));
    QVERIFY(!QFileInfo::exists(ports + QStringLiteral("/COM1")));

    const QJsonArray r = StateReaders(state);
    QCOMPARE(r.size(), 4);
    struct Want {
        const char* port;
        const char* serial;
        int id;
        const char* mode;
        int baud;
        const char* presence;
    };
    const Want want[] = {{"COM1", "11111111", 7, "001", 19200, "unplugged"},
                         {"COM1", "22222222", 1, "102", 19200, "plugged"},
                         {"COM1", "33333333", 9, "001", 19200, "waiting"},
                         {"COM4", "44444444", 3, "112", 9600, "plugged"}};
    for (int i = 0; i < r.size(); ++i) {
        const QJsonObject o = r[i].toObject();
        const Want& w = want[i];
        QCOMPARE(o.value("port").toString(), QLatin1String(w.port));
        QCOMPARE(o.value("serial").toString(), QLatin1String(w.serial));
        QCOMPARE(o.value("id").toInt(), w.id);
        QCOMPARE(o.value("mode").toString(), QLatin1String(w.mode));
        QCOMPARE(o.value("baud").toInt(), w.baud);
        QCOMPARE(o.value("presence").toString(), QLatin1String(w.presence));
    }
}

void TestSimQueue::badReadersFile_data()
{
    QTest::addColumn<QByteArray>("content"); // "-" : no file at all
    QTest::addColumn<QStringList>("more");   // more options
    QTest::addColumn<QString>("mentions");

    const QStringList none;
    QTest::newRow("no file") << QByteArray("-") << none << "cannot read";
    QTest::newRow("no readers") << QByteArray("# nothing\n\n") << none << "names no reader";
    QTest::newRow("too few fields") << QByteArray("COM1 12345678 1 5\n") << none << ":1:";
    QTest::newRow("bad port") << QByteArray("ttyUSB0 12345678 1 5 001\n") << none << "ttyUSB0";
    QTest::newRow("port 0") << QByteArray("COM0 12345678 1 5 001\n") << none << "port";
    QTest::newRow("short serial") << QByteArray("COM1 1234 1 5 001\n") << none << "serial";
    QTest::newRow("ID 100") << QByteArray("COM1 12345678 100 5 001\n") << none << "ID";
    QTest::newRow("ID not a number") << QByteArray("COM1 12345678 x 5 001\n") << none << "\"x\"";
    QTest::newRow("line 12") << QByteArray("COM1 12345678 1 12 001\n") << none << "line";
    QTest::newRow("mode") << QByteArray("COM1 12345678 1 5 0x1\n") << none << "mode";
    QTest::newRow("unknown fault")
        << QByteArray("COM1 12345678 1 5 001\nCOM2 87654321 1 5 001 explode\n") << none
        << ":2: unknown fault \"explode\"";
    QTest::newRow("binary") << QByteArray("\x01\x02\xff\n", 4) << none << ":1:";
    QTest::newRow("port also empty")
        << QByteArray("COM1 12345678 1 5 001\n") << QStringList{"--empty", "1"} << "COM1";
    QTest::newRow("single reader's option") << QByteArray("COM1 12345678 1 5 001\n")
                                            << QStringList{"--serial", "87654321"} << "--serial";
    QTest::newRow("negative idle") << QByteArray("COM1 12345678 1 5 001\n")
                                   << QStringList{"--unplug-after-idle", "-5"} << "negative";
    QTest::newRow("gap not a number") << QByteArray("COM1 12345678 1 5 001\n")
                                      << QStringList{"--plug-gap", "soon"} << "--plug-gap";
}

void TestSimQueue::badReadersFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, more);
    QFETCH(QString, mentions);

    const QString base = dir.path() + QStringLiteral("/bad-") + QTest::currentDataTag();
    const QString ports = base + QStringLiteral("/ports");
    const QString readers = base + QStringLiteral("-readers.txt");
    if (content != "-") {
        QFile f(readers);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QProcess p;
    p.start(QStringLiteral(NXR_SIM_PROGRAM),
            QStringList{"--ports", ports, "--readers", readers} + more);
    QVERIFY(p.waitForFinished(SettleMs));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.startsWith(QLatin1String("nxr300-sim: ")), qPrintable(err));
    QVERIFY2(err.contains(mentions), qPrintable(err));
    QVERIFY(!QFileInfo::exists(ports));
}

QTEST_GUILESS_MAIN(TestSimQueue)
#include "tst_sim_queue.moc"
