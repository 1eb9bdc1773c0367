// How "nxr300 survey" ends: the JSON summary's exitCode is the code the
// program ends with, also when a --csv or --html file cannot be put in place
// at the end (its folder removed while the ports were read) and when Ctrl-C
// comes while the ports are read; and a --csv that names a pipe is written
// into it. Run as a program against the simulated building.
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include "SurveyCase.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int ExitDone = 0;
constexpr int ExitNotAsExpected = 1;
constexpr int ExitInterrupted = 130;
constexpr int SuiteBuilding = 20;
// Of the planted cycle: a reader on a pty as expected, and a silent port.
constexpr int AsExpectedPlace = 0;
constexpr int SilentPlace = 7;
constexpr int SlowLine = 2; // a second line setting: the silent port takes four windows
// Loose: the machine decides them, the program must not need them.
constexpr int WaitMs = 20000;
constexpr int RunMs = 60000;
constexpr int PollMs = 2;
constexpr int PipeChunk = 4096;

bool WaitFor(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(WaitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(PollMs);
    }
    return true;
}

// Whether the process holds a file in folder open: the file to be put in
// place is made without a name there (O_TMPFILE) and shows only as the
// process's descriptor.
bool HoldsFileIn(qint64 pid, const QString& folder)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd :
         fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget().startsWith(folder + QLatin1Char('/'))) return true;
    }
    return false;
}

} // namespace

class TestCliSurveyEnd : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void exitCodeAfterTheFiles_data();
    void exitCodeAfterTheFiles();
    void exitCodeAfterCtrlC();
    void pipeWrittenWhereItIs();

  private:
    std::unique_ptr<SurveyCase> c;
};

void TestCliSurveyEnd::init()
{
    c = std::make_unique<SurveyCase>(QStringLiteral(NXR300_PROGRAM),
                                     QStringLiteral(NXR_SIM_PROGRAM));
    QVERIFY(c->isValid());
}

void TestCliSurveyEnd::cleanup()
{
    c.reset();
}

void TestCliSurveyEnd::exitCodeAfterTheFiles_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("folderRemoved");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("csv, its folder kept") << "--csv" << false << ExitDone;
    QTest::newRow("csv, its folder removed") << "--csv" << true << ExitNotAsExpected;
    QTest::newRow("html, its folder removed") << "--html" << true << ExitNotAsExpected;
}

// The file is opened at the start (in its folder, as a file without a name
// yet) and put in place at the end; its folder goes in between.
void TestCliSurveyEnd::exitCodeAfterTheFiles()
{
    QFETCH(QString, option);
    QFETCH(bool, folderRemoved);
    QFETCH(int, exitCode);
    QVERIFY(c->startBuilding({PlantedBuilding(SuiteBuilding).at(AsExpectedPlace)}));
    const QString folder = c->path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/survey.out");
    QProcess p;
    QVERIFY(c->start(p, {QStringLiteral("--site"), c->path(QStringLiteral("site.csv")), option,
                         file, QStringLiteral("--json")}));
    // The file being written is open before any port is.
    QVERIFY(WaitFor([&] { return HoldsFileIn(p.processId(), folder); }));
    if (folderRemoved) QVERIFY(QDir(folder).removeRecursively());
    const ProgramRun r = FinishProgram(p, RunMs);
    QVERIFY2(!r.crashed, qPrintable(r.err));
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
    QCOMPARE(r.lastJsonLine().value(QStringLiteral("exitCode")).toInt(-1), exitCode);
    QCOMPARE(r.err.contains(file), folderRemoved);
}

// Ctrl-C while a silent port is still being asked: the readers not read
// through are told, the CSV is written, and the summary says 130 as the
// program ends with.
void TestCliSurveyEnd::exitCodeAfterCtrlC()
{
    const QList<BuildingReader> all = PlantedBuilding(SuiteBuilding);
    BuildingReader silent = all.at(SilentPlace);
    silent.siteLine = SlowLine;
    QVERIFY(c->startBuilding({silent, all.at(AsExpectedPlace)}));
    const QString csv = c->path(QStringLiteral("survey.csv"));
    QProcess p;
    QVERIFY(c->start(p, {QStringLiteral("--site"), c->path(QStringLiteral("site.csv")),
                         QStringLiteral("--csv"), csv, QStringLiteral("--json")}));
    QVERIFY(WaitFor([&] { return !c->building->commandsHeard().isEmpty(); }));
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    const ProgramRun r = FinishProgram(p, RunMs);
    QVERIFY2(!r.crashed, qPrintable(r.err));
    QVERIFY2(r.exitCode == ExitInterrupted, qPrintable(r.out + r.err));
    const QJsonObject summary = r.lastJsonLine();
    QCOMPARE(summary.value(QStringLiteral("exitCode")).toInt(-1), ExitInterrupted);
    QCOMPARE(summary.value(QStringLiteral("notRead")).toInt(-1), 1);
    QVERIFY(QFile::exists(csv));
    QVERIFY2(r.err.contains(QLatin1String("Interrupted")), qPrintable(r.err));
}

// --csv into a named pipe (as a shell's >(...) gives one): the rows come out
// of the pipe, and the pipe is still a pipe. Put in place by renaming, the
// file took the pipe's place, and as root --csv /dev/full took the
// device's.
void TestCliSurveyEnd::pipeWrittenWhereItIs()
{
    QVERIFY(c->startBuilding({PlantedBuilding(SuiteBuilding).at(AsExpectedPlace)}));
    const QString pipe = c->path(QStringLiteral("rows"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), S_IRUSR | S_IWUSR), 0);
    // The reading end open first, without waiting for a writer; the rows of
    // one reader fit in the pipe's buffer.
    const int readEnd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(readEnd >= 0);
    const ProgramRun r = c->run({QStringLiteral("--site"), c->path(QStringLiteral("site.csv")),
                                 QStringLiteral("--csv"), pipe});
    QByteArray got;
    char buffer[PipeChunk];
    for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    ::close(readEnd);
    QVERIFY2(r.exitCode == ExitDone, qPrintable(r.out + r.err));
    QVERIFY2(got.startsWith("place,port,status,"), got.constData());
    QVERIFY(got.contains(",as-expected,"));
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(pipe).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

QTEST_GUILESS_MAIN(TestCliSurveyEnd)
#include "tst_cli_survey_end.moc"
