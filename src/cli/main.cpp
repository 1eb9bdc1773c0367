// nxr300: the reader operations of nxr300-config from the command line, for
// scripts and for machines without a desktop. No window system is needed.
#include "CliCommands.h"
#include "CliOutput.h"
#include "CliText.h"
#include "CliValues.h"
#include "CommandSet.h"
#include "ExitCodes.h"
#include "MessageTable.h"
#include "Settings.h"
#include "StopSignals.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <functional>
#include <unistd.h>

namespace
{

const QString ProgramName = QStringLiteral("nxr300");

const char* const HelpTail = R"(
Commands:
  ports                The COM ports of this machine with their state and,
                       for a port that cannot be used, what to do about it
                       (the same as nxr300-config --ports). Opens no port:
                       it tells what the system shows without opening one.
                       --probe opens each port that looks free, to make
                       sure; opening a port can reset a board that resets
                       on DTR.
  scan                 Finds the reader as the window's Scan Reader does: the
                       stored port and line setting first, then COM1 to COM16
                       at the stored line setting (all twelve with
                       --all-speeds), and reads it. Where a search found it is
                       saved, unless --no-save. --port or --line narrow the
                       search to that port or line setting.
  info                 Reads the reader at the stored (or given) port and line
                       setting, without a search.
  set-id N             Sets the reader ID, 1 to 99.
  set-line SETTING     Sets the reader's line setting: one of 4800,n,8,1
                       4800,e,8,1 9600,n,8,1 9600,e,8,1 19200,n,8,1
                       19200,e,8,1 38400,n,8,1 38400,e,8,1 57600,n,8,1
                       57600,e,8,1 115200,n,8,1 115200,e,8,1, or its index
                       0-11. The settings file keeps the line setting a scan
                       found: reach the reader with --line afterwards, or scan
                       again with --all-speeds.
  set-mode MODE        Sets the output mode: wiegand26, wiegand34, wiegand42,
                       rs485-24, rs485-32, rs485-40, or the three digits of
                       output mode (0 Wiegand, 1 RS485), Wiegand format
                       (0 26, 1 34, 2 42) and RS485 format (0 24, 1 32,
                       2 40). A name keeps the other mode's format at its
                       factory value (Wiegand 26, RS485 32).
  factory              Puts the reader back to its factory settings: ID 01,
                       Wiegand 26, 19200,e,8,1.
  read-cards           Prints each card held to the reader as it is read, in
                       decimal and hex, until --count cards, the --timeout,
                       a lost reader, or Ctrl-C.

Exit codes:
  0    done (read-cards: also when stopped with Ctrl-C)
  1    reader not found, or it did not answer
  2    wrong usage: an unknown command, option or value
  3    port unusable: missing, no permission or held (the reason and advice
       on standard error)
  130  interrupted with Ctrl-C (128 + the signal for SIGTERM and SIGHUP)

The settings are those of nxr300-config: $XDG_CONFIG_HOME/VELTA/ReaderConfig.json
(~/.config when XDG_CONFIG_HOME is not set). Messages follow the locale:
simplified Chinese for zh_CN, traditional for zh_TW and zh_HK, English for
anything else; JSON is always English.
)";

enum class Command { Ports, Scan, Info, SetId, SetLine, SetMode, Factory, ReadCards };

struct CommandSpec {
    const char* name;
    Command command;
    const char* argumentName; // nullptr: takes none
};
const CommandSpec Commands[] = {
    {"ports", Command::Ports, nullptr},        {"scan", Command::Scan, nullptr},
    {"info", Command::Info, nullptr},          {"set-id", Command::SetId, "N"},
    {"set-line", Command::SetLine, "SETTING"}, {"set-mode", Command::SetMode, "MODE"},
    {"factory", Command::Factory, nullptr},    {"read-cards", Command::ReadCards, nullptr},
};

void WriteAll(int fd, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) return;
        done += n;
    }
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(QStringLiteral(NXR_VERSION));

    FillMessageTable();
    LoadSettings();
    // The locale decides the language here; the window's stored choice is the window's.
    LanguageNo = LocaleLanguageNo();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The VELTA NXR300 card reader's operations from the command line: the "
                       "same frames, retries, pauses and outcomes as the window of "
                       "nxr300-config."));
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("ports, scan, info, set-id, set-line, set-mode, "
                                                "factory or read-cards (see below)."),
                                 QStringLiteral("command [argument]"));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Prints this help and exits."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Prints the version and exits."));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("The port: COMn of this machine's port map, or a device path."),
        QStringLiteral("COMn|PATH"));
    const QCommandLineOption lineOption(
        QStringLiteral("line"),
        QStringLiteral("The line setting to open the port with: 19200,e,8,1 or its index 0-11."),
        QStringLiteral("SETTING"));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QStringLiteral("One JSON document on standard output (read-cards: one per line)."));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet"), QStringLiteral("Nothing on standard output but JSON, no "
                                                "progress; failures still on standard error."));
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
        QStringLiteral("read-cards: text (default), csv (decimal,hex) or json."),
        QStringLiteral("text|csv|json"));
    const QCommandLineOption probeOption(
        QStringLiteral("probe"),
        QStringLiteral("ports: opens each port that looks free and closes it again, to make "
                       "sure. Opening a port can reset a board that resets on DTR."));
    parser.addOptions({helpOption, versionOption, portOption, lineOption, jsonOption, quietOption,
                       traceOption, allSpeedsOption, noSaveOption, countOption, timeoutOption,
                       formatOption, probeOption});

    if (!parser.parse(QCoreApplication::arguments())) return UsageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        WriteAll(STDOUT_FILENO, parser.helpText() + QString::fromUtf8(HelpTail));
        return ExitDone;
    }
    if (parser.isSet(versionOption)) {
        WriteAll(STDOUT_FILENO, ProgramName + QLatin1Char(' ') +
                                    QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return ExitDone;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return UsageError(CliText(TextNoCommand));
    const QString name = positional.takeFirst();
    const CommandSpec* spec = nullptr;
    for (const CommandSpec& c : Commands) {
        if (name == QLatin1String(c.name)) spec = &c;
    }
    if (!spec) return UsageError(CliText(TextUnknownCommand).arg(name));

    // The options that only one command takes.
    const std::pair<const QCommandLineOption*, Command> ownOptions[] = {
        {&allSpeedsOption, Command::Scan},   {&noSaveOption, Command::Scan},
        {&countOption, Command::ReadCards},  {&timeoutOption, Command::ReadCards},
        {&formatOption, Command::ReadCards}, {&probeOption, Command::Ports},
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

    switch (spec->command) {
    case Command::Ports:
        return RunPorts(out, parser.isSet(probeOption));
    case Command::Scan:
        return RunScan(request, out);
    case Command::Info:
        return RunInfo(request, out);
    case Command::SetId:
        return RunSetId(request, *readerId, out);
    case Command::SetLine:
        return RunSetLine(request, *lineIndex, out);
    case Command::SetMode:
        return RunSetMode(request, *mode, out);
    case Command::Factory:
        return RunFactory(request, out);
    case Command::ReadCards:
        return RunReadCards(request, out);
    }
    return ExitBadUsage;
}
