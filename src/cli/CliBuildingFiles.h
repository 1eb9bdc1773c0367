// The files survey and report write (--csv, --html): opened before any port
// is, so that a path that cannot be written fails first; written whole at
// the end, in place of what was there only once all of it is on disk. A
// path that names no regular file (/dev/stdout, a pipe, a device) is
// written straight into it.
#pragma once

#include "CliCommands.h"
#include "CliOutput.h"
#include "SurveyJudge.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <memory>
#include <optional>

class OutputFile
{
  public:
    // Nothing to open for an empty path.
    explicit OutputFile(const QString& path);
    bool wanted() const { return !filePath.isEmpty(); }
    // False with why when it cannot be made.
    bool open(QString* error);
    // Writes bytes and puts the file in place; false with why.
    bool write(const QByteArray& bytes, QString* error);

  private:
    QString filePath;
    std::unique_ptr<QSaveFile> file;
    std::unique_ptr<QFile> special; // a device, pipe or socket, written where it is
};

// What survey and report read and write before any port is opened: the
// provisioning logs (--log) into logs, and the --csv and --html files
// opened; the exit code of what is wrong (told) otherwise.
std::optional<int> ReadLogsOpenFiles(const CliRequest& request, CliOutput& out,
                                     survey::LogBook* logs, OutputFile* csv, OutputFile* html);
// Both files written; a failure told, and then exit code 1 where it was 0.
int WriteOutputFiles(OutputFile& csv, const QByteArray& csvBytes, OutputFile& html,
                     const QByteArray& htmlBytes, CliOutput& out, int exitCode);
// The exit code a survey or report that came to exitCode ends with: 128 +
// the signal where a stop signal came and the code is 0 or 1, as main ends
// every command but the card runs. Asked after the files are written and
// before the summary, which tells it; the command hands it to main as told
// (CommandEnd::told), so that a later signal leaves it as the summary says.
int ExitCodeAfterStop(int exitCode);
