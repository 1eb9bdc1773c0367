#include "CliBuildingFiles.h"

#include <QFileInfo>

OutputFile::OutputFile(const QString& path) : filePath(path) {}

bool OutputFile::open(QString* error)
{
    if (!wanted()) return true;
    // A folder of that name would take the file's place only at the end.
    if (QFileInfo(filePath).isDir()) {
        *error = filePath + QStringLiteral(": is a folder");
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
    if (!file) return true;
    if (file->write(bytes) != bytes.size() || !file->commit()) {
        *error = filePath + QStringLiteral(": ") + file->errorString();
        return false;
    }
    return true;
}

bool OpenOutputFiles(std::initializer_list<OutputFile*> files, CliOutput& out)
{
    for (OutputFile* f : files) {
        QString error;
        if (!f->open(&error)) {
            out.error(error);
            return false;
        }
    }
    return true;
}
