#include "CardBook.h"

#include "LogFile.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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
constexpr qint64 ReadChunk = 65536;

QString SystemError(const QString& path, const QString& what, int error)
{
    return QStringLiteral("%1: %2: %3")
        .arg(path, what, QString::fromLocal8Bit(std::strerror(error)));
}

bool WriteAll(int fd, const QByteArray& bytes, int* error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.constData() + done, unsigned(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? errno : EIO;
            return false;
        }
        done += n;
    }
    return true;
}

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
    const int f = OpenLogFile(path);
    if (f < 0) {
        *error = SystemError(path, QStringLiteral("cannot open"), errno);
        return false;
    }
    const auto fail = [&](const QString& why) {
        ::close(f);
        *error = why;
        return false;
    };
    struct stat st;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(path + QStringLiteral(": not a regular file"));
    if (!LockLogFile(f)) return fail(path + QStringLiteral(": in use by another run"));
    QByteArray text;
    for (;;) {
        QByteArray chunk(ReadChunk, Qt::Uninitialized);
        const qint64 n = ReadLogFileAt(f, chunk.data(), ReadChunk, text.size());
        if (n < 0) return fail(SystemError(path, QStringLiteral("cannot read"), errno));
        if (n == 0) break;
        text += chunk.left(n);
    }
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
    int e = 0;
    if (whole == 0) {
        // A new file, or a header cut short: the header, on disk with its name.
        if (TruncateLogFile(f, 0) != 0 || !WriteAll(f, CardFileHeader, &e) || SyncLogFile(f) != 0)
            return fail(SystemError(path, QStringLiteral("cannot write"), e ? e : errno));
        SyncFolder(path);
    } else if (whole < text.size()) {
        torn = text.mid(whole);
        if (TruncateLogFile(f, whole) != 0 || SyncLogFile(f) != 0)
            return fail(
                SystemError(path, QStringLiteral("cannot cut off its torn last line"), errno));
    }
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
    int e = 0;
    if (fd < 0 || !WriteAll(fd, CardLine(card), &e) || SyncLogFile(fd) != 0) {
        *error = SystemError(filePath, QStringLiteral("cannot write"), e ? e : errno);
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
