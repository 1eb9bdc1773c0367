#include "CliOutput.h"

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

CliOutput::CliOutput(bool json, bool quiet)
    : jsonMode(json), quietMode(quiet), progressOn(!quiet && ::isatty(StdErr) == 1)
{
}

bool CliOutput::write(int fd, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // Interrupted by a stop signal: the rest of the text is given up, so that
        // a blocked output never keeps the program, and the port, from ending.
        if (n < 0 && errno == EINTR && StopSignal() == 0) continue;
        if (n <= 0) {
            if (fd == StdOut) stdoutGone = true;
            return false;
        }
        done += n;
    }
    return true;
}

void CliOutput::line(const QString& text)
{
    if (jsonMode || quietMode) return;
    endProgress();
    write(StdOut, text + QLatin1Char('\n'));
}

void CliOutput::error(const QString& text)
{
    endProgress();
    write(StdErr, ProgramPrefix + text + QLatin1Char('\n'));
}

void CliOutput::note(const QString& text)
{
    if (quietMode) return;
    endProgress();
    write(StdErr, ProgramPrefix + text + QLatin1Char('\n'));
}

void CliOutput::raw(const QString& text)
{
    endProgress();
    write(StdOut, text);
}

void CliOutput::jsonLine(const QJsonObject& object)
{
    write(StdOut, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
                      QLatin1Char('\n'));
}

bool CliOutput::data(const QString& text)
{
    endProgress();
    return write(StdOut, text + QLatin1Char('\n'));
}

void CliOutput::progress(const QString& text)
{
    if (!progressOn) return;
    progressShown = write(StdErr, ClearLine + text);
}

void CliOutput::endProgress()
{
    if (!progressShown) return;
    progressShown = false;
    write(StdErr, ClearLine);
}
