/*
 * Turns values into CSV fields and cuts CSV text back into records and fields. A reader first
 * finds a record's end with RecordEnd, then hands the bytes before it to Split. The two must agree
 * on which quotes open a field, which is why Split refuses a stray one.
 */
#include "ProvisionCsv.h"

namespace provision_csv
{

namespace
{

constexpr char Quote = '"';
constexpr char Separator = ',';
constexpr char LineEnd = '\n';

bool IsBlank(char c)
{
    // A CR counts, so that trimming also drops the one a CRLF line end leaves behind.
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

QByteArray Field(const QByteArray& value)
{
    const bool quoted = value.contains(Separator) || value.contains(Quote) ||
                        value.contains('\r') || value.contains(LineEnd);
    if (!quoted) return value;
    QByteArray doubled = value;
    // The value a"b comes out as "a""b".
    doubled.replace("\"", "\"\"");
    return Quote + doubled + Quote;
}

bool Split(const QByteArray& record, Blanks blanks, QList<QByteArray>* fields, QString* why)
{
    fields->clear();
    const bool trim = blanks == Blanks::Trimmed;
    qsizetype i = 0;
    const qsizetype n = record.size();
    for (;;) {
        while (trim && i < n && IsBlank(record[i]))
            ++i;
        QByteArray field;
        if (i < n && record[i] == Quote) {
            for (++i;; ++i) {
                if (i >= n) {
                    *why = QStringLiteral("a quote is not closed");
                    return false;
                }
                // Inside quotes commas and line ends are plain bytes; two quotes in a row give
                // one, and a single quote closes the field.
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
            while (trim && i < n && IsBlank(record[i]))
                ++i;
            if (i < n && record[i] != Separator) {
                *why = QStringLiteral("text after a closing quote");
                return false;
            }
        } else {
            const qsizetype end = record.indexOf(Separator, i);
            field = record.mid(i, end < 0 ? n - i : end - i);
            // A quote only ever opens a field: one inside would be read as
            // opening a quoted line end when the records are split.
            if (field.contains(Quote)) {
                *why = QStringLiteral("a quote inside a field that is not quoted");
                return false;
            }
            if (trim) field = field.trimmed();
            i = end < 0 ? n : end;
        }
        fields->append(field);
        // Checked before stepping over a separator, so "a," gives two fields, the second empty,
        // and an empty record gives one empty field.
        if (i >= n) return true;
        ++i; // the separator
    }
}

// Expects from at the start of a record, outside quotes. A doubled quote flips the state twice and
// so leaves it unchanged.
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

} // namespace provision_csv
