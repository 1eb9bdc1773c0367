// nxr300-sim's command line read in-process: what each command line asks for,
// before any pty or folder exists. tst_sim_program runs the program itself.
#include "SimCommandLine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(SimRequest::Action)

class TestSimCommandLine : public QObject
{
    Q_OBJECT

  private slots:
    void defaults();
    void options();
    void rejected_data();
    void rejected();
    void help();
    void qemuTrace_data();
    void qemuTrace();
    void readersFile();
    void stateForOneReader();

  private:
    // Puts a program name in front, since the first argument is taken as that and not as an
    // option. Each call uses a new SimCommandLine, so nothing carries over from an earlier one.
    static SimRequest Read(const QStringList& args)
    {
        SimCommandLine commandLine;
        return commandLine.read(QStringList{QStringLiteral("nxr300-sim")} + args);
    }
};

// Compares with a default-constructed SimOptions instead of fixed numbers, so a default may change
// without touching this test; what it checks is that an empty command line leaves the defaults
// alone.
void TestSimCommandLine::defaults()
{
    const SimRequest r = Read({});
    QCOMPARE(r.action, SimRequest::Action::Run);
    const SimOptions plain;
    QVERIFY(r.options.portsDir.isEmpty()); // the program picks the tool's own folder and says so
    QCOMPARE(r.options.com, plain.com);
    QCOMPARE(r.options.line, plain.line);
    QCOMPARE(r.options.id, plain.id);
    QCOMPARE(r.options.serial, plain.serial);
    QCOMPARE(r.options.version, plain.version);
    QCOMPARE(r.options.mode, plain.mode);
    QVERIFY(r.options.cards.isEmpty());
    QVERIFY(r.options.emptyPorts.isEmpty());
    QVERIFY(r.options.faults.isEmpty());
    QCOMPARE(r.options.cardEveryMs, 0);
    QVERIFY(!r.useQemuTrace);
    QVERIFY(!r.useFleet);
}

void TestSimCommandLine::options()
{
    // Options that may be repeated, such as --card, --empty and --fault, add to a list in the
    // order given. The empty ports 1 and 4 are accepted because --com moves the reader to port 3.
    const SimRequest r = Read({"--ports",      "/tmp/p",
                               "--com",        "3",
                               "--line",       "7",
                               "--id",         "42",
                               "--serial",     "ABCDEFGH",
                               "--version",    "v9",
                               "--mode",       "121",
                               "--card",       "00bc614e",
                               "--card",       "00000001",
                               "--card-every", "250",
                               "--empty",      "1",
                               "--empty",      "4",
                               "--fault",      "no-answer@A00C*1",
                               "--fault",      "unplug:5"});
    QCOMPARE(r.action, SimRequest::Action::Run);
    const SimOptions& o = r.options;
    QCOMPARE(o.portsDir, QStringLiteral("/tmp/p"));
    QCOMPARE(o.com, 3);
    QCOMPARE(o.line, 7);
    QCOMPARE(o.id, 42);
    QCOMPARE(o.serial, QByteArray("ABCDEFGH"));
    QCOMPARE(o.version, QByteArray("v9"));
    QCOMPARE(o.mode, QByteArray("121"));
    // Cards keep their case here; the reader upper-cases what it reports.
    QCOMPARE(o.cards, (QList<QByteArray>{"00bc614e", "00000001"}));
    QCOMPARE(o.cardEveryMs, 250);
    QCOMPARE(o.emptyPorts, (QList<int>{1, 4}));
    QCOMPARE(o.faults.size(), 2);
    QCOMPARE(o.faults[0].name, QStringLiteral("no-answer"));
    // In no-answer@A00C*1 the command stands between @ and *, and the count comes after the *.
    QCOMPARE(o.faults[0].onlyCommand, QByteArray("A00C"));
    QCOMPARE(o.faults[0].times, 1);
    QCOMPARE(o.faults[1].name, QStringLiteral("unplug"));
    QCOMPARE(o.faults[1].arg, 5);
}

// The second column is a fragment the error text must contain. It ties each row to its own cause,
// so a command line turned away for some other reason does not pass.
void TestSimCommandLine::rejected_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("positional argument") << QStringList{"COM3"} << "unexpected argument \"COM3\"";
    QTest::newRow("option without its value") << QStringList{"--com"} << "com";
    QTest::newRow("com not a number") << QStringList{"--com", "COM3"} << "--com needs a number";
    QTest::newRow("com 0") << QStringList{"--com", "0"} << "port number 0";
    QTest::newRow("line not a number") << QStringList{"--line", "fast"} << "--line needs";
    // 12 is one past the highest setting; readersFile() has a reader at 11.
    QTest::newRow("line too high") << QStringList{"--line", "12"} << "line setting 12";
    QTest::newRow("id not a number") << QStringList{"--id", "x"} << "--id needs";
    // 100 is the first ID that no longer fits two digits; readersFile() accepts 99.
    QTest::newRow("id too high") << QStringList{"--id", "100"} << "ID 100";
    QTest::newRow("card period not a number")
        << QStringList{"--card-every", "1s"} << "--card-every";
    // This value is a number, so it gets past the parsing that stops 1s and is refused for its
    // range.
    QTest::newRow("card period negative") << QStringList{"--card-every", "-5"} << "period";
    QTest::newRow("empty not a number") << QStringList{"--empty", "two"} << "--empty needs";
    // No --com is given, so the reader sits on COM1 by default and the empty port collides with
    // it.
    QTest::newRow("empty port is the reader's")
        << QStringList{"--empty", "1"} << "COM1 given twice";
    QTest::newRow("serial too short") << QStringList{"--serial", "1234"} << "serial";
    QTest::newRow("mode out of range") << QStringList{"--mode", "301"} << "mode";
    QTest::newRow("card not hex") << QStringList{"--card", "XYZ12345"} << "XYZ12345";
    QTest::newRow("unknown fault") << QStringList{"--fault", "melt"} << "melt";
    QTest::newRow("bad fault times") << QStringList{"--fault", "no-answer*x"} << "no-answer*x";
}

// A bad command line comes back as a request with an action and a text, not as an exit, which is
// what lets all these rows run in one process.
void TestSimCommandLine::rejected()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    const SimRequest r = Read(args);
    QCOMPARE(r.action, SimRequest::Action::Error);
    QVERIFY2(r.text.contains(mentions), qPrintable(r.text));
}

void TestSimCommandLine::help()
{
    // Help wins over what else is wrong on the line, as the program always did.
    const SimRequest r = Read({"--help", "--line", "99"});
    QCOMPARE(r.action, SimRequest::Action::Help);
    QVERIFY(r.text.contains(QLatin1String("--card-every")));
    QVERIFY(r.text.contains(QLatin1String("Faults:")));
    // The names come from the reader's own list, so a fault added there without a mention in the
    // help fails here.
    for (const QString& name : SimReader::faultNames())
        QVERIFY2(r.text.contains(name), qPrintable(name));
}

// The flag and the file name are checked apart, because an empty name looks the same whether the
// option was left out or given with an empty value.
void TestSimCommandLine::qemuTrace_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("use");
    QTest::addColumn<QString>("file");

    QTest::newRow("none") << QStringList{} << false << QString();
    QTest::newRow("a file") << QStringList{"--qemu-trace", "/tmp/q.log"} << true << "/tmp/q.log";
    QTest::newRow("an empty name is still asked for")
        << QStringList{"--qemu-trace", ""} << true << QString();
}

void TestSimCommandLine::qemuTrace()
{
    QFETCH(QStringList, args);
    QFETCH(bool, use);
    QFETCH(QString, file);
    const SimRequest r = Read(args);
    QCOMPARE(r.action, SimRequest::Action::Run);
    QCOMPARE(r.useQemuTrace, use);
    QCOMPARE(r.qemuTrace, file);
}

// The readers file as the queues it gives: port, settings and faults of each
// reader in file order, the queue's times beside them.
void TestSimCommandLine::readersFile()
{
    // The folder and the file in it are removed when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readers"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The fields are port, serial, ID, line setting and mode, then optional idle= and faults. The
    // lines also try a comment, a blank line, leading spaces, a tab, a port without COM and a #
    // inside quotes. COM2 comes twice on purpose: readers may share a port and are queued on it.
    f.write("# bench\n\n"
            "COM2 AAAAAAAA 7 3 102 idle=800\n"
            "  12\tBBBBBBBB 99 11 001 silent-after-id no-answer@A00V*2 # last\n"
            "COM2 CCCCCCCC 0 0 010\n"
            "COM3 \"DD 1#2 3\" 5 2 000 # a serial with blanks, in quotes\n");
    // Closing flushes the text to disk, without which the read below could find an empty file.
    f.close();
    const SimRequest r = Read({"--readers", path, "--unplug-after-idle", "1500", "--plug-gap",
                               "250", "--empty", "4", "--state", "/tmp/s.json"});
    QCOMPARE(r.action, SimRequest::Action::Run);
    QVERIFY(r.useFleet);
    QCOMPARE(r.fleet.unplugAfterIdleMs, 1500);
    QCOMPARE(r.fleet.plugGapMs, 250);
    QCOMPARE(r.fleet.emptyPorts, QList<int>{4});
    QCOMPARE(r.fleet.stateFile, QStringLiteral("/tmp/s.json"));
    QCOMPARE(r.fleet.readers.size(), 4);
    const SimOptions& a = r.fleet.readers[0];
    const SimOptions& b = r.fleet.readers[1];
    QCOMPARE(a.com, 2);
    QCOMPARE(a.serial, QByteArray("AAAAAAAA"));
    QCOMPARE(a.id, 7);
    QCOMPARE(a.line, 3);
    QCOMPARE(a.mode, QByteArray("102"));
    QVERIFY(a.faults.isEmpty());
    // The first reader's idle=800 stands beside the 1500 given for the whole queue and does not
    // replace it; the second names no time and keeps -1.
    QCOMPARE(a.unplugAfterIdleMs, 800);
    QCOMPARE(b.unplugAfterIdleMs, -1); // the queue's own time
    QCOMPARE(b.com, 12);
    QCOMPARE(b.id, 99);
    QCOMPARE(b.line, 11);
    QCOMPARE(b.faults.size(), 2);
    QCOMPARE(b.faults[0].name, QStringLiteral("silent-after-id"));
    QCOMPARE(b.faults[1].onlyCommand, QByteArray("A00V"));
    QCOMPARE(b.faults[1].times, 2);
    // The second COM2 reader stays third, in file order, and is not grouped with the first.
    QCOMPARE(r.fleet.readers[2].com, 2);
    // The quotes are dropped while the blanks and the # inside them stay, giving exactly eight
    // characters.
    QCOMPARE(r.fleet.readers[3].serial, QByteArray("DD 1#2 3"));
    QCOMPARE(r.fleet.readers[3].id, 5);

    // A quote left open is a bad line, not a serial running on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("COM2 \"AAAA AAAA 7 3 102\n");
    f.close();
    QCOMPARE(Read({"--readers", path}).action, SimRequest::Action::Error);
}

// --state alone keeps the one reader of the options and writes its state.
void TestSimCommandLine::stateForOneReader()
{
    // Asking for a state file switches to the fleet form even with one reader, so the reader and
    // the empty port have to be looked up in r.fleet.
    const SimRequest r =
        Read({"--com", "3", "--id", "12", "--empty", "5", "--state", "/tmp/one.json"});
    QCOMPARE(r.action, SimRequest::Action::Run);
    QVERIFY(r.useFleet);
    QCOMPARE(r.fleet.readers.size(), 1);
    QCOMPARE(r.fleet.readers[0].com, 3);
    QCOMPARE(r.fleet.readers[0].id, 12);
    QCOMPARE(r.fleet.emptyPorts, QList<int>{5});
    // A state file and a QEMU trace cannot be combined, so the request is refused as a whole.
    QCOMPARE(Read({"--state", "/tmp/one.json", "--qemu-trace", "/tmp/q"}).action,
             SimRequest::Action::Error);
}

// No display is needed, as this main uses QCoreApplication; the .moc include below provides the
// meta-object QtTest uses to find the slots.
QTEST_GUILESS_MAIN(TestSimCommandLine)
#include "tst_sim_commandline.moc"
