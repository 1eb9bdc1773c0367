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

} // namespace

CliOutput::CliOutput(bool json, bool quiet, Language language)
    : jsonMode(json), quietMode(quiet), wordsLanguage(language),
      progressOn(!quiet && ::isatty(StdErr) == 1)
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

QString CliOutput::clearProgressText() const
{
    if (progressShownLines <= 1) return ClearLine;
    // Up to the block's first line, then clear to the end of the screen.
    return QStringLiteral("\033[%1A\r\033[J").arg(progressShownLines - 1);
}

void CliOutput::progressLines(const QStringList& lines)
{
    if (!progressOn) return;
    const QString text = clearProgressText() + lines.join(QLatin1Char('\n'));
    progressShownLines = write(StdErr, ToLocaleCharset(text)) ? int(lines.size()) : 0;
}

void CliOutput::endProgress()
{
    if (progressShownLines == 0) return;
    const QString text = clearProgressText();
    progressShownLines = 0;
    write(StdErr, ToLocaleCharset(text));
}

void CliOutput::bell()
{
    if (progressOn) write(StdErr, QByteArrayLiteral("\a"));
}
