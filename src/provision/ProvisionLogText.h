// The log's text read into records, apart from the file it came from: the
// log itself (ProvisionLog::open) and the runs that only read it
// (ReadLogFile) read it alike.
#pragma once

#include "ProvisionBook.h"

struct LogContents {
    QList<ProvisionRecord> records;
    qsizetype whole = 0; // the bytes of whole lines
    bool headerTorn = false;
};

// The records of a log's text after its header, or "file:N: why".
bool ReadRecords(const QByteArray& text, const QString& path, LogContents* log, QString* error);
