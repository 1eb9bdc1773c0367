#include "CliOutput.h"

#include "LocaleCharset.h"
#include "StopSignals.h"

#include <QJsonDocument>

#include <cerrno>
#include <unistd.h>

namespace
{

constexpr int StdOut = 1;
constexpr int StdErr = 2;
const QString ProgramPrefix = QStringLiteral("nxr300: ");
// Back to the start of the line and clear it.
const QString ClearLine = QStringLiteral("\r\033[K");

// Characters a terminal gives two columns: the East Asian wide and full-width
// ones, which is what the Chinese texts are made of.
int ColumnsOf(char32_t c)
{
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range Wide[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
    };
    for (const Range& r : Wide) {
        if (c >= r.first && c <= r.last) return 2;
    }
    return 1;
}

// The text cut to at most columns (none when columns is 0 or less), and the
// columns it takes.
QString FitToColumns(const QString& text, int columns, int* taken)
{
    QString fitted;
    int used = 0;
    for (const char32_t c : text.toUcs4()) {
        const int w = ColumnsOf(c);
        if (columns > 0 && used + w > columns) break;
        used += w;
        fitted += QString::fromUcs4(&c, 1);
    }
    *taken = used;
    return fitted;
}

// The rows a line of so many columns takes on a terminal so wide; a terminal
// made narrower wraps the lines drawn before at its new width.
int RowsOf(int lineColumns, int terminalColumns)
{
    if (terminalColumns <= 0 || lineColumns <= terminalColumns) return 1;
    return (lineColumns + terminalColumns - 1) / terminalColumns;
}

} // namespace

CliOutput::CliOutput(bool json, bool quiet, Language language)
    : jsonMode(json), quietMode(quiet), wordsLanguage(language),
      progressOn(!quiet && IsTerminal(StdErr))
{
}

bool CliOutput::write(int fd, const QByteArray& bytes)
{
    // Once standard output has failed, nothing more goes there: a line after a
    // lost one would read as if it were whole.
    if (fd == StdOut && stdoutGone) return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        const int error = n < 0 ? errno : EIO;
        if (error == EINTR && StopSignal() == 0) continue;
        if (fd == StdOut) {
            stdoutGone = true;
            // Interrupted by a stop signal: the rest of the text is given up,
            // so that a blocked output never keeps the program, and the port,
            // from ending. The signal, not the output, tells how it ended.
            if (error != EINTR) stdoutError = error;
        }
        return false;
    }
    return true;
}

void CliOutput::line(const QString& text)
{
    if (jsonMode) return;
    endProgress();
    write(StdOut, ToLocaleCharset(text + QLatin1Char('\n')));
}

void CliOutput::error(const QString& text)
{
    endProgress();
    write(StdErr, ToLocaleCharset(ProgramPrefix + text + QLatin1Char('\n')));
}

void CliOutput::note(const QString& text)
{
    if (quietMode) return;
    endProgress();
    write(StdErr, ToLocaleCharset(ProgramPrefix + text + QLatin1Char('\n')));
}

void CliOutput::raw(const QString& text)
{
    endProgress();
    write(StdOut, ToLocaleCharset(text));
}

void CliOutput::jsonLine(const QJsonObject& object)
{
    write(StdOut, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

bool CliOutput::data(const QString& text)
{
    endProgress();
    return write(StdOut, ToLocaleCharset(text + QLatin1Char('\n')));
}

void CliOutput::progress(const QString& text)
{
    progressLines({text});
}

QString CliOutput::clearProgressText(int columns) const
{
    int rows = 0;
    for (const int lineColumns : progressShownWidths)
        rows += RowsOf(lineColumns, columns);
    if (rows <= 1) return ClearLine;
    // Up to the block's first row, then clear to the end of the screen.
    return QStringLiteral("\033[%1A\r\033[J").arg(rows - 1);
}

void CliOutput::progressLines(const QStringList& lines)
{
    if (!progressOn) return;
    const int columns = StdErrColumns();
    QStringList fitted;
    QList<int> widths;
    for (const QString& line : lines) {
        int taken = 0;
        fitted << FitToColumns(line, columns - 1, &taken);
        widths << taken;
    }
    const QString text = clearProgressText(columns) + fitted.join(QLatin1Char('\n'));
    const bool shown = write(StdErr, ToLocaleCharset(text));
    progressShownLines = shown ? int(lines.size()) : 0;
    progressShownWidths = shown ? widths : QList<int>();
    progressColumns = columns;
}

void CliOutput::endProgress()
{
    if (progressShownLines == 0) return;
    const QString text = clearProgressText(StdErrColumns());
    progressShownLines = 0;
    progressShownWidths.clear();
    write(StdErr, ToLocaleCharset(text));
}

bool CliOutput::progressWidthChanged() const
{
    return progressShownLines > 0 && StdErrColumns() != progressColumns;
}

void CliOutput::bell()
{
    if (progressOn) write(StdErr, QByteArrayLiteral("\a"));
}
