// nxr300: the reader operations of nxr300-config from the command line, for
// scripts and for machines without a desktop. No window system is needed.
#include "CliCommands.h"
#include "CliHelp.h"
#include "CliOutput.h"
#include "CliText.h"
#include "CliValues.h"
#include "CommandSet.h"
#include "ExitCodes.h"
#include "LocaleCharset.h"
#include "MessageTable.h"
#include "Settings.h"
#include "StopSignals.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{

const QString ProgramName = QStringLiteral("nxr300");

// False when not all of it could be written (errno tells why).
bool WriteAll(int fd, const QString& text)
{
    const QByteArray bytes = ToLocaleCharset(text);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Standard output that took nothing or not all: the result is lost, which a
// script must learn from the exit code.
int TellOutputLost(int error)
{
    // The C library's English description: its translated one would come in
    // the locale's character set, which is converted only on the way out.
    WriteAll(STDERR_FILENO, QStringLiteral("%1: %2: %3\n")
                                .arg(ProgramName, CliText(TextOutputLost),
                                     QString::fromLatin1(strerrordesc_np(error))));
    return ExitNoReader;
}

// Text that is the result itself (help, version) on standard output.
int PrintResult(const QString& text)
{
    if (!WriteAll(STDOUT_FILENO, text)) return TellOutputLost(errno);
    return ExitDone;
}

int UsageError(QString message)
{
    if (message.endsWith(QLatin1Char('.'))) message.chop(1);
    WriteAll(STDERR_FILENO,
             QStringLiteral("%1: %2 (%3)\n").arg(ProgramName, message, CliText(TextSeeHelp)));
    return ExitBadUsage;
}

QString LineSettingList()
{
    QStringList all;
    for (const char* text : BaudRateList)
        all << QString::fromLatin1(text);
    return all.join(QStringLiteral(" "));
}

int RunCommand(Command command, const CliRequest& request, std::optional<int> readerId,
               std::optional<int> lineIndex, std::optional<reader::OutputMode> mode,
               CliOutput& out)
{
    int exitCode = ExitBadUsage;
    switch (command) {
    case Command::Ports:
        exitCode = RunPorts(out, request.probe);
        break;
    case Command::Scan:
        exitCode = RunScan(request, out);
        break;
    case Command::Info:
        exitCode = RunInfo(request, out);
        break;
    case Command::SetId:
        exitCode = RunSetId(request, *readerId, out);
        break;
    case Command::SetLine:
        exitCode = RunSetLine(request, *lineIndex, out);
        break;
    case Command::SetMode:
        exitCode = RunSetMode(request, *mode, out);
        break;
    case Command::Factory:
        exitCode = RunFactory(request, out);
        break;
    case Command::ReadCards:
        exitCode = RunReadCards(request, out);
        break;
    }
    // A stop signal that came when the command had nothing left to stop (the
    // port list, the last reply already in, the last exchange under way) still
    // ends the program as the signal says: the one who sent it learns that it
    // arrived. Ctrl-C is the normal end of a card run. A port that could not
    // be used keeps its own code: nothing was under way to stop.
    const bool normalCardRunEnd = command == Command::ReadCards && StopSignal() == SIGINT;
    const bool stoppable = exitCode == ExitDone || exitCode == ExitNoReader;
    if (StopSignal() != 0 && stoppable && !normalCardRunEnd) return StopExitCode();
    return exitCode;
}

} // namespace

int main(int argc, char* argv[])
{
    ReadLocaleCharset();
    QuietQtLocaleWarning();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(QStringLiteral(NXR_VERSION));

    FillMessageTable();
    LoadSettings();
    // The locale decides the language here; the window's stored choice is the window's.
    LanguageNo = LocaleLanguageNo();

    const QString description = QStringLiteral(
        "The VELTA NXR300 card reader's operations from the command line: the same frames, "
        "retries, pauses and outcomes as the window of nxr300-config.");
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The command."),
                                 QStringLiteral("COMMAND [ARGUMENT]"));
    const QCommandLineOption helpOption(
        {QStringLiteral("h"), QStringLiteral("help")},
        QStringLiteral("Prints the help (of the command, when one is given) and exits."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Prints the version and exits."));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("The port: COMn of this machine's port map, a device path, or a serial "
                       "server's rfc2217://host:port or socket://host:port."),
        QStringLiteral("COMn|PATH|URL"));
    const QCommandLineOption lineOption(
        QStringLiteral("line"),
        QStringLiteral("The line setting to open the port with: 19200,e,8,1 or its index 0-11."),
        QStringLiteral("SETTING"));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QStringLiteral("Results as one JSON object on one line of standard output (read-cards: "
                       "one line per card and a last one for the end); see man nxr300."));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet"),
        QStringLiteral("No progress and no hints on standard error; results and failures are "
                       "still written."));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"), QStringLiteral("Every opening and frame on standard error."));
    const QCommandLineOption allSpeedsOption(
        QStringLiteral("all-speeds"),
        QStringLiteral("scan: tries all twelve line settings at each port."));
    const QCommandLineOption noSaveOption(
        QStringLiteral("no-save"),
        QStringLiteral("scan: does not save where the reader was found."));
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("read-cards: ends after N cards."),
                                         QStringLiteral("N"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"), QStringLiteral("read-cards: ends after so many seconds."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("read-cards: text (default), csv (decimal,hex,time) or json."),
        QStringLiteral("text|csv|json"));
    const QCommandLineOption timeOption(
        QStringLiteral("time"),
        QStringLiteral("read-cards: text lines start with the local time the card was read at."));
    const QCommandLineOption lostAfterOption(
        QStringLiteral("lost-after"),
        QStringLiteral("read-cards: the reader counts as lost after N unanswered polls in a row "
                       "(default %1, about a second).")
            .arg(DefaultLostAfterPolls),
        QStringLiteral("N"));
    const QCommandLineOption probeOption(
        QStringLiteral("probe"),
        QStringLiteral("ports: opens each port that looks free and closes it again, to make "
                       "sure. Opening a port can reset a board that resets on DTR."));
    const QList<QCommandLineOption> options{
        helpOption,      versionOption,  portOption,   lineOption,    jsonOption,
        quietOption,     traceOption,    allSpeedsOption, noSaveOption, countOption,
        timeoutOption,   formatOption,   timeOption,   lostAfterOption, probeOption};
    parser.addOptions(options);

    if (!parser.parse(QCoreApplication::arguments())) return UsageError(parser.errorText());
    QStringList positional = parser.positionalArguments();

    // nxr300 help [COMMAND] asks what --help does.
    bool helpAsked = parser.isSet(helpOption);
    if (!positional.isEmpty() && positional.constFirst() == QLatin1String("help")) {
        positional.removeFirst();
        helpAsked = true;
        if (positional.size() > 1)
            return UsageError(CliText(TextExtraArgument).arg(positional.at(1)));
    }
    const QString name = positional.isEmpty() ? QString() : positional.takeFirst();
    const CommandInfo* spec = name.isEmpty() ? nullptr : FindCommand(name);
    if (!name.isEmpty() && !spec) {
        QString message = CliText(TextUnknownCommand).arg(name);
        const QString meant = NearestCommand(name);
        if (!meant.isEmpty()) message += QStringLiteral(": ") + CliText(TextDidYouMean).arg(meant);
        return UsageError(message);
    }
    if (helpAsked)
        return PrintResult(spec ? CommandHelp(*spec, options) : ProgramHelp(description, options));
    if (parser.isSet(versionOption)) {
        return PrintResult(ProgramName + QLatin1Char(' ') +
                           QCoreApplication::applicationVersion() + QLatin1Char('\n'));
    }
    if (!spec) return UsageError(CliText(TextNoCommand));

    // The options that only one command takes.
    const std::pair<const QCommandLineOption*, Command> ownOptions[] = {
        {&allSpeedsOption, Command::Scan},   {&noSaveOption, Command::Scan},
        {&countOption, Command::ReadCards},  {&timeoutOption, Command::ReadCards},
        {&formatOption, Command::ReadCards}, {&timeOption, Command::ReadCards},
        {&lostAfterOption, Command::ReadCards}, {&probeOption, Command::Ports},
    };
    for (const auto& [option, owner] : ownOptions) {
        if (parser.isSet(*option) && spec->command != owner)
            return UsageError(CliText(TextOptionNotHere).arg(option->names().constFirst(), name));
    }

    // The port map is the machine's, not one port's.
    if (spec->command == Command::Ports) {
        for (const QCommandLineOption* option : {&portOption, &lineOption}) {
            if (parser.isSet(*option))
                return UsageError(
                    CliText(TextOptionNotHere).arg(option->names().constFirst(), name));
        }
    }

    QString argument;
    if (spec->argumentName) {
        if (positional.isEmpty())
            return UsageError(
                CliText(TextMissingArgument).arg(name, QString::fromLatin1(spec->argumentName)));
        argument = positional.takeFirst();
    }
    if (!positional.isEmpty())
        return UsageError(CliText(TextExtraArgument).arg(positional.first()));

    CliRequest request;
    if (parser.isSet(portOption)) {
        request.port = ParsePort(parser.value(portOption));
        if (!request.port) return UsageError(CliText(TextBadPort).arg(parser.value(portOption)));
    }
    if (parser.isSet(lineOption)) {
        request.lineIndex = ParseLineSetting(parser.value(lineOption));
        if (!request.lineIndex)
            return UsageError(
                CliText(TextBadLineSetting).arg(parser.value(lineOption), LineSettingList()));
    }
    request.allSpeeds = parser.isSet(allSpeedsOption);
    request.noSave = parser.isSet(noSaveOption);
    if (request.allSpeeds && request.lineIndex)
        return UsageError(
            CliText(TextOptionsClash).arg(QStringLiteral("all-speeds"), QStringLiteral("line")));
    if (parser.isSet(countOption)) {
        bool ok = false;
        request.count = parser.value(countOption).toInt(&ok);
        if (!ok || request.count < 1)
            return UsageError(CliText(TextBadCount).arg(parser.value(countOption)));
    }
    if (parser.isSet(timeoutOption)) {
        bool ok = false;
        request.timeoutSeconds = parser.value(timeoutOption).toDouble(&ok);
        if (!ok || !(request.timeoutSeconds > 0) || qIsInf(request.timeoutSeconds))
            return UsageError(CliText(TextBadTimeout).arg(parser.value(timeoutOption)));
    }
    bool json = parser.isSet(jsonOption);
    if (parser.isSet(formatOption)) {
        const QString format = parser.value(formatOption);
        if (format == QLatin1String("text"))
            request.format = CardFormat::Text;
        else if (format == QLatin1String("csv"))
            request.format = CardFormat::Csv;
        else if (format == QLatin1String("json"))
            request.format = CardFormat::Json;
        else
            return UsageError(CliText(TextBadFormat).arg(format));
        if (json && request.format != CardFormat::Json)
            return UsageError(
                CliText(TextOptionsClash).arg(QStringLiteral("json"), QStringLiteral("format")));
    }
    request.showTime = parser.isSet(timeOption);
    request.probe = parser.isSet(probeOption);
    if (parser.isSet(lostAfterOption)) {
        bool ok = false;
        request.lostAfterPolls = parser.value(lostAfterOption).toInt(&ok);
        if (!ok || request.lostAfterPolls < 1)
            return UsageError(CliText(TextBadLostAfter).arg(parser.value(lostAfterOption)));
    }
    if (json) request.format = CardFormat::Json;
    if (request.format == CardFormat::Json) json = true;

    std::optional<int> readerId;
    std::optional<int> lineIndex;
    std::optional<reader::OutputMode> mode;
    switch (spec->command) {
    case Command::SetId:
        readerId = ParseReaderId(argument);
        if (!readerId) return UsageError(CliText(TextBadId).arg(argument));
        break;
    case Command::SetLine:
        lineIndex = ParseLineSetting(argument);
        if (!lineIndex)
            return UsageError(CliText(TextBadLineSetting).arg(argument, LineSettingList()));
        break;
    case Command::SetMode:
        mode = ParseOutputMode(argument);
        if (!mode)
            return UsageError(
                CliText(TextBadMode).arg(argument, OutputModeNames().join(QStringLiteral(", "))));
        break;
    default:
        break;
    }

    if (parser.isSet(traceOption))
        QLoggingCategory::setFilterRules(QStringLiteral("nxr.link.debug=true"));
    InstallStopSignals();
    CliOutput out(json, parser.isSet(quietOption));
    const int exitCode = RunCommand(spec->command, request, readerId, lineIndex, mode, out);

    if (out.outputError() != 0) {
        // A reader of the cards that has read enough (read-cards | head) ends
        // the run as Ctrl-C does; any other lost output is a failure.
        const bool closedPipe = out.outputError() == EPIPE;
        if (!(closedPipe && spec->command == Command::ReadCards)) {
            const int lost = TellOutputLost(out.outputError());
            // A command that failed keeps its own code, which says more.
            return exitCode == ExitDone ? lost : exitCode;
        }
    }
    return exitCode;
}
