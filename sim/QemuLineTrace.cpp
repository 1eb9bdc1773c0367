#include "QemuLineTrace.h"

#include <QFile>
#include <QRegularExpression>

namespace
{

constexpr int ReaderDataBits = 8;
constexpr int ReaderStopBits = 1;
// More than one read's worth is simply read in several.
constexpr qint64 ReadChunk = 64 * 1024;

QString Part(int value)
{
    return value > 0 ? QString::number(value) : QStringLiteral("?");
}

} // namespace

QString QemuLineText(const QemuLine& line)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(Part(line.baud),
             line.parity != 0 ? QString(QChar::fromLatin1(line.parity)) : QStringLiteral("?"),
             Part(line.dataBits), Part(line.stopBits));
}

bool ApplyQemuTraceLine(const QByteArray& text, QemuLine* line)
{
    // The event's name is followed by a space; with -msg timestamp=on a
    // "pid@seconds:" prefix comes before it.
    static const QRegularExpression baudRe(
        QStringLiteral("(?:^|[\\s:])usb_serial_set_baud\\s.*\\bbaud rate (\\d+)\\s*$"));
    static const QRegularExpression dataRe(QStringLiteral(
        "(?:^|[\\s:])usb_serial_set_data\\s.*\\bparity ([A-Za-z]), data bits (\\d+), "
        "stop bits (\\d+)\\s*$"));
    const QString s = QString::fromLatin1(text);
    QRegularExpressionMatch match = baudRe.match(s);
    if (match.hasMatch()) {
        bool ok = false;
        const int baud = match.captured(1).toInt(&ok);
        if (!ok || baud <= 0) return false;
        line->baud = baud;
        return true;
    }
    match = dataRe.match(s);
    if (match.hasMatch()) {
        const char parity = match.captured(1).toLower().at(0).toLatin1();
        if (!QByteArray("neoms").contains(parity)) return false;
        bool okData = false, okStop = false;
        const int dataBits = match.captured(2).toInt(&okData);
        const int stopBits = match.captured(3).toInt(&okStop);
        if (!okData || !okStop || dataBits <= 0 || stopBits <= 0) return false;
        line->parity = parity;
        line->dataBits = dataBits;
        line->stopBits = stopBits;
        return true;
    }
    return false;
}

char ReceivableParity(const QemuLine& line)
{
    if (line.parity == 0 || line.dataBits != ReaderDataBits || line.stopBits != ReaderStopBits)
        return NotReceivable;
    return line.parity;
}

QemuLineTrace::QemuLineTrace(QString p, LogFunction log) : path(std::move(p)), logFn(std::move(log))
{
}

void QemuLineTrace::readNew()
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    // A new file under the same name (QEMU started again) is read from its start.
    if (file.size() < offset) {
        offset = 0;
        partial.clear();
    }
    if (!file.seek(offset)) return;
    const QemuLine before = line;
    for (;;) {
        const QByteArray chunk = file.read(ReadChunk);
        if (chunk.isEmpty()) break;
        offset += chunk.size();
        partial += chunk;
        qsizetype nl;
        while ((nl = partial.indexOf('\n')) >= 0) {
            ApplyQemuTraceLine(partial.left(nl), &line);
            partial.remove(0, nl + 1);
        }
    }
    if (logFn && line != before)
        logFn(QStringLiteral("QEMU trace: the guest set the line to %1").arg(QemuLineText(line)));
}

QemuLine QemuLineTrace::current()
{
    std::lock_guard lock(m);
    readNew();
    return line;
}

char QemuLineTrace::parity()
{
    return ReceivableParity(current());
}
