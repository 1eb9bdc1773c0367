/*
 * Turns the program's arguments into a CliInvocation, or into a usage error with its message and
 * exit code. CliParser declares the options; ReadRequest parses them and passes the result through
 * one reader after another: the command, its argument, the options of port and cards, then those
 * of provision and building. A reader returns an empty Failure when it finds no mistake, and the
 * first failure ends the work. ReadCommand has to come first, since the later readers use the
 * command it finds. The positional arguments are used up on the way, so that what is left over is
 * an error.
 */
#include "CliArguments.h"

#include "CliBuildingArgs.h"

#include "CliText.h"
#include "CliValues.h"
#include "CommandSet.h"
#include "ExitCodes.h"

#include <QRegularExpression>
#include <QtMath>

#include <algorithm>

namespace
{

using Failure = std::optional<CliUsageError>;

// Takes one full stop off the end, so that the parser's own sentences, which ParseFailure passes
// on, end like the other messages.
CliUsageError UsageError(QString message)
{
    if (message.endsWith(QLatin1Char('.'))) message.chop(1);
    return CliUsageError{message, ExitBadUsage};
}

QString LineSettingList()
{
    // Joined with spaces because a setting such as 19200,e,8,1 has commas in it.
    QStringList all;
    for (const char* text : BaudRateList)
        all << QString::fromLatin1(text);
    return all.join(QStringLiteral(" "));
}

// An option as it is typed: "-h", "--port".
QString TypedOption(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// What the parser could not read, told like the rest: an unknown option with
// the one it most likely meant, an option without its value, a switch given
// a value.
CliUsageError ParseFailure(const CliParser& p, Language language)
{
    // Unknown options are told before other mistakes, and of several the first alone.
    const QStringList unknown = p.parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString name = unknown.constFirst();
        QString message = CliText(TextUnknownOption, language).arg(TypedOption(name));
        QStringList known;
        // The last name of an option is its long one, as CliParser lists h before help, so the
        // suggestion is made from long names.
        for (const QCommandLineOption& option : p.options())
            known << option.names().constLast();
        const QString meant = NearestName(name, known);
        if (!meant.isEmpty())
            message +=
                QStringLiteral(": ") + CliText(TextDidYouMean, language).arg(TypedOption(meant));
        return UsageError(message);
    }
    // The parser tells the rest only as a sentence of its own, naming the
    // option in single quotes.
    const QString error = p.parser.errorText();
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    // Without a quoted part in the message both option and name are empty; the loop below then
    // matches nothing, and the parser's text is passed on.
    const QString option = quoted.match(error).captured(1);
    QString name = option;
    // The known names have no dashes: "--port" has to become "port" to be found, while option
    // keeps its dashes for the message.
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    for (const QCommandLineOption& known : p.options()) {
        if (name.isEmpty() || !known.names().contains(name)) continue;
        // Matches the English wording of QCommandLineParser. Another wording falls through to the
        // last return and is shown as the parser put it.
        if (error.startsWith(QLatin1String("Missing value")))
            return UsageError(
                CliText(TextMissingArgument, language).arg(option, known.valueName()));
        if (error.startsWith(QLatin1String("Unexpected value")))
            return UsageError(CliText(TextTakesNoValue, language).arg(option));
    }
    return UsageError(error);
}

// The command named first ("nxr300 help COMMAND" names it second) and whether
// its help is asked for; positional keeps what follows the name.
Failure ReadCommand(const CliParser& p, QStringList& positional, CliInvocation& invocation,
                    QString& name, Language language)
{
    // Help can be asked for by option or by the word help, which counts only as the first
    // positional argument.
    bool helpAsked = p.parser.isSet(p.helpOption);
    if (!positional.isEmpty() && positional.constFirst() == QLatin1String("help")) {
        positional.removeFirst();
        helpAsked = true;
        // After help one name may follow: "help scan ports" is refused with "ports" as the extra
        // argument.
        if (positional.size() > 1)
            return UsageError(CliText(TextExtraArgument, language).arg(positional.at(1)));
    }
    name = positional.isEmpty() ? QString() : positional.takeFirst();
    // The command stays null without a name, which will do for help and version; the last branch
    // below refuses it for a run.
    invocation.command = name.isEmpty() ? nullptr : FindCommand(p.commands, name);
    // Comes before help is acted on, so an unknown name is an error even with --help.
    if (!name.isEmpty() && !invocation.command) {
        QString message = CliText(TextUnknownCommand, language).arg(name);
        const QString meant = NearestCommand(p.commands, name);
        if (!meant.isEmpty())
            message += QStringLiteral(": ") + CliText(TextDidYouMean, language).arg(meant);
        return UsageError(message);
    }
    // Help wins over version when both are given. Where neither is, the action keeps its starting
    // value, which ReadRequest compares with Run.
    if (helpAsked)
        invocation.action = CliInvocation::Action::Help;
    else if (p.parser.isSet(p.versionOption))
        invocation.action = CliInvocation::Action::Version;
    else if (!invocation.command)
        return UsageError(CliText(TextNoCommand, language));
    return std::nullopt;
}

// Whether an option of the parser is told as not here after the others:
// --no-save, then the options of the port, which most commands take, so that
// a command line with several options not here names the one it always
// named.
int RefusalRank(const QCommandLineOption& option)
{
    // ReadArgument reports the first refused option in the order of these ranks: 0 before 1 before
    // 2.
    const QString name = option.names().constFirst();
    if (name == QLatin1String("no-save")) return 1;
    for (const char* talking : {"port", "line", "rs485", "keep-rs485"}) {
        if (name == QLatin1String(talking)) return 2;
    }
    return 0;
}

// Options the command does not take (as its table entry says), and the
// command's own argument.
Failure ReadArgument(const CliParser& p, QStringList& positional, const CommandInfo& command,
                     const QString& name, QString& argument, Language language)
{
    QList<QCommandLineOption> options = p.options();
    // The sort is stable, so options of equal rank keep the order of options(). With --port,
    // --no-save and --count all refused, --count (rank 0) is the one named, ahead of --no-save (1)
    // and --port (2).
    std::stable_sort(options.begin(), options.end(),
                     [](const QCommandLineOption& a, const QCommandLineOption& b) {
                         return RefusalRank(a) < RefusalRank(b);
                     });
    for (const QCommandLineOption& option : std::as_const(options)) {
        const QString optionName = option.names().constLast();
        // --help and --version are the program's, after any command.
        if (optionName == p.helpOption.names().constLast() ||
            optionName == p.versionOption.names().constLast())
            continue;
        // The command is asked by the option's first name, so its table entry has to go by that
        // one.
        if (p.parser.isSet(option) && !command.takes(option.names().constFirst()))
            return UsageError(
                CliText(TextOptionNotHere, language).arg(option.names().constFirst(), name));
    }
    // A command with no argumentName takes none, so that whatever is left in positional is refused
    // below.
    if (command.argumentName) {
        if (positional.isEmpty())
            return UsageError(CliText(TextMissingArgument, language)
                                  .arg(name, QString::fromLatin1(command.argumentName)));
        argument = positional.takeFirst();
    }
    if (!positional.isEmpty())
        return UsageError(CliText(TextExtraArgument, language).arg(positional.first()));
    return std::nullopt;
}

// --port, --line and the scan's options.
Failure ReadPortOptions(const CliParser& p, Command command, CliRequest& request, Language language)
{
    const QCommandLineParser& parser = p.parser;
    // value() gives the last of a repeated --port, and that one is checked here. provision's whole
    // list is read by ReadPortList in ReadProvisionOptions.
    if (parser.isSet(p.portOption)) {
        request.port = ParsePort(parser.value(p.portOption));
        if (!request.port)
            return UsageError(CliText(TextBadPort, language).arg(parser.value(p.portOption)));
    }
    if (parser.isSet(p.lineOption)) {
        // The test below asks whether there is a setting at all: index 0 is a valid one.
        request.lineIndex = ParseLineSetting(parser.value(p.lineOption));
        if (!request.lineIndex)
            return UsageError(CliText(TextBadLineSetting, language)
                                  .arg(parser.value(p.lineOption), LineSettingList()));
    }
    request.allSpeeds = parser.isSet(p.allSpeedsOption);
    request.noSave = parser.isSet(p.noSaveOption);
    // scan --all-ports searches every port of the map; provision reads it
    // with its ports.
    if (command == Command::Scan) {
        request.allPorts = parser.isSet(p.allPortsOption);
        if (request.allPorts && request.port)
            return UsageError(CliText(TextOptionsClash, language)
                                  .arg(QStringLiteral("all-ports"), QStringLiteral("port")));
    }
    // provision leaves the reader at --line and may look for it at all twelve.
    if (request.allSpeeds && request.lineIndex && command != Command::Provision)
        return UsageError(CliText(TextOptionsClash, language)
                              .arg(QStringLiteral("all-speeds"), QStringLiteral("line")));
    request.probe = parser.isSet(p.probeOption);
    request.names = parser.isSet(p.namesOption);
    // The names are for a shell, as they are: nothing looked into, no JSON.
    for (const QCommandLineOption* option : {&p.probeOption, &p.jsonOption}) {
        if (request.names && parser.isSet(*option))
            return UsageError(CliText(TextOptionsClash, language)
                                  .arg(QStringLiteral("names"), option->names().constFirst()));
    }
    if (parser.isSet(p.rs485Option)) {
        bool ok = false;
        // It is ok, and not the returned value, that tells a bad word from a good one.
        request.rs485 = Rs485RequestOf(parser.value(p.rs485Option), &ok);
        if (!ok)
            return UsageError(CliText(TextBadRs485, language).arg(parser.value(p.rs485Option)));
    }
    request.keepRs485 = parser.isSet(p.keepRs485Option);
    // values() counts each --port given, so that two are refused as well as none: the mode is
    // stored for exactly one port.
    if (request.keepRs485 && (!request.rs485 || parser.values(p.portOption).size() != 1))
        return UsageError(CliText(TextKeepRs485NeedsPort, language));
    return std::nullopt;
}

// read-cards' options, and --json, which read-cards --format json means too.
Failure ReadCardOptions(const CliParser& p, CliInvocation& invocation, Language language)
{
    const QCommandLineParser& parser = p.parser;
    CliRequest& request = invocation.request;
    if (parser.isSet(p.countOption)) {
        bool ok = false;
        // toInt fails for text such as "3x" and for a number too large for int; 0 and less are
        // refused by the second test.
        request.count = parser.value(p.countOption).toInt(&ok);
        if (!ok || request.count < 1)
            return UsageError(CliText(TextBadCount, language).arg(parser.value(p.countOption)));
    }
    if (parser.isSet(p.timeoutOption)) {
        bool ok = false;
        request.timeoutSeconds = parser.value(p.timeoutOption).toDouble(&ok);
        if (!ok || !(request.timeoutSeconds > 0) || qIsInf(request.timeoutSeconds))
            return UsageError(CliText(TextBadTimeout, language).arg(parser.value(p.timeoutOption)));
    }
    invocation.json = parser.isSet(p.jsonOption);
    if (parser.isSet(p.formatOption)) {
        const QString format = parser.value(p.formatOption);
        if (format == QLatin1String("text"))
            request.format = CardFormat::Text;
        else if (format == QLatin1String("csv"))
            request.format = CardFormat::Csv;
        else if (format == QLatin1String("json"))
            request.format = CardFormat::Json;
        else
            return UsageError(CliText(TextBadFormat, language).arg(format));
        // --json beside --format json says the same thing twice and is let through; beside text or
        // csv it is a contradiction.
        if (invocation.json && request.format != CardFormat::Json)
            return UsageError(CliText(TextOptionsClash, language)
                                  .arg(QStringLiteral("json"), QStringLiteral("format")));
    }
    request.showTime = parser.isSet(p.timeOption);
    if (parser.isSet(p.lostAfterOption)) {
        bool ok = false;
        request.lostAfterPolls = parser.value(p.lostAfterOption).toInt(&ok);
        if (!ok || request.lostAfterPolls < 1)
            return UsageError(
                CliText(TextBadLostAfter, language).arg(parser.value(p.lostAfterOption)));
    }
    // Brings the two ways of asking for JSON together: after these two lines json is set exactly
    // when the format is Json.
    if (invocation.json) request.format = CardFormat::Json;
    if (request.format == CardFormat::Json) invocation.json = true;
    return std::nullopt;
}

// provision's options: the ports, the IDs, the plan, the mode and the log.
Failure ReadProvisionOptions(const CliParser& p, CliInvocation& invocation, Language language)
{
    // The command is not null here, since ReadRequest returns before this point for help and
    // version.
    if (invocation.command->command != Command::Provision) return std::nullopt;
    const QCommandLineParser& parser = p.parser;
    CliRequest& request = invocation.request;
    if (const Failure f = ReadPortList(p, &request.ports, language)) return *f;
    // ReadPortOptions reads this switch for scan alone; here it clashes with the whole list of
    // ports.
    request.allPorts = parser.isSet(p.allPortsOption);
    if (request.allPorts && !request.ports.isEmpty())
        return UsageError(CliText(TextOptionsClash, language)
                              .arg(QStringLiteral("all-ports"), QStringLiteral("port")));
    if (parser.isSet(p.idsOption)) {
        const std::optional<QList<reader::ReaderId>> ids = ParseIdRanges(parser.value(p.idsOption));
        if (!ids) return UsageError(CliText(TextBadIds, language).arg(parser.value(p.idsOption)));
        request.ids = *ids;
    }
    // An option not given has an empty value, which stands for no plan; logPath below works the
    // same way. IDs and a plan may be given together, but one of them has to be there.
    request.planPath = parser.value(p.planOption);
    if (request.ids.isEmpty() && request.planPath.isEmpty())
        return UsageError(CliText(TextNoIdsOrPlan, language));
    // Without --mode the target is left as it was, and no mode is checked.
    if (parser.isSet(p.modeOption)) {
        request.targetMode = ParseOutputMode(parser.value(p.modeOption));
        if (!request.targetMode)
            return UsageError(
                CliText(TextBadMode, language)
                    .arg(parser.value(p.modeOption), OutputModeNames().join(QStringLiteral(", "))));
    }
    request.logPath = parser.value(p.logOption);
    request.allowSocketLine = parser.isSet(p.allowSocketLineOption);
    return std::nullopt;
}

// provision's own options.
const char* const IdsHelp =
    "provision: the reader IDs to hand out, in this order: 1-40, or 1-10,20-29.";
// The constructor below passes these texts through QLatin1String, which takes one byte for one
// character, so they have to keep to Latin-1.
const char* const PlanHelp = "provision: a CSV file of serial,id[,line][,mode]: the ID (and "
                             "settings) each serial gets.";
const char* const ModeHelp =
    "provision: the output mode to leave each reader in, as set-mode takes it.";
const char* const LogHelp = "provision: the log to append to and resume from (default "
                            "provision-log.csv in the current folder).";
// The parser has one set of options for all commands, so one text has to serve each command that
// takes this one.
const char* const AllPortsHelp =
    "scan: searches every COM port of the port map, those beyond COM16 too; survey: reads "
    "every COM port of the port map; provision: every COM port of the port map, one worker "
    "each; one that cannot be used is named with the reason.";
const char* const AllowSocketLineHelp =
    "provision: lets --line (or a plan's line setting) change readers behind a socket:// port, "
    "whose server's own line you then change by hand; refused without it.";

#ifdef Q_OS_WIN
// Windows has no such mode: an RS485 adapter's driver switches its transceiver.
const char* const Rs485Help =
    "Linux's RS485 mode of a board UART. On Windows the adapter's own driver switches the "
    "transceiver: on and off are told as not carried out, and leave (the default) changes "
    "nothing.";
#else
const char* const Rs485Help =
    "The kernel's RS485 mode (a board UART whose transceiver's driver-enable is wired to RTS): "
    "on or off while the port is open, put back as found at closing; leave (the default, or the "
    "port's stored mode) does not touch it. Applies to --port, or to every port the command "
    "opens.";
#endif
const char* const KeepRs485Help =
    "Stores --rs485 for the --port once the command succeeded: the window and nxr300 open it so "
    "from then on (leave forgets it).";

} // namespace

// Sets up the options without reading an argument. An option with a value name takes a value, one
// without is a switch. Where there is a short name it comes first and the long one last: the code
// above takes the first name to ask the command and the last for suggestions. Help and version are
// plain options here, acted on in ReadCommand.
CliParser::CliParser(const CommandTable& table)
    : commands(table),
      description(QStringLiteral(
          "The VELTA NXR300 card reader's operations from the command line: the same frames, "
          "retries, pauses and outcomes as the window of nxr300-config.")),
      helpOption({QStringLiteral("h"), QStringLiteral("help")},
                 QStringLiteral("Prints the help (of the command, when one is given) and exits.")),
      versionOption({QStringLiteral("v"), QStringLiteral("version")},
                    QStringLiteral("Prints the version and exits.")),
      portOption(QStringLiteral("port"),
                 QStringLiteral("The port: COMn of this machine's port map, a device path, or a "
                                "serial server's rfc2217://host:port or socket://host:port "
                                "(provision: may be repeated, one worker each)."),
                 QStringLiteral("COMn|PATH|URL")),
      lineOption(
          QStringLiteral("line"),
          QStringLiteral("The line setting to open the port with: 19200,e,8,1 or its index 0-11 "
                         "(provision: the one to leave each reader at)."),
          QStringLiteral("SETTING")),
      jsonOption(
          QStringLiteral("json"),
          QStringLiteral("Results as one JSON object on one line of standard output (read-cards: "
                         "one line per card and a last one for the end; provision: one line "
                         "per event); see man nxr300.")),
      quietOption(
          QStringLiteral("quiet"),
          QStringLiteral("No progress and no hints on standard error; results and failures are "
                         "still written.")),
      traceOption(QStringLiteral("trace"),
                  QStringLiteral("Every opening and frame on standard error.")),
      allSpeedsOption(QStringLiteral("all-speeds"),
                      QStringLiteral("scan: tries all twelve line settings at each port; "
                                     "provision: waits for readers at all twelve.")),
      noSaveOption(QStringLiteral("no-save"),
                   QStringLiteral("scan: does not save where the reader was found; set-line, "
                                  "factory: does not save the reader's new line setting.")),
      countOption(QStringLiteral("count"),
                  QStringLiteral("read-cards: ends after N cards; provision: after N readers "
                                 "done or already done; enroll: after N new cards."),
                  QStringLiteral("N")),
      timeoutOption(QStringLiteral("timeout"),
                    QStringLiteral("read-cards: ends after so many seconds."),
                    QStringLiteral("SECONDS")),
      formatOption(QStringLiteral("format"),
                   QStringLiteral("read-cards: text (default), csv (decimal,hex,time) or json."),
                   QStringLiteral("text|csv|json")),
      timeOption(
          QStringLiteral("time"),
          QStringLiteral("read-cards: text lines start with the local time the card was read at.")),
      lostAfterOption(
          QStringLiteral("lost-after"),
          QStringLiteral("read-cards: the reader counts as lost after N unanswered polls in a row "
                         "(default %1, about a second).")
              .arg(DefaultLostAfterPolls),
          QStringLiteral("N")),
      probeOption(
          QStringLiteral("probe"),
          QStringLiteral("ports: opens each port that looks free and closes it again, to make "
                         "sure. Opening a port can reset a board that resets on DTR.")),
      namesOption(QStringLiteral("names"),
                  QStringLiteral("ports: only the COM names of the port map, one a line, for "
                                 "shell completion; nothing is opened or connected to.")),
      idsOption(QStringLiteral("ids"), QLatin1String(IdsHelp), QStringLiteral("RANGES")),
      planOption(QStringLiteral("plan"), QLatin1String(PlanHelp), QStringLiteral("FILE")),
      modeOption(QStringLiteral("mode"), QLatin1String(ModeHelp), QStringLiteral("MODE")),
      logOption(QStringLiteral("log"), QLatin1String(LogHelp), QStringLiteral("FILE")),
      allPortsOption(QStringLiteral("all-ports"), QLatin1String(AllPortsHelp)),
      allowSocketLineOption(QStringLiteral("allow-socket-line"), QLatin1String(AllowSocketLineHelp)),
      rs485Option(QStringLiteral("rs485"), QLatin1String(Rs485Help),
                  QStringLiteral("on|off|leave")),
      keepRs485Option(QStringLiteral("keep-rs485"), QLatin1String(KeepRs485Help))
{
    parser.setApplicationDescription(description);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The command."),
                                 QStringLiteral("COMMAND [ARGUMENT]"));
    // Registering from options() keeps the parser and the checks on one list: an option missing
    // there would be refused as unknown.
    parser.addOptions(options());
}

// The list the constructor registers, ParseFailure searches and ReadArgument checks against the
// command; a new option has to be added here or in building.all(). It is made anew at each call,
// so ReadArgument may sort its own copy.
QList<QCommandLineOption> CliParser::options() const
{
    return QList<QCommandLineOption>{helpOption,  versionOption,   portOption,    lineOption,  jsonOption,    quietOption,
            traceOption, allSpeedsOption, noSaveOption,  countOption, timeoutOption, formatOption,
            timeOption,  lostAfterOption, probeOption,   namesOption, idsOption,     planOption,
            modeOption,  logOption,       allPortsOption, allowSocketLineOption,
            rs485Option, keepRs485Option} +
           building.all();
}

// Has the parameters that ReadRequest passes to a command's readArgument, as do the two functions
// after it. The result goes into the invocation.
Failure ReadReaderIdArgument(const QString& argument, CliInvocation& invocation, Language language)
{
    invocation.readerId = ParseReaderId(argument);
    if (!invocation.readerId) return UsageError(CliText(TextBadId, language).arg(argument));
    return std::nullopt;
}

// Kept apart from request.lineIndex, which holds --line, so that neither overwrites the other.
Failure ReadLineArgument(const QString& argument, CliInvocation& invocation, Language language)
{
    invocation.lineIndex = ParseLineSetting(argument);
    if (!invocation.lineIndex)
        return UsageError(CliText(TextBadLineSetting, language).arg(argument, LineSettingList()));
    return std::nullopt;
}

// Reads the argument with the same ParseOutputMode as provision's --mode, but stores it in the
// invocation and not in request.targetMode.
Failure ReadModeArgument(const QString& argument, CliInvocation& invocation, Language language)
{
    invocation.mode = ParseOutputMode(argument);
    if (!invocation.mode)
        return UsageError(CliText(TextBadMode, language)
                              .arg(argument, OutputModeNames().join(QStringLiteral(", "))));
    return std::nullopt;
}

std::variant<CliInvocation, CliUsageError> ReadRequest(CliParser& p, const QStringList& arguments,
                                                       Language language)
{
    // The first element of arguments has to be the program's name, which QCommandLineParser skips.
    // parse() returns false on a mistake, where process() would end the program.
    if (!p.parser.parse(arguments)) return ParseFailure(p, language);
    QStringList positional = p.parser.positionalArguments();
    CliInvocation invocation;
    QString name;
    if (const Failure f = ReadCommand(p, positional, invocation, name, language)) return *f;
    // Help and version end here with nothing else checked: options that do not fit the command are
    // let pass, and the command may be null.
    if (invocation.action != CliInvocation::Action::Run) return invocation;

    QString argument;
    // A command is there by now, since ReadCommand fails when a run is asked for without one.
    const CommandInfo& command = *invocation.command;
    // Comes before the options' values are read, so that an option the command does not take is
    // told as such even when its value is bad too.
    if (const Failure f = ReadArgument(p, positional, command, name, argument, language)) return *f;
    if (const Failure f = ReadPortOptions(p, command.command, invocation.request, language))
        return *f;
    if (const Failure f = ReadCardOptions(p, invocation, language)) return *f;
    // The argument's text is looked into after the shared options, so that of two mistakes the
    // option's is told. A command without a readArgument has nothing converted here.
    if (command.readArgument) {
        if (const Failure f = command.readArgument(argument, invocation, language)) return *f;
    }
    if (const Failure f = ReadProvisionOptions(p, invocation, language)) return *f;
    if (const Failure f = ReadBuildingOptions(p, invocation, language)) return *f;
    // Plain switches that cannot fail, read once everything else was accepted.
    invocation.quiet = p.parser.isSet(p.quietOption);
    invocation.trace = p.parser.isSet(p.traceOption);
    return invocation;
}
