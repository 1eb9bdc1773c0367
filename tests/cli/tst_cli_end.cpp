// How nxr300 ends: the program's exit code from the command's end and the
// stop signal that came. A signal that comes after survey or report told its
// exit code in the summary cannot be timed from outside (nothing is written
// and nothing waits between the summary and the end), so the decision is
// checked here, and the table's survey and report hand main a told code.
// And a command's help names the exit codes its part of the manual page does.
#include "CliArguments.h"
#include "CliCommandEnd.h"
#include "CliCommandTable.h"
#include "CliCommands.h"
#include "ExitCodes.h"
#include "ScopedConfigHome.h"

#include <QFile>
#include <QRegularExpression>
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
    void helpNamesItsExitCodes_data();
    void helpNamesItsExitCodes();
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
    QTest::newRow("info, SIGTERM")
        << Command::Info << ExitNoReader << false << SIGTERM << ExitSignalBase + SIGTERM;
    QTest::newRow("provision, Ctrl-C")
        << Command::Provision << ExitNoReader << false << SIGINT << ExitInterrupted;
    QTest::newRow("scan, no signal")
        << Command::Scan << ExitNoReader << false << none << ExitNoReader;
    // Nothing was under way to stop.
    QTest::newRow("scan, port unusable")
        << Command::Scan << ExitPortUnusable << false << SIGINT << ExitPortUnusable;
    QTest::newRow("survey, bad usage")
        << Command::Survey << ExitBadUsage << false << SIGTERM << ExitBadUsage;
    // Ctrl-C is how a card run ends; another signal is a stop.
    QTest::newRow("read-cards, Ctrl-C")
        << Command::ReadCards << ExitDone << false << SIGINT << ExitDone;
    QTest::newRow("enroll, Ctrl-C") << Command::Enroll << ExitDone << false << SIGINT << ExitDone;
    QTest::newRow("read-cards, SIGTERM")
        << Command::ReadCards << ExitDone << false << SIGTERM << ExitSignalBase + SIGTERM;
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

void TestCliEnd::helpNamesItsExitCodes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("section");
    QTest::newRow("survey") << "survey"
                            << "SURVEY";
    QTest::newRow("report") << "report"
                            << "REPORT";
    QTest::newRow("enroll") << "enroll"
                            << "ENROLMENT";
    QTest::newRow("provision") << "provision"
                               << "PROVISIONING";
}

// Every exit status the manual page's section on the command names (in its
// sentences that speak of the exit status) is named by nxr300 help COMMAND.
void TestCliEnd::helpNamesItsExitCodes()
{
    QFETCH(QString, command);
    QFETCH(QString, section);
    QFile man(QStringLiteral(NXR_MAN_PAGE));
    QVERIFY(man.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(man.readAll());
    const qsizetype start = page.indexOf(QStringLiteral("\n# %1\n").arg(section));
    QVERIFY(start >= 0);
    const QString text = page.mid(start + 1).section(QStringLiteral("\n# "), 0, 0);
    static const QRegularExpression statusSentence(QStringLiteral("[Ee]xit status [^.]*"),
                                                   QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression number(QStringLiteral("\\b(\\d+)\\b"));
    const QList<int> exitCodes{ExitDone,
                               ExitNoReader,
                               ExitBadUsage,
                               ExitPortUnusable,
                               ExitInterrupted,
                               ExitSignalBase + SIGTERM,
                               ExitSignalBase + SIGHUP};
    QList<int> named;
    for (const QRegularExpressionMatch& sentence : statusSentence.globalMatch(text)) {
        for (const QRegularExpressionMatch& n : number.globalMatch(sentence.captured()))
            if (exitCodes.contains(n.captured(1).toInt()) && !named.contains(n.captured(1).toInt()))
                named << n.captured(1).toInt();
    }
    QVERIFY(!named.isEmpty());
    const QString help = QString::fromLatin1(FindCommand(Commands(), command)->text);
    for (const int code : std::as_const(named)) {
        const QRegularExpression inHelp(QStringLiteral("\\b%1\\b").arg(code));
        QVERIFY2(help.contains(inHelp),
                 qPrintable(QStringLiteral("%1 not in: %2").arg(code).arg(help)));
    }
}

QTEST_GUILESS_MAIN(TestCliEnd)
#include "tst_cli_end.moc"
