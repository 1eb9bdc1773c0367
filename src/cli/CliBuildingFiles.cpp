#include "CliBuildingFiles.h"

#include "ExitCodes.h"
#include "StopSignals.h"

#include <QFileInfo>

OutputFile::OutputFile(const QString& path) : filePath(path) {}

bool OutputFile::open(QString* error)
{
    if (!wanted()) return true;
    const QFileInfo info(filePath);
    // A folder of that name would take the file's place only at the end.
    if (info.isDir()) {
        *error = filePath + QStringLiteral(": is a folder");
        return false;
    }
    // A file put in place by renaming would take the place of a pipe or a
    // device (and, for root, of the device node itself): one is written
    // where it is, so that --csv /dev/stdout and a pipe work.
    if (info.exists() && !info.isFile()) {
        special = std::make_unique<QFile>(filePath);
        if (special->open(QIODevice::WriteOnly)) return true;
        *error = filePath + QStringLiteral(": ") + special->errorString();
        special.reset();
        return false;
    }
    file = std::make_unique<QSaveFile>(filePath);
    if (!file->open(QIODevice::WriteOnly)) {
        *error = filePath + QStringLiteral(": ") + file->errorString();
        file.reset();
        return false;
    }
    return true;
}

bool OutputFile::write(const QByteArray& bytes, QString* error)
{
    if (special) {
        if (special->write(bytes) == bytes.size() && special->flush()) return true;
        *error = filePath + QStringLiteral(": ") + special->errorString();
        return false;
    }
    if (!file) return true;
    if (file->write(bytes) != bytes.size() || !file->commit()) {
        *error = filePath + QStringLiteral(": ") + file->errorString();
        return false;
    }
    return true;
}

std::optional<int> ReadLogsOpenFiles(const CliRequest& request, CliOutput& out,
                                     survey::LogBook* logs, OutputFile* csv, OutputFile* html)
{
    auto read = survey::ReadLogBook(request.logPaths);
    QString error;
    const QString* why = std::get_if<QString>(&read);
    if (why || !csv->open(&error) || !html->open(&error)) {
        out.error(why ? *why : error);
        return ExitBadUsage;
    }
    *logs = std::get<survey::LogBook>(read);
    return std::nullopt;
}

int WriteOutputFiles(OutputFile& csv, const QByteArray& csvBytes, OutputFile& html,
                     const QByteArray& htmlBytes, CliOutput& out, int exitCode)
{
    QString error;
    if (csv.write(csvBytes, &error) && html.write(htmlBytes, &error)) return exitCode;
    out.error(error);
    return exitCode == ExitDone ? ExitNoReader : exitCode;
}

int ExitCodeAfterStop(int exitCode)
{
    const bool stoppable = exitCode == ExitDone || exitCode == ExitNoReader;
    return StopSignal() != 0 && stoppable ? StopExitCode() : exitCode;
}
