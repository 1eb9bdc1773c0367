#include "Csv.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace csv
{

namespace
{

constexpr char Quote = '"';
constexpr char LineEnd = '\n';
constexpr char CommentStart = '#';

bool IsBlank(char c, char separator)
{
    return c != separator && (c == ' ' || c == '\t' || c == '\r');
}

QByteArray TrimmedBlanks(const QByteArray& field, char separator)
{
    qsizetype from = 0;
    qsizetype to = field.size();
    while (from < to && IsBlank(field[from], separator))
        ++from;
    while (to > from && IsBlank(field[to - 1], separator))
        --to;
    return field.mid(from, to - from);
}

bool AllEmpty(const QList<QByteArray>& fields)
{
    return std::all_of(fields.cbegin(), fields.cend(),
                       [](const QByteArray& field) { return field.isEmpty(); });
}

} // namespace

QByteArray Field(const QByteArray& value, char separator)
{
    const bool quoted = value.contains(separator) || value.contains(Quote) ||
                        value.contains('\r') || value.contains(LineEnd);
    if (!quoted) return value;
    QByteArray doubled = value;
    doubled.replace("\"", "\"\"");
    return Quote + doubled + Quote;
}

bool Split(const QByteArray& record, Blanks blanks, QList<QByteArray>* fields, QString* why,
           char separator)
{
    fields->clear();
    const bool trim = blanks == Blanks::Trimmed;
    qsizetype i = 0;
    const qsizetype n = record.size();
    for (;;) {
        while (trim && i < n && IsBlank(record[i], separator))
            ++i;
        QByteArray field;
        if (i < n && record[i] == Quote) {
            for (++i;; ++i) {
                if (i >= n) {
                    *why = QStringLiteral("a quote is not closed");
                    return false;
                }
                if (record[i] != Quote) {
                    field += record[i];
                } else if (i + 1 < n && record[i + 1] == Quote) {
                    field += Quote;
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            while (trim && i < n && IsBlank(record[i], separator))
                ++i;
            if (i < n && record[i] != separator) {
                *why = QStringLiteral("text after a closing quote");
                return false;
            }
        } else {
            const qsizetype end = record.indexOf(separator, i);
            field = record.mid(i, end < 0 ? n - i : end - i);
            // A quote only ever opens a field: one inside would be read as
            // opening a quoted line end when the records are split.
            if (field.contains(Quote)) {
                *why = QStringLiteral("a quote inside a field that is not quoted");
                return false;
            }
            if (trim) field = TrimmedBlanks(field, separator);
            i = end < 0 ? n : end;
        }
        fields->append(field);
        if (i >= n) return true;
        ++i; // the separator
    }
}

qsizetype RecordEnd(const QByteArray& text, qsizetype from)
{
    bool inQuotes = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == Quote)
            inQuotes = !inQuotes;
        else if (text[i] == LineEnd && !inQuotes)
            return i;
    }
    return -1;
}

bool DecodeText(const QByteArray& bytes, QByteArray* utf8, QString* why)
{
    // "CSV UTF-8" of spreadsheets starts with a byte-order mark; their
    // "Unicode text" is UTF-16 with one.
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(bytes);
    if (!encoding || *encoding == QStringConverter::Utf8) {
        *utf8 = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
        if (utf8->contains('\0')) {
            *why = QStringLiteral("the file holds NUL bytes (UTF-16 without a byte-order mark?): "
                                  "save it as CSV UTF-8");
            return false;
        }
        return true;
    }
    QStringDecoder decoder(*encoding);
    const QString text = decoder(bytes);
    // A stateful decoder keeps a character cut off at the end for more to come.
    const bool utf16 = *encoding == QStringConverter::Utf16LE ||
                       *encoding == QStringConverter::Utf16BE;
    if (decoder.hasError() || (utf16 && bytes.size() % 2 != 0)) {
        *why = QStringLiteral("the file starts as %1 but does not decode as it: save it as CSV "
                              "UTF-8")
                   .arg(QString::fromLatin1(QStringConverter::nameForEncoding(*encoding)));
        return false;
    }
    *utf8 = text.toUtf8();
    return true;
}

char SeparatorOf(const QByteArray& firstRecord)
{
    char best = Comma;
    qsizetype most = 0;
    // The comma first: another separator must split the header into more.
    for (const char separator : {Comma, Semicolon, Tab}) {
        QList<QByteArray> fields;
        QString why;
        // Blanks around the fields are dropped as the records' are: a CR
        // left at the end must not make a separator fail.
        if (!Split(firstRecord, Blanks::Trimmed, &fields, &why, separator)) continue;
        if (fields.size() > most) {
            most = fields.size();
            best = separator;
        }
    }
    return best;
}

bool ReadTable(const QByteArray& bytes, Table* table, QString* why, int* whyLine)
{
    table->records.clear();
    *whyLine = 0;
    QByteArray text;
    if (!DecodeText(bytes, &text, why)) return false;
    bool separatorKnown = false;
    // One record a line: a file a user made has no line end inside a field,
    // and a quote left open is told on its own line, not at the file's end.
    const QList<QByteArray> lines = text.split(LineEnd);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray record = lines.at(i);
        if (record.endsWith('\r')) record.chop(1);
        const QByteArray trimmed = record.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(CommentStart)) continue;
        if (!separatorKnown) {
            table->separator = SeparatorOf(record);
            separatorKnown = true;
        }
        Record r;
        r.line = int(i + 1);
        if (!Split(record, Blanks::Trimmed, &r.fields, why, table->separator)) {
            *whyLine = r.line;
            return false;
        }
        if (AllEmpty(r.fields)) continue;
        table->records.append(r);
    }
    return true;
}

bool ReadTableFile(const QString& path, Table* table, QString* why, int* whyLine)
{
    *whyLine = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *why = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    if (ReadTable(bytes, table, why, whyLine)) return true;
    if (*whyLine == 0) *why = QStringLiteral("%1: %2").arg(path, *why);
    return false;
}

} // namespace csv
