// The ports as a table for people: columns padded to the widest entry, CJK
// characters counted as two columns, as a terminal shows them.
#include "NetPortTexts.h"
#include "PortTexts.h"

#include "MessageTable.h"

#include <algorithm>

namespace
{

// Characters that take two columns on a terminal: the CJK ranges.
int DisplayWidth(const QString& text)
{
    // Text outside the wide ranges counts one column per UTF-16 unit. "COM1" measures 4, and so do
    // the two ideographs U+4E2D U+53E3, since both lie between 0x2e80 and 0xa4cf. A character
    // beyond the basic plane arrives as two surrogates, neither in a wide range, and so adds 1 +
    // 1.
    int width = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115f) || (u >= 0x2e80 && u <= 0xa4cf) ||
                          (u >= 0xac00 && u <= 0xd7a3) || (u >= 0xf900 && u <= 0xfaff) ||
                          (u >= 0xfe30 && u <= 0xfe4f) || (u >= 0xff00 && u <= 0xff60) ||
                          (u >= 0xffe0 && u <= 0xffe6);
        width += wide ? 2 : 1;
    }
    return width;
}

// The columns between two of the table, and where the advice is.
constexpr int ColumnGap = 2;
// Both the index of the advice cell and the number of padded columns before it, so the advice has
// to stay the last cell of a line.
constexpr int AdviceColumn = 4;

QString Padded(const QString& text, int width)
{
    // The clamp keeps the fill count from going negative: a text wider than width comes back uncut
    // and unpadded.
    return text + QString(std::max(0, width - DisplayWidth(text)), QLatin1Char(' '));
}

} // namespace

QString PortsTable(const PortsReport& report, Language language, int columns)
{
    // All cells are gathered before anything is printed, because a column's width is known only
    // once its widest entry is.
    QList<QStringList> lines;
    lines << QStringList{MessageRow(RowPortsCom, language), MessageRow(RowPortsDevice, language),
                         MessageRow(RowPortsWhat, language), MessageRow(RowPortsState, language),
                         MessageRow(RowPortsAdvice, language)};
    for (const PortDiagnosis& d : report.ports) {
        const QString what = d.port.state == ComState::Network ? NetworkWhatText(d, language)
                                                               : WhatText(d.info, language);
        // Each line needs all five cells, empty advice included: the code below reads them with
        // at(), which requires a valid index.
        lines << QStringList{ComName(d), DeviceColumn(d),
                             what.isEmpty() ? QStringLiteral("-") : what, StateText(d, language),
                             AdviceText(d, language)};
    }
    for (const LeftOutPort& port : report.leftOut) {
        const QString what = WhatText(DescribeDevice(port.device), language);
        lines << QStringList{QStringLiteral("-"), port.device,
                             what.isEmpty() ? QStringLiteral("-") : what,
                             LeftOutText(port, language), LeftOutAdvice(port, language)};
    }
    for (const AdapterDiagnosis& d : report.adapters)
        lines << QStringList{QStringLiteral("-"), AdapterPlace(d.adapter),
                             AdapterWhat(d.adapter, language), AdapterStateText(d, language),
                             AdapterAdvice(d, language)};
    // The advice gets no width of its own: nothing follows it, so padding it would only lengthen
    // the lines.
    QList<int> widths(AdviceColumn, 0);
    for (const QStringList& line : lines)
        for (int c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(line.at(c)));

#ifdef Q_OS_WIN
    QString out = MessageRow(RowPortsWindows, language)
                      .arg(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM")) +
                  QLatin1Char('\n');
#else
    QString out =
        MessageRow(report.fromPortsFolder ? RowPortsFromFolder : RowPortsAutomatic, language)
            .arg(report.portsFolder) +
        QLatin1Char('\n');
#endif
    // Trailing blanks are cut, so a row without advice ends at its state. The width test below
    // measures this same trimmed text, so padding alone cannot make a row count as too wide.
    const auto row = [&widths](const QStringList& line, bool withAdvice) {
        QString text;
        for (int c = 0; c < widths.size(); ++c)
            text += Padded(line.at(c), widths.at(c)) + QString(ColumnGap, QLatin1Char(' '));
        if (withAdvice) text += line.at(AdviceColumn);
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    };
    // One line that is too wide moves the advice of the whole table, which keeps the rows alike. A
    // line exactly as wide as the terminal still fits: with columns 80, a width of 80 stays and 81
    // switches. With columns 0 nothing is measured.
    const bool adviceBelow =
        columns > 0 && std::any_of(lines.cbegin(), lines.cend(), [&](const QStringList& line) {
            return DisplayWidth(row(line, true)) > columns;
        });
    // The advice under its row starts where the device column does.
    const QString adviceIndent(widths.at(0) + ColumnGap, QLatin1Char(' '));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList& line = lines.at(i);
        // The heading of a column that is no longer one goes.
        out += row(line, !adviceBelow) + QLatin1Char('\n');
        if (adviceBelow && i > 0 && !line.at(AdviceColumn).isEmpty())
            out += adviceIndent + line.at(AdviceColumn) + QLatin1Char('\n');
    }
    QStringList notes = PortsFolderNotes(report.folder, report.portsFolder, language);
    // Windows has no device groups, and the report no user: nothing to say.
    if (!report.user.isEmpty())
        notes << MessageRow(RowPortsUser, language)
                     .arg(report.user, report.userGroups.join(QStringLiteral(", ")));
    notes << MessageRow(report.probed ? RowPortsProbed : RowPortsUnopened, language);
    for (const QString& note : notes)
        out += note + QLatin1Char('\n');
    return out;
}

// Blocks until DiagnoseAllPorts is done. Only the text that json selects is filled, the other
// stays empty, and columns has no effect on the JSON.
PortsListing ListPorts(bool probe, bool json, Language language, int columns,
                       const NetworkCheckProgress& progress)
{
    const PortsReport report = DiagnoseAllPorts(probe, progress);
    PortsListing listing;
    listing.json = json;
    if (json)
        listing.jsonText = PortsJson(report);
    else
        listing.table = PortsTable(report, language, columns);
    return listing;
}
