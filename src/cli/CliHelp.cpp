/*
 * Builds the help texts from the command table and the parser's options, and matches typed names
 * against that table. ProgramHelp and CommandHelp return finished text and print nothing. Both lay
 * out their options with OptionLine, which leaves the filling of lines to Wrapped. FindCommand
 * accepts exact names only; NearestCommand serves for a name it does not find and picks a
 * candidate by EditDistance.
 */
#include "CliHelp.h"

#include "CliArguments.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace
{

const QString ProgramName = QStringLiteral("nxr300");
constexpr int LineWidth = 79;
// The column where an option's description starts, counted from 0: names and value may take 25
// characters and still leave one space.
constexpr int OptionColumn = 26;
constexpr int CommandColumn = 21;
constexpr int Indent = 2;
// A name this many edits away from a command, or fewer, is taken as a typo of it.
constexpr int MostEditsForTypo = 2;

// Words filled into lines of at most LineWidth characters, each starting at
// column indent; the first line's start is already written.
QString Wrapped(const QString& text, int indent, int firstColumn)
{
    QString out;
    int column = firstColumn;
    const QString pad(indent, QLatin1Char(' '));
    // Pads up to the indent. A start that already reaches it gets no space at all, so callers have
    // to keep it shorter or begin a new line.
    if (column < indent) {
        out += QString(indent - column, QLatin1Char(' '));
        column = indent;
    }
    bool lineEmpty = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word: at column 70 a word of 8 letters ends at 79 and
        // fits, one of 9 moves to the next line. An empty line is never broken, so a word longer
        // than the line stands there whole instead of leaving blank lines.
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

// The option's line of a help: its names, its value and the text (the
// option's own when text is empty).
QString OptionLine(const QCommandLineOption& option, const QString& text = QString())
{
    QStringList names;
    // One-letter names get one dash, longer ones two.
    for (const QString& name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString head = QString(Indent, QLatin1Char(' ')) + names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty()) head += QLatin1Char(' ') + option.valueName();
    const QString described = text.isEmpty() ? option.description() : text;
    // A head of 25 characters still leaves one space before column 26. From 26 on the description
    // moves to a line of its own, starting at column 0 so that Wrapped pads it in full.
    if (head.size() + 1 > OptionColumn)
        return head + QLatin1Char('\n') + Wrapped(described, OptionColumn, 0);
    return head + Wrapped(described, OptionColumn, int(head.size()));
}

QString UsageLine(const CommandInfo& command)
{
    QString usage =
        QStringLiteral("Usage: %1 [OPTION]... %2").arg(ProgramName, QLatin1String(command.name));
    if (command.argumentName) usage += QLatin1Char(' ') + QLatin1String(command.argumentName);
    return usage + QLatin1Char('\n');
}

// The literal goes on inside the #ifdef: each branch adds the line on interrupts and closes the
// statement, and each has to define its own Tail.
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

// Counts the insertions, deletions and changes of one letter that turn a into b, with a single row
// of the usual table. Two swapped letters cost two: "scna" is 2 away from "scan".
int EditDistance(const QString& a, const QString& b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    // From an empty start of a, the first j letters of b take j insertions.
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // diagonal holds the value up and to the left, which the row has already overwritten by
        // the time it is needed. So above is saved before each cell is written and becomes the
        // next diagonal.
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

// Compares with the name in the table only, so an option has to be asked for by the parser's first
// name, not by another of its names.
bool CommandInfo::takes(const QString& option) const
{
    for (const CommandOption& own : options) {
        if (option == QLatin1String(own.name)) return true;
    }
    return false;
}

// The match is exact, letter case included. The pointer leads into commands and is good only as
// long as that table stands unchanged.
const CommandInfo* FindCommand(const CommandTable& commands, const QString& name)
{
    for (const CommandInfo& c : commands) {
        if (name == QLatin1String(c.name)) return &c;
    }
    return nullptr;
}

QString NearestName(const QString& name, const QStringList& names)
{
    // Only the typed name is lowered, so capitals in a candidate count as edits.
    const QString typed = name.toLower();
    QString best;
    // One more than allowed, so a name three edits away never becomes the best.
    int bestDistance = MostEditsForTypo + 1;
    for (const QString& candidate : names) {
        // The start of exactly one name ("read"): that name.
        const int distance =
            candidate.startsWith(typed) && !typed.isEmpty() ? 0 : EditDistance(typed, candidate);
        // A closer name also wins after a tie: two names at distance 2 clear best, and a third at
        // distance 1 sets it again. A tie at 0, the start of two names, stays without a guess, as
        // nothing is closer.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        } else if (distance == bestDistance) {
            best.clear(); // two as close: no guess
        }
    }
    return best;
}

QString NearestCommand(const CommandTable& commands, const QString& name)
{
    QStringList names;
    for (const CommandInfo& c : commands)
        names << QLatin1String(c.name);
    return NearestName(name, names);
}

QString ProgramHelp(const CliParser& parser)
{
    QString help = QStringLiteral("Usage: %1 [OPTION]... COMMAND [ARGUMENT]\n\n").arg(ProgramName);
    help += Wrapped(parser.description, 0, 0);
    help += QStringLiteral("\nCommands:\n");
    for (const CommandInfo& c : parser.commands) {
        QString head = QString(Indent, QLatin1Char(' ')) + QLatin1String(c.name);
        if (c.argumentName) head += QLatin1Char(' ') + QLatin1String(c.argumentName);
        // Name and argument together should stay within 18 characters: with the indent of 2 that
        // makes 20, which leaves one space before column 21.
        help += head + Wrapped(QString::fromUtf8(c.summary), CommandColumn, int(head.size()));
    }
    help += QStringLiteral("\nOptions:\n");
    for (const QCommandLineOption& option : parser.options())
        help += OptionLine(option);
    help += QStringLiteral("\n") + QString::fromUtf8(ExitCodes);
    // One arg call fills both places marked %1.
    help += QStringLiteral("\n\"%1 help COMMAND\" or \"%1 COMMAND --help\" tells more about "
                           "one command.\n")
                .arg(ProgramName);
    return help + QString::fromUtf8(Tail);
}

QString CommandHelp(const CommandInfo& command, const CliParser& parser)
{
    QString help = UsageLine(command);
    help += QLatin1Char('\n') + Wrapped(QString::fromUtf8(command.text), 0, 0);
    help += QStringLiteral("\nOptions:\n");
    const QList<QCommandLineOption> options = parser.options();
    // The outer loop runs over the command's list, so its order is the one shown, not the
    // parser's.
    for (const CommandOption& own : command.options) {
        for (const QCommandLineOption& option : options) {
            // An entry whose name is not the first name of a parser option adds no line. A null
            // own.text becomes an empty QString, for which OptionLine takes the parser's
            // description.
            if (option.names().constFirst() == QLatin1String(own.name))
                help += OptionLine(option, QString::fromUtf8(own.text));
        }
    }
    help += QStringLiteral("\nExample%1:\n")
                .arg(QString::fromUtf8(command.example).contains(QLatin1Char('\n'))
                         ? QStringLiteral("s")
                         : QString());
    // Examples are indented line by line and not wrapped, so that a shell line stays in one piece.
    for (const QString& line : QString::fromUtf8(command.example).split(QLatin1Char('\n')))
        help += QString(Indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
    help += QStringLiteral("\nExit codes and more: %1 --help, man %1\n").arg(ProgramName);
    return help;
}
