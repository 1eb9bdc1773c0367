// The CSV files of the tool. Fields and records as RFC 4180 has them: fields
// separated by a separator (a comma unless told), a field quoted when it
// holds the separator, a quote or a line end, with its quotes doubled. And a
// table read from a file as spreadsheets of every region save one: every CSV
// the tool reads from a user goes through ReadTable.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace csv
{

constexpr char Comma = ',';
constexpr char Semicolon = ';';
constexpr char Tab = '\t';

// The field as CSV: quoted where it has to be.
QByteArray Field(const QByteArray& value, char separator = Comma);

enum class Blanks {
    Kept,    // the log: every byte belongs to its field
    Trimmed, // a file written by hand: blanks around a field (and its quotes) dropped
};
// The fields of one record (without its line end); false, with why, for a
// quote that is not closed or text after a closing quote.
bool Split(const QByteArray& record, Blanks blanks, QList<QByteArray>* fields, QString* why,
           char separator = Comma);

// Where the record starting at from ends: the position of the line end that
// is outside quotes, or -1 when there is none (a torn record).
qsizetype RecordEnd(const QByteArray& text, qsizetype from);

// The file's text in UTF-8: a UTF-8 byte-order mark dropped, UTF-16 (little
// or big endian) decoded by its byte-order mark, anything else as it is
// (the fields that matter are ASCII). False, with why, for UTF-16 that does
// not decode or text with NUL bytes and no byte-order mark.
bool DecodeText(const QByteArray& bytes, QByteArray* utf8, QString* why);

// The separator of a file, read from its first record (the header): the one
// of comma, semicolon and tab that splits it into the most fields; a comma
// when none splits it into more than a comma does.
char SeparatorOf(const QByteArray& firstRecord);

struct Record {
    int line = 0; // where it starts in the file, from 1
    QList<QByteArray> fields;
};
struct Table {
    char separator = Comma;
    // Without the blank lines, the comment lines (starting with #) and the
    // rows of empty fields alone that spreadsheets save for empty lines.
    QList<Record> records;
};
// The records of a file's bytes, one a line, blanks around fields dropped.
// False, with why, and the line it is on (0: the whole file).
bool ReadTable(const QByteArray& bytes, Table* table, QString* why, int* whyLine);
// The file at path read as ReadTable reads bytes. False, with why ("path:
// reason", or without the path where whyLine, the line it is on, is not 0).
bool ReadTableFile(const QString& path, Table* table, QString* why, int* whyLine);

} // namespace csv
