#include "CliHelp.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace
{

const QString ProgramName = QStringLiteral("nxr300");
constexpr int LineWidth = 79;
constexpr int OptionColumn = 26;
constexpr int CommandColumn = 21;
constexpr int Indent = 2;
// A name this many edits away from a command, or fewer, is taken as a typo of it.
constexpr int MostEditsForTypo = 2;

// A port given by name in the examples, as this system names one.
#ifdef Q_OS_WIN
#define NXR_HELP_EXAMPLE_PORT "COM23"
#else
#define NXR_HELP_EXAMPLE_PORT "/dev/ttyUSB1"
#endif

const CommandInfo Commands[] = {
    {"ports", Command::Ports, nullptr,
     "The COM ports of this machine with their state and, for a port that cannot be used, "
     "what to do about it (the same as nxr300-config --ports). Opens no port: it tells what "
     "the system shows without opening one. --probe opens each port that looks free, to "
     "make sure; opening a port can reset a board that resets on DTR.",
     "nxr300 ports\nnxr300 ports --json\nnxr300 ports --probe"},
    {"scan", Command::Scan, nullptr,
     "Finds the reader as the window's Scan Reader does: the stored port and line setting "
     "first, then COM1 to COM16 at the stored line setting (all twelve with --all-speeds), "
     "and reads it. Where a search found it is saved, unless --no-save. --port or --line "
     "narrow the search to that port or line setting; --all-ports widens it to every port of "
     "the port map, those beyond COM16 too.",
     "nxr300 scan\nnxr300 --port " NXR_HELP_EXAMPLE_PORT " scan --all-speeds --no-save\n"
     "nxr300 scan --all-ports"},
    {"info", Command::Info, nullptr,
     "Reads the reader at the stored (or given) port and line setting, without a search: "
     "serial number, ID, version and output mode.",
     "nxr300 info\nnxr300 --port COM3 --line 9600,n,8,1 info --json"},
    {"set-id", Command::SetId, "N", "Sets the reader ID, 1 to 99.", "nxr300 set-id 12"},
    {"set-line", Command::SetLine, "SETTING",
     "Sets the reader's line setting: one of 4800,n,8,1 4800,e,8,1 9600,n,8,1 9600,e,8,1 "
     "19200,n,8,1 19200,e,8,1 38400,n,8,1 38400,e,8,1 57600,n,8,1 57600,e,8,1 115200,n,8,1 "
     "115200,e,8,1, or its index 0-11. Once the reader has answered, the new line setting "
     "is saved for its COM port, as a scan that found it there would save it, so later "
     "commands reach it; --no-save leaves the settings file as it was.",
     "nxr300 set-line 9600,n,8,1 && nxr300 info"},
    {"set-mode", Command::SetMode, "MODE",
     "Sets the output mode: wiegand26, wiegand34, wiegand42, rs485-24, rs485-32, rs485-40, "
     "or the three digits of output mode (0 Wiegand, 1 RS485), Wiegand format (0 26, 1 34, "
     "2 42) and RS485 format (0 24, 1 32, 2 40). A name keeps the other mode's format at "
     "its factory value (Wiegand 26, RS485 32).",
     "nxr300 set-mode rs485-32\nnxr300 set-mode 102"},
    {"factory", Command::Factory, nullptr,
     "Puts the reader back to its factory settings: ID 01, Wiegand 26, 19200,e,8,1; "
     "19200,e,8,1 is then saved for its COM port as set-line saves a line setting, unless "
     "--no-save.",
     "nxr300 factory && nxr300 info"},
    {"read-cards", Command::ReadCards, nullptr,
     "Prints each card held to the reader as it is read, in decimal and hex (csv and json "
     "with the local time it was read at), until --count cards, the --timeout, Ctrl-C, or "
     "until the reader has missed --lost-after polls in a row.",
     "nxr300 read-cards --count 1 --timeout 30 --format csv\n"
     "nxr300 read-cards --json >> cards.jsonl    # every card until Ctrl-C"},
    {"provision", Command::Provision, nullptr,
     "Equips readers one after another, on one or more ports at once (--port, repeated, or "
     "--all-ports; the stored port when neither is given), one worker per port. Each worker "
     "waits for a reader (asking at the stored line setting and at --line, or at all twelve "
     "with --all-speeds), reads it, sets the output mode (--mode), its ID (from --ids in "
     "order, or the --plan row of its serial), then the line setting to leave it at (--line), "
     "asks again at that line setting to verify every field, writes a line to the log, rings "
     "the bell and says \"unplug it\", waits until the reader is gone and then for the next. "
     "A setting not given is left as found. The log (--log, default provision-log.csv in "
     "the current folder; the start says which log goes on) is CSV: "
     "time,port,serial,version,found_id,found_mode,found_line,set_id,set_mode,"
     "set_line,result,note; result is done, already-done, skipped, failed-at-STEP or "
     "lost-at-STEP (STEP: read, mode, id, line, verify). Each line is on disk before it is "
     "told. Run again with the same log, a run resumes: an ID the log gave a serial stays "
     "that serial's and goes to no other, a reader done with the same settings is "
     "already-done and not touched, and a reader lost before its verify is found at both "
     "line settings. Ends at Ctrl-C, after --count readers done or already done, or when "
     "every worker has ended (its IDs used up, its port gone, a reader swapped mid-way); "
     "then a summary, with the reason of each port that ended on its own. Through a "
     "socket:// port, whose server's own line cannot be changed from here, --line (or a "
     "plan's line setting) is refused unless --allow-socket-line is given; an rfc2217:// "
     "port carries it. Exit 0 when every reader met ended done or already-done or was "
     "skipped by the plan (a serial it does not name), 1 when one failed or was skipped for "
     "another reason, 3 when no port could be used, 130 after Ctrl-C; the line under the "
     "summary says why.",
     "nxr300 provision --ids 1-40 --mode wiegand26 --line 9600,n,8,1 --port COM1 --port COM2\n"
     "nxr300 provision --plan building-b.csv --line 9600,n,8,1 --all-ports --log b.csv"},
    {"survey", Command::Survey, nullptr,
     "Reads every reader of a site at once and changes nothing: it sends only the read "
     "commands A00B, A00V and A00A. The ports: --site FILE (CSV: place,port[,serial][,id]"
     "[,mode][,line], in the dialects of a provisioning plan), --port (repeated) or --all-ports. "
     "Each port is tried at the site file's line setting and at the stored one (--line "
     "instead), or with --all-speeds at all twelve; --jobs ports at once (default 32), each "
     "opened by one worker and closed after. What each reader should be comes from the site "
     "file and from --log provision-log.csv (the last record of each serial; repeated for "
     "more logs). Each reader's status: as expected; not as expected (which of ID, mode, "
     "line); swapped (another serial at this place); not answering; unknown reader (no log "
     "knows it); port unusable (with the reason). A table on standard output (--json: one "
     "line per reader and a summary), --csv FILE and --html FILE too. Exit 0 when every "
     "reader is as expected, 1 when any is not or does not answer, 3 when no port could be "
     "used.",
     "nxr300 survey --site building-b.csv --log provision-log.csv --html survey.html\n"
     "nxr300 survey --port COM1 --port rfc2217://192.0.2.10:4001 --json"},
    {"report", Command::Report, nullptr,
     "Turns one or more provisioning logs (--log, repeated) into the commissioning report: "
     "every reader's serial, ID, mode, line setting, time and outcome, the failures and the "
     "totals; a table on standard output, --html FILE and --csv FILE. Opens no port. Exit 0 "
     "when every reader ended done or already done, 1 when any did not.",
     "nxr300 report --log provision-log.csv --html handover.html --csv handover.csv"},
    {"enroll", Command::Enroll, nullptr,
     "Collects cards from one reader (the stored port, or --port) for an access-control "
     "system's import: each card once, in the order held, appended to --out (default "
     "cards.csv) and on disk before the next is read: number,time,hex,decimal,facility_26,"
     "card_26, the last two the common 26-bit view (facility code = bits 16-23, card "
     "number = bits 0-15). A card left on the reader is not counted again; one held again "
     "later is told as already enrolled, with its first number, unless --repeat. A high "
     "bell for a new card, a double one for a repeat. A second run with the same file goes "
     "on with its numbering and knows its cards. Ends with a summary at Ctrl-C or after "
     "--count new cards (exit 0); a "
     "reader that goes away is told as read-cards tells it (exit 1).",
     "nxr300 --port COM3 enroll --out lobby-cards.csv"},
};

// Which options each command takes, by their first name; the common ones
// first. ports looks at the whole machine, so no --port or --line.
QStringList OptionsOf(Command command)
{
    const QStringList talking{QStringLiteral("port"), QStringLiteral("line"),
                              QStringLiteral("rs485"), QStringLiteral("keep-rs485")};
    const QStringList output{QStringLiteral("json"), QStringLiteral("quiet"),
                             QStringLiteral("trace")};
    switch (command) {
    case Command::Ports:
        return {QStringLiteral("probe"), QStringLiteral("names"), QStringLiteral("json"),
                QStringLiteral("quiet")};
    case Command::Scan:
        return talking +
               QStringList{QStringLiteral("all-ports"), QStringLiteral("all-speeds"),
                           QStringLiteral("no-save")} +
               output;
    case Command::ReadCards:
        return talking +
               QStringList{QStringLiteral("count"), QStringLiteral("timeout"),
                           QStringLiteral("format"), QStringLiteral("time"),
                           QStringLiteral("lost-after")} +
               output;
    case Command::Provision:
        return talking +
               QStringList{QStringLiteral("all-ports"),  QStringLiteral("ids"),
                           QStringLiteral("plan"),       QStringLiteral("mode"),
                           QStringLiteral("all-speeds"), QStringLiteral("log"),
                           QStringLiteral("count"),      QStringLiteral("allow-socket-line")} +
               output;
    case Command::Survey:
        return QStringList{QStringLiteral("port"), QStringLiteral("all-ports"),
                           QStringLiteral("site"), QStringLiteral("line"),
                           QStringLiteral("all-speeds"), QStringLiteral("log"),
                           QStringLiteral("jobs"), QStringLiteral("csv"), QStringLiteral("html"),
                           QStringLiteral("rs485")} +
               output;
    case Command::Report:
        return {QStringLiteral("log"), QStringLiteral("csv"), QStringLiteral("html"),
                QStringLiteral("json"), QStringLiteral("quiet")};
    case Command::Enroll:
        return talking + QStringList{QStringLiteral("out"), QStringLiteral("repeat"),
                                     QStringLiteral("count"), QStringLiteral("lost-after")} +
               output;
    case Command::SetLine:
    case Command::Factory:
        return talking + QStringList{QStringLiteral("no-save")} + output;
    case Command::Info:
    case Command::SetId:
    case Command::SetMode:
        break;
    }
    return talking + output;
}

// Words filled into lines of at most LineWidth characters, each starting at
// column indent; the first line's start is already written.
QString Wrapped(const QString& text, int indent, int firstColumn)
{
    QString out;
    int column = firstColumn;
    const QString pad(indent, QLatin1Char(' '));
    if (column < indent) {
        out += QString(indent - column, QLatin1Char(' '));
        column = indent;
    }
    bool lineEmpty = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lineEmpty && column + 1 + word.size() > LineWidth) {
            out += QLatin1Char('\n') + pad;
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += int(word.size());
        lineEmpty = false;
    }
    return out + QLatin1Char('\n');
}

QString OptionLine(const QCommandLineOption& option)
{
    QStringList names;
    for (const QString& name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString head = QString(Indent, QLatin1Char(' ')) + names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty()) head += QLatin1Char(' ') + option.valueName();
    if (head.size() + 1 > OptionColumn)
        return head + QLatin1Char('\n') + Wrapped(option.description(), OptionColumn, 0);
    return head + Wrapped(option.description(), OptionColumn, int(head.size()));
}

QString UsageLine(const CommandInfo& command)
{
    QString usage =
        QStringLiteral("Usage: %1 [OPTION]... %2").arg(ProgramName, QLatin1String(command.name));
    if (command.argumentName) usage += QLatin1Char(' ') + QLatin1String(command.argumentName);
    return usage + QLatin1Char('\n');
}

const char* const ExitCodes =
    R"(Exit codes:
  0    done (read-cards: also when stopped with Ctrl-C)
  1    reader not found, or it did not answer; or standard output could not
       be written
  2    wrong usage: an unknown command, option or value
  3    port unusable: missing, no permission or held (the reason and advice
       on standard error)
)"
#ifdef Q_OS_WIN
    R"(  130  interrupted with Ctrl-C or Ctrl-Break; 129 when the console window was
       closed, 143 at log-off or shutdown
)";

const char* const Tail = R"(
Results go to standard output, progress, hints and failures to standard error.
COM numbers are Windows' own (the ports listed under
HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM). The settings are those of
nxr300-config: HKEY_CURRENT_USER\Software\VELTA\ReaderConfig. Messages follow
Windows' display language: simplified or traditional Chinese, English for
anything else, in the console's code page; JSON is always English.
)";
#else
    R"(  130  interrupted with Ctrl-C (SIGINT); 143 with SIGTERM, 129 with SIGHUP
)";

const char* const Tail = R"(
Results go to standard output, progress, hints and failures to standard error.
The settings are those of nxr300-config: $XDG_CONFIG_HOME/VELTA/ReaderConfig.json
(~/.config when XDG_CONFIG_HOME is not set). Messages follow the locale:
simplified Chinese for zh_CN, traditional for zh_TW and zh_HK, English for
anything else; JSON is always English. "man nxr300" tells it at length.
)";
#endif

int EditDistance(const QString& a, const QString& b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            const int change = diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1);
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, change});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

const CommandInfo* FindCommand(const QString& name)
{
    for (const CommandInfo& c : Commands) {
        if (name == QLatin1String(c.name)) return &c;
    }
    return nullptr;
}

QString NearestName(const QString& name, const QStringList& names)
{
    const QString typed = name.toLower();
    QString best;
    int bestDistance = MostEditsForTypo + 1;
    for (const QString& candidate : names) {
        // The start of exactly one name ("read"): that name.
        const int distance =
            candidate.startsWith(typed) && !typed.isEmpty() ? 0 : EditDistance(typed, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        } else if (distance == bestDistance) {
            best.clear(); // two as close: no guess
        }
    }
    return best;
}

QString NearestCommand(const QString& name)
{
    QStringList names;
    for (const CommandInfo& c : Commands)
        names << QLatin1String(c.name);
    return NearestName(name, names);
}

QString ProgramHelp(const QString& description, const QList<QCommandLineOption>& options)
{
    QString help = QStringLiteral("Usage: %1 [OPTION]... COMMAND [ARGUMENT]\n\n").arg(ProgramName);
    help += Wrapped(description, 0, 0);
    help += QStringLiteral("\nCommands:\n");
    for (const CommandInfo& c : Commands) {
        QString head = QString(Indent, QLatin1Char(' ')) + QLatin1String(c.name);
        if (c.argumentName) head += QLatin1Char(' ') + QLatin1String(c.argumentName);
        help += head + Wrapped(QString::fromUtf8(c.text), CommandColumn, int(head.size()));
    }
    help += QStringLiteral("\nOptions:\n");
    for (const QCommandLineOption& option : options)
        help += OptionLine(option);
    help += QStringLiteral("\n") + QString::fromUtf8(ExitCodes);
    help += QStringLiteral("\n\"%1 help COMMAND\" or \"%1 COMMAND --help\" tells more about "
                           "one command.\n")
                .arg(ProgramName);
    return help + QString::fromUtf8(Tail);
}

QString CommandHelp(const CommandInfo& command, const QList<QCommandLineOption>& options)
{
    QString help = UsageLine(command);
    help += QLatin1Char('\n') + Wrapped(QString::fromUtf8(command.text), 0, 0);
    help += QStringLiteral("\nOptions:\n");
    for (const QString& name : OptionsOf(command.command)) {
        for (const QCommandLineOption& option : options) {
            if (option.names().contains(name)) help += OptionLine(option);
        }
    }
    help += QStringLiteral("\nExample%1:\n")
                .arg(QString::fromUtf8(command.example).contains(QLatin1Char('\n'))
                         ? QStringLiteral("s")
                         : QString());
    for (const QString& line : QString::fromUtf8(command.example).split(QLatin1Char('\n')))
        help += QString(Indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
    help += QStringLiteral("\nExit codes and more: %1 --help, man %1\n").arg(ProgramName);
    return help;
}
