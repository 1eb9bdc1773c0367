// A log read without opening it for appending: no lock taken, nothing
// written or cut off, so a log another run has open is read as it is.
#include "ProvisionBook.h"
#include "ProvisionLogText.h"

#include <QFile>

bool ReadLogFile(const QString& path, QList<ProvisionRecord>* records, QString* error)
{
    QFile file(path);
    LogContents log;
    const bool opened = file.open(QIODevice::ReadOnly);
    if (!opened) *error = path + QStringLiteral(": ") + file.errorString();
    if (!opened || !ReadRecords(file.readAll(), path, &log, error)) return false;
    *records = log.records;
    return true;
}
