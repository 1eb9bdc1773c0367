// How nxr300 ends: the program's exit code from the command's end and the
// stop signal that came. A signal that comes after survey or report told its
// exit code in the summary cannot be timed from outside (nothing is written
// and nothing waits between the summary and the end), so the decision is
// checked here, and the table's survey and report hand main a told code.
#include "CliCommandEnd.h"
#include "CliCommandTable.h"
#include "CliCommands.h"
#include "CliArguments.h"
#include "ExitCodes.h"
#include "ScopedConfigHome.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>

Q_DECLARE_METATYPE(Command)

class TestCliEnd : public QObject
{
    Q_OBJECT

  private slots:
    void programExitCode_data();
    void programExitCode();
    void summaryCodeIsFinal_data();
    void summaryCodeIsFinal();
};

void TestCliEnd::programExitCode_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("told");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("expected");
    const int none = 0;
    // The summary said it; a signal after it changes nothing.
    QTest::newRow("survey told 0, Ctrl-C after")
        << Command::Survey << ExitDone << true << SIGINT << ExitDone;
    QTest::newRow("survey told 1, SIGTERM after")
        << Command::Survey << ExitNoReader << true << SIGTERM << ExitNoReader;
    QTest::newRow("survey told the stop")
        << Command::Survey << ExitInterrupted << true << SIGINT << ExitInterrupted;
    QTest::newRow("report told 0, SIGHUP after")
        << Command::Report << ExitDone << true << SIGHUP << ExitDone;
    // Stopped before it told anything: the signal's code.
    QTest::newRow("survey stopped before its summary")
        << Command::Survey << ExitNoReader << false << SIGINT << ExitInterrupted;
    QTest::newRow("scan, Ctrl-C") << Command::Scan << ExitDone << false << SIGINT
                                  << ExitInterrupted;
    QTest::newRow("info, SIGTERM") << Command::Info << ExitNoReader << false << SIGTERM
                                   << ExitSignalBase + SIGTERM;
    QTest::newRow("provision, Ctrl-C") << Command::Provision << ExitNoReader << false << SIGINT
                                       << ExitInterrupted;
    QTest::newRow("scan, no signal") << Command::Scan << ExitNoReader << false << none
                                     << ExitNoReader;
    // Nothing was under way to stop.
    QTest::newRow("scan, port unusable") << Command::Scan << ExitPortUnusable << false << SIGINT
                                         << ExitPortUnusable;
    QTest::newRow("survey, bad usage") << Command::Survey << ExitBadUsage << false << SIGTERM
                                       << ExitBadUsage;
    // Ctrl-C is how a card run ends; another signal is a stop.
    QTest::newRow("read-cards, Ctrl-C") << Command::ReadCards << ExitDone << false << SIGINT
                                        << ExitDone;
    QTest::newRow("enroll, Ctrl-C") << Command::Enroll << ExitDone << false << SIGINT
                                    << ExitDone;
    QTest::newRow("read-cards, SIGTERM") << Command::ReadCards << ExitDone << false << SIGTERM
                                         << ExitSignalBase + SIGTERM;
}

void TestCliEnd::programExitCode()
{
    QFETCH(Command, command);
    QFETCH(int, exitCode);
    QFETCH(bool, told);
    QFETCH(int, signal);
    const CommandEnd end = told ? CommandEnd::told(exitCode) : CommandEnd(exitCode);
    QTEST(ProgramExitCode(command, end, signal), "expected");
}

void TestCliEnd::summaryCodeIsFinal_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    // survey of a path that names nothing: the port is not usable; report
    // of a log that holds no reader.
    QTest::newRow("survey") << "survey" << ExitPortUnusable;
    QTest::newRow("report") << "report" << ExitDone;
}

// Through the command table as main calls it: the code the summary told is
// handed over as final.
void TestCliEnd::summaryCodeIsFinal()
{
    QFETCH(QString, command);
    ScopedConfigHome home;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CliInvocation invocation;
    invocation.command = FindCommand(Commands(), command);
    QVERIFY(invocation.command);
    invocation.json = true;
    if (command == QLatin1String("survey")) {
        invocation.request.ports << reader::ReaderPort::path(dir.filePath(QStringLiteral("none")));
    } else {
        const QString log = dir.filePath(QStringLiteral("log.csv"));
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        invocation.request.logPaths << log;
    }
    CliOutput out(invocation.json, true, Language::English);
    const CommandEnd end = invocation.command->run(invocation, out);
    QVERIFY(end.stopAccounted);
    QTEST(end.exitCode, "exitCode");
}

QTEST_GUILESS_MAIN(TestCliEnd)
#include "tst_cli_end.moc"
