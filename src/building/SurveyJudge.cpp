/*
 * Gathers provisioning logs into one book and judges what was read at each port against it and the
 * site file. ReadLogBook keeps the latest record of each serial; Judge looks up the serial that
 * answered, fills what the site file left open through ExpectationOf and FillFrom, and sets the
 * entry's status, differences and expected values. The book has to be complete before judging,
 * since Judge only reads it.
 */
#include "SurveyJudge.h"

#include "NetUrl.h"
#include "PortMap.h"

#include <QFile>

namespace survey
{

namespace
{

bool SameMode(const reader::OutputMode& a, const reader::OutputMode& b)
{
    return a.mode == b.mode && a.wiegand == b.wiegand && a.rs485 == b.rs485;
}

// Fields the site file leaves open, from the log.
void FillFrom(Expectation& into, const Expectation& from)
{
    if (into.id < 0) into.id = from.id;
    if (!into.hasMode()) into.mode = from.mode;
    if (into.lineIndex < 0) into.lineIndex = from.lineIndex;
}

bool RawTcp(const reader::ReaderPort& port)
{
    const QString device = port.isCom() ? ComDevicePath(port.commNo) : port.device;
    return ParseNetUrl(device).kind == NetUrl::Socket;
}

// A mode that was expected but not read counts as differing. With ID 5 expected and 7 seen, and
// the mode unread, the result is 1 | 2 = 3.
int DifferencesOf(const Expectation& expected, const Reading& seen, bool compareLine)
{
    int differences = 0;
    if (expected.id >= 0 && seen.id.value() != expected.id) differences |= IdDiffers;
    if (expected.hasMode() && (!seen.modeRead || !SameMode(seen.mode, expected.mode)))
        differences |= ModeDiffers;
    if (compareLine && expected.lineIndex >= 0 && seen.lineIndex != expected.lineIndex)
        differences |= LineDiffers;
    return differences;
}

} // namespace

Expectation ExpectationOf(const ProvisionRecord& record)
{
    Expectation e;
    e.serial = record.serial;
    // What was set wins over what was found, field by field: set.id -1 with found.id 7 expects 7.
    e.id = record.set.id >= 0 ? record.set.id : record.found.id;
    e.mode = record.set.hasMode() ? record.set.mode : record.found.mode;
    e.lineIndex = record.set.lineIndex >= 0 ? record.set.lineIndex : record.found.lineIndex;
    return e;
}

std::variant<LogBook, QString> ReadLogBook(const QStringList& paths)
{
    LogBook book;
    book.given = !paths.isEmpty();
    book.paths = paths;
    // Which serial each ID went to, and where it says so.
    QMap<int, QPair<QByteArray, QString>> serialOfId;
    for (const QString& path : paths) {
        QList<ProvisionRecord> records;
        QString error;
        if (!ReadLogFile(path, &records, &error)) return error;
        for (const ProvisionRecord& r : std::as_const(records)) {
            if (r.writtenAhead()) continue;
            book.all << r;
            if (r.set.id >= 0) {
                const auto first = serialOfId.constFind(r.set.id);
                // The same ID for the same serial again is no conflict, so a reader provisioned
                // twice passes; serialOfId keeps the first log that gave the ID, for the message.
                if (first != serialOfId.constEnd() && first->first != r.serial)
                    return QStringLiteral("%1: ID %2 is given to serial \"%3\" here and to "
                                          "serial \"%4\" in %5: an ID belongs to one reader")
                        .arg(path, reader::ReaderId::ofValue(r.set.id).shown(),
                             QString::fromLatin1(r.serial), QString::fromLatin1(first->first),
                             first->second);
                if (first == serialOfId.constEnd()) serialOfId.insert(r.set.id, {r.serial, path});
            }
            const auto known = book.last.constFind(r.serial);
            // Not being earlier is enough to replace, so of two records with equal times the one
            // read later wins.
            if (known == book.last.constEnd() || !(r.time < known->time))
                book.last.insert(r.serial, r);
        }
    }
    return book;
}

void Judge(SurveyEntry& entry, const LogBook& logs)
{
    const Reading& seen = entry.seen;
    entry.expected = entry.target.site;
    entry.differences = 0;
    entry.expectedFromLog = false;
    // A stop counts only if no reader had answered; one that had is judged on what was read so
    // far.
    if (seen.stopped && !seen.answered) {
        entry.status = Status::NotRead;
        return;
    }
    if (!seen.opened || !seen.answered) {
        entry.status = seen.opened ? Status::NotAnswering : Status::PortUnusable;
        return;
    }
    // The serial is checked before the log is asked: what is known of another reader says nothing
    // of this place, so differences stays 0.
    if (!entry.expected.serial.isEmpty() && entry.expected.serial != seen.serial) {
        entry.status = Status::Swapped;
        return;
    }
    const auto logged = logs.last.constFind(seen.serial);
    if (logged != logs.last.constEnd()) {
        FillFrom(entry.expected, ExpectationOf(*logged));
        entry.expectedFromLog = true;
    }
    // A serial alone does not count here: with logs given, a reader that matches its site serial
    // but is in no log is Unknown. Without logs it goes on to AsExpected.
    const bool siteSaysMore = entry.target.site.id >= 0 || entry.target.site.hasMode() ||
                              entry.target.site.lineIndex >= 0;
    if (logs.given && !entry.expectedFromLog && !siteSaysMore) {
        entry.status = Status::Unknown;
        return;
    }
    if (entry.expected.isEmpty()) {
        entry.status = Status::Answered;
        return;
    }
    entry.differences = DifferencesOf(entry.expected, seen, !RawTcp(entry.target.port));
    entry.status = entry.differences ? Status::Differs : Status::AsExpected;
}

} // namespace survey
