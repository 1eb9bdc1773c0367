#include "CardBook.h"

#include "LogFile.h"

#include <QList>

#include <cerrno>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{

enum CardColumn { NumberField, TimeField, HexField, DecimalField, FieldCount = 6 };
constexpr int HexDigits = 8;
constexpr int HexBase = 16;

// One line of the file: its number and hex digits, or why it is none.
bool ReadCardLine(const QByteArray& line, int* number, QByteArray* hex, QString* why)
{
    const QList<QByteArray> fields = line.split(',');
    bool ok = false;
    if (fields.size() != FieldCount) {
        *why = QStringLiteral("not a line of the cards file (%1 fields)").arg(fields.size());
        return false;
    }
    *number = fields.at(NumberField).toInt(&ok);
    if (!ok || *number < 1) {
        *why = QStringLiteral("bad number \"%1\"").arg(QString::fromLatin1(fields.at(NumberField)));
        return false;
    }
    *hex = fields.at(HexField).toUpper();
    hex->toUInt(&ok, HexBase);
    if (!ok || hex->size() != HexDigits) {
        *why = QStringLiteral("bad card \"%1\"").arg(QString::fromLatin1(fields.at(HexField)));
        return false;
    }
    return true;
}

} // namespace

const QByteArray CardFileHeader =
    QByteArrayLiteral("number,time,hex,decimal,wiegand26_facility,wiegand26_card\n");

QByteArray CardLine(const EnrolledCard& card)
{
    return QByteArray::number(card.number) + ',' + card.time.toLatin1() + ',' + card.hex + ',' +
           QByteArray::number(card.value) + ',' + QByteArray::number(FacilityOf26(card.value)) +
           ',' + QByteArray::number(CardOf26(card.value)) + '\n';
}

CardBook::~CardBook()
{
    if (fd >= 0) ::close(fd);
}

bool CardBook::open(const QString& path, QString* error)
{
    filePath = path;
    QByteArray text;
    const int f = OpenLockedLogFile(path, QStringLiteral("another run"), &text, error);
    if (f < 0) return false;
    const auto fail = [&](const QString& why) {
        ::close(f);
        *error = why;
        return false;
    };
    qsizetype whole = 0;
    if (!text.isEmpty() && !text.startsWith(CardFileHeader)) {
        if (!(CardFileHeader.startsWith(text)))
            return fail(QStringLiteral("%1:1: not a cards file (its first line is not \"%2\")")
                            .arg(path, QString::fromLatin1(CardFileHeader.chopped(1))));
    } else if (!text.isEmpty()) {
        whole = CardFileHeader.size();
        int lineNumber = 2;
        for (qsizetype end = text.indexOf('\n', whole); end >= 0;
             whole = end + 1, end = text.indexOf('\n', whole), ++lineNumber) {
            int number = 0;
            QByteArray hex;
            QString why;
            if (!ReadCardLine(text.mid(whole, end - whole).trimmed(), &number, &hex, &why))
                return fail(QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(why));
            ++cards;
            lastNumber = std::max(lastNumber, number);
            if (!firstNumber.contains(hex)) firstNumber.insert(hex, number);
        }
    }
    // A new file, or a header cut short, gets the header; a torn last line is
    // told and cut off.
    if (whole > 0 && whole < text.size()) torn = text.mid(whole);
    QString why;
    if (!KeepWholeLines(f, path, CardFileHeader, whole, text.size(), &why)) return fail(why);
    fd = f;
    return true;
}

std::optional<int> CardBook::numberOf(const QByteArray& hex) const
{
    const auto it = firstNumber.constFind(hex);
    if (it == firstNumber.constEnd()) return std::nullopt;
    return *it;
}

bool CardBook::append(const EnrolledCard& card, QString* error)
{
    qsizetype written = 0;
    int e = 0;
    if (fd < 0 || !WriteLogFile(fd, CardLine(card), &written, &e) || SyncLogFile(fd) != 0) {
        *error = LogFileError(filePath, QStringLiteral("cannot write"), e ? e : errno);
        return false;
    }
    ++cards;
    lastNumber = std::max(lastNumber, card.number);
    if (!firstNumber.contains(card.hex)) firstNumber.insert(card.hex, card.number);
    return true;
}

EnrollSession::Decision EnrollSession::cardRead(const QByteArray& hex, const CardBook& book)
{
    const bool staying = previousHeld && hex == lastHex;
    currentHeld = true;
    lastHex = hex;
    if (staying) return {Kind::Staying, 0};
    const std::optional<int> first = book.numberOf(hex);
    if (!first) return {Kind::New, 0};
    return {repeats ? Kind::Repeat : Kind::Again, *first};
}
