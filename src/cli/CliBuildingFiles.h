// The files survey and report write (--csv, --html): opened before any port
// is, so that a path that cannot be written fails first; written whole at
// the end, in place of what was there only once all of it is on disk.
#pragma once

#include "CliOutput.h"

#include <QSaveFile>
#include <QString>

#include <memory>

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
};

// Opens each wanted file, telling the first that fails; false then.
bool OpenOutputFiles(std::initializer_list<OutputFile*> files, CliOutput& out);
