/*
 * Reads a site file into the list of ports to survey, stopping at the first line it cannot accept.
 * ReadSiteFile has the CSV reader split the file, passes over a header, lets ReadSiteRow check and
 * store the fields, and then holds the row's device against those of earlier rows. A refusal is
 * returned as text in place of the list. PortNamedTwice makes the same device check for a list of
 * targets already built.
 */
#include "SiteFile.h"

#include "BuildingText.h"
#include "CliValues.h"
#include "CommandSet.h"
#include "Csv.h"
#include "PortMap.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace survey
{

namespace
{

// Positions count from 0 in the order of the line's fields, so SiteFieldCount is 6 and also the
// first index that is too many. A new column goes before it.
enum SiteColumn {
    PlaceField,
    PortField,
    SerialField,
    IdField,
    ModeField,
    LineField,
    SiteFieldCount
};

constexpr int SerialLength = 8;

QString Quoted(const QByteArray& text)
{
    return QLatin1Char('"') + QString::fromUtf8(text) + QLatin1Char('"');
}

// What names a device once, whichever name it is given by.
QString DeviceKey(const reader::ReaderPort& port)
{
    // COM numbers become paths first, so that COM3 and the device path it links to resolve to one
    // canonical path and give equal keys.
    const QString device = port.isCom() ? ComDevicePath(port.commNo) : port.device;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    // The canonical path is empty when no such file exists, as with a URL or an absent device; the
    // text as given is the key then, or the port's name if there is none.
    if (!canonical.isEmpty()) return canonical;
    return device.isEmpty() ? port.name() : device;
}

bool ValidSerial(const QByteArray& serial)
{
    return serial.size() == SerialLength &&
           std::all_of(serial.cbegin(), serial.cend(), [](char c) { return c > ' ' && c <= '~'; });
}

// A line may stop early: a missing column reads as empty, which the optional fields take as not
// given.
QString Field(const QList<QByteArray>& fields, int column)
{
    return fields.size() > column ? QString::fromUtf8(fields.at(column)) : QString();
}

// One line of the site into target, or why it is none.
bool ReadSiteRow(const QList<QByteArray>& fields, SurveyTarget* target, QString* why)
{
    // A spreadsheet pads every line to its widest one: empty fields past
    // the last column are nothing; one with something in it is refused.
    if (std::any_of(fields.cbegin() + std::min<qsizetype>(fields.size(), SiteFieldCount),
                    fields.cend(), [](const QByteArray& f) { return !f.trimmed().isEmpty(); })) {
        *why = QStringLiteral("too many fields");
        return false;
    }
    target->place = Field(fields, PlaceField);
    const std::optional<reader::ReaderPort> port = ParsePort(Field(fields, PortField));
    if (!port) {
        *why = fields.size() > PortField
                   ? QStringLiteral("bad port %1").arg(Quoted(fields.at(PortField)))
                   : QStringLiteral("no port");
        return false;
    }
    target->port = *port;
    if (const QString serial = Field(fields, SerialField); !serial.isEmpty()) {
        // toLatin1 can turn a character it does not know into '?', which would pass as printable.
        // Comparing with the UTF-8 bytes catches this, as a euro sign takes three bytes there.
        if (!ValidSerial(serial.toLatin1()) || serial.toLatin1() != serial.toUtf8()) {
            *why = QStringLiteral("bad serial %1 (8 printable ASCII characters)")
                       .arg(Quoted(fields.at(SerialField)));
            return false;
        }
        target->site.serial = serial.toLatin1();
    }
    if (const QString id = Field(fields, IdField); !id.isEmpty()) {
        const std::optional<reader::ReaderId> value = ParseReaderId(id);
        if (!value) {
            *why = QStringLiteral("bad ID %1 (1-99)").arg(Quoted(fields.at(IdField)));
            return false;
        }
        target->site.id = value->value();
    }
    if (const QString mode = Field(fields, ModeField); !mode.isEmpty()) {
        const std::optional<reader::OutputMode> value = ParseOutputMode(mode);
        if (!value) {
            *why = QStringLiteral("bad mode %1 (%2)")
                       .arg(Quoted(fields.at(ModeField)),
                            OutputModeNames().join(QStringLiteral(", ")));
            return false;
        }
        target->site.mode = *value;
    }
    if (const QString line = Field(fields, LineField); !line.isEmpty()) {
        const std::optional<int> value = ParseLineSetting(line);
        if (!value) {
            *why = QStringLiteral("bad line setting %1 (quoted, as \"9600,n,8,1\", or its index "
                                  "0-11)")
                       .arg(Quoted(fields.at(LineField)));
            return false;
        }
        target->site.lineIndex = *value;
    }
    return true;
}

// The whole first field has to match, in any case: "Name" is a header, "Name plate 3" is a
// reader's place.
bool IsHeader(const QList<QByteArray>& fields)
{
    const QString first = QString::fromUtf8(fields.value(PlaceField)).toLower();
    if (first == QLatin1String("place") || first == QLatin1String("name") ||
        first == QLatin1String("location"))
        return true;
    // The word of the survey's own table and report in each of its
    // languages, so that a table copied from them into a spreadsheet reads
    // back.
    for (const Language l :
         {Language::English, Language::SimplifiedChinese, Language::TraditionalChinese}) {
        if (first == BuildingText(BtPlace, l).toLower()) return true;
    }
    return false;
}

// What is said of a first line that is no reader's: it may be a header in
// other words.
QString FirstLineHint(qsizetype record)
{
    return record == 0 ? QStringLiteral("; a header line begins with place, name or location")
                       : QString();
}

} // namespace

QString SiteLineForms()
{
    return QStringLiteral("a line is place,port[,serial][,id][,mode][,line]: port COMn, a device "
                          "path, rfc2217://host:port or socket://host:port");
}

std::variant<QList<SurveyTarget>, QString> ReadSiteFile(const QString& path)
{
    // As the provisioning plan is read: as a spreadsheet of any region saves
    // it, UTF-8 or UTF-16, comma, semicolon or tab.
    csv::Table table;
    QString why;
    int whyLine = 0;
    // A whyLine still at 0 means trouble that belongs to no line; the reason is then returned
    // alone, without the line forms.
    if (!csv::ReadTableFile(path, &table, &why, &whyLine))
        return whyLine > 0 ? QStringLiteral("%1:%2: %3; %4")
                                 .arg(path)
                                 .arg(whyLine)
                                 .arg(why, SiteLineForms())
                           : why;
    QList<SurveyTarget> site;
    QMap<QString, int> lineOfDevice;
    for (qsizetype i = 0; i < table.records.size(); ++i) {
        const csv::Record& record = table.records.at(i);
        // Only the first record can be a header; a later line whose place is "name" is read as a
        // reader.
        if (i == 0 && IsHeader(record.fields)) continue;
        SurveyTarget target;
        target.siteLine = record.line;
        if (!ReadSiteRow(record.fields, &target, &why))
            return QStringLiteral("%1:%2: %3; %4%5")
                .arg(path)
                .arg(record.line)
                .arg(why, SiteLineForms(), FirstLineHint(i));
        const QString key = DeviceKey(target.port);
        if (lineOfDevice.contains(key))
            return QStringLiteral("%1:%2: port %3 given twice (first on line %4)")
                .arg(path)
                .arg(record.line)
                .arg(target.port.name())
                .arg(lineOfDevice.value(key));
        lineOfDevice.insert(key, record.line);
        site << target;
    }
    if (site.isEmpty()) return path + QStringLiteral(": the site file names no reader");
    return site;
}

QString PortNamedTwice(const QList<SurveyTarget>& targets)
{
    // Holds device keys, while the text returned is the name of the repeated port.
    QStringList seen;
    for (const SurveyTarget& t : targets) {
        const QString key = DeviceKey(t.port);
        if (seen.contains(key)) return t.port.name();
        seen << key;
    }
    return QString();
}

} // namespace survey
