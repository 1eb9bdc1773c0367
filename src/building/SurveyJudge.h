// What each reader should be, from the provisioning logs, and the verdict on
// what a port gave against it.
#pragma once

#include "ProvisionBook.h"
#include "Survey.h"

#include <QMap>
#include <QStringList>

#include <variant>

namespace survey
{

// The last record of each serial over one or more provisioning logs (the
// later by its time; of two alike, the later log's or line's).
struct LogBook {
    bool given = false; // any log was given
    QMap<QByteArray, ProvisionRecord> last;
    // Every record with an outcome, log after log, in the logs' order.
    QList<ProvisionRecord> all;
    QStringList paths;
};
// The logs read, or "file:line: why" for one that is no log, or for an ID
// that two logs give to two serials (as one log may not either).
std::variant<LogBook, QString> ReadLogBook(const QStringList& paths);
// What the log's record says the reader holds: what it was set to, and what
// it was found with where nothing was set.
Expectation ExpectationOf(const ProvisionRecord& record);

// The entry's status, differences and expectation, from what its port gave,
// the site file's columns and the logs. Over a raw TCP port (socket://) the
// line is the server's, so it is not compared.
void Judge(SurveyEntry& entry, const LogBook& logs);

} // namespace survey
