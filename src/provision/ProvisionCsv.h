// The CSV of the provisioning log and plan (RFC 4180): fields separated by
// commas, a field quoted when it holds a comma, a quote or a line end, with
// its quotes doubled. Internal to the provisioning files.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace provision_csv
{

// The field as CSV: quoted where it has to be.
QByteArray Field(const QByteArray& value);

enum class Blanks {
    Kept,    // the log: every byte belongs to its field
    Trimmed, // a plan written by hand: blanks around a field (and its quotes) dropped
};
// The fields of one record (without its line end); false, with why, for a
// quote that is not closed or text after a closing quote.
bool Split(const QByteArray& record, Blanks blanks, QList<QByteArray>* fields, QString* why);

// Where the record starting at from ends: the position of the line end that
// is outside quotes, or -1 when there is none (a torn record).
qsizetype RecordEnd(const QByteArray& text, qsizetype from);

} // namespace provision_csv
