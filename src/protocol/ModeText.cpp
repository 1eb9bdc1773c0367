/*
 * Turns a mode text into LineSettings from either of two spellings: items by position between
 * commas, or key=value pairs between spaces. ApplyModeText drops an optional COM prefix, picks the
 * form by the presence of '=', and lets a small parser per item check and store each value. All of
 * this works on a copy, which reaches the caller only once the whole text has been accepted.
 * ParseModeText takes the same path, starting from the default settings.
 */
#include "ModeText.h"

#include <QStringList>

namespace
{

bool ParseBaud(const QString& text, int& baud)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // An empty item fails here too, so "baud=" is an error and not an item left out.
    if (!ok || value <= 0) return false;
    // The abbreviations of the MODE command, which BuildCommDCB also takes.
    switch (value) {
    case 11:
        baud = 110;
        return true;
    case 15:
        baud = 150;
        return true;
    case 30:
        baud = 300;
        return true;
    case 60:
        baud = 600;
        return true;
    case 12:
        baud = 1200;
        return true;
    case 24:
        baud = 2400;
        return true;
    case 48:
        baud = 4800;
        return true;
    case 96:
        baud = 9600;
        return true;
    case 19:
        baud = 19200;
        return true;
    // Any other positive number passes unchanged; whether a port can run at that speed is not
    // checked here.
    default:
        baud = value;
        return true;
    }
}

bool ParseParity(const QString& text, char& parity)
{
    if (text.size() != 1) return false;
    // toLatin1() gives 0 for a character outside Latin-1, which the next test refuses.
    const char c = text.at(0).toLower().toLatin1();
    if (c != 'n' && c != 'e' && c != 'o' && c != 'm' && c != 's') return false;
    parity = c;
    return true;
}

bool ParseDataBits(const QString& text, int& dataBits)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 5 || value > 8) return false;
    dataBits = value;
    return true;
}

bool ParseStopBits(const QString& text, int& stopBits)
{
    if (text == QLatin1String("1"))
        stopBits = 10;
    else if (text == QLatin1String("1.5"))
        stopBits = 15;
    else if (text == QLatin1String("2"))
        stopBits = 20;
    else
        return false;
    return true;
}

bool ParseKeyed(const QString& text, LineSettings& line)
{
    const QStringList items = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const int eq = item.indexOf(QLatin1Char('='));
        // Catches both a missing '=' (-1) and an empty key (0). Since items are cut at spaces,
        // "baud = 9600" fails here on its first item, "baud".
        if (eq <= 0) return false;
        const QString key = item.left(eq).toLower();
        const QString value = item.mid(eq + 1);
        bool ok = false;
        if (key == QLatin1String("baud"))
            ok = ParseBaud(value, line.baud);
        else if (key == QLatin1String("parity"))
            ok = ParseParity(value, line.parity);
        else if (key == QLatin1String("data"))
            ok = ParseDataBits(value, line.dataBits);
        else if (key == QLatin1String("stop"))
            ok = ParseStopBits(value, line.stopBits);
        // ok is still false for an unknown key, so one such key refuses the whole text. A key
        // given twice takes its last value.
        if (!ok) return false;
    }
    return !items.isEmpty();
}

bool ParseCommas(const QString& text, LineSettings& line)
{
    // Empty items are kept: "9600,,8" fails at the parity, because only trailing items may be
    // missing. The split yields at least one item, so at(0) exists.
    const QStringList items = text.split(QLatin1Char(','));
    if (items.size() > 4) return false;
    if (!ParseBaud(items.at(0).trimmed(), line.baud)) return false;
    if (items.size() > 1 && !ParseParity(items.at(1).trimmed(), line.parity)) return false;
    if (items.size() > 2 && !ParseDataBits(items.at(2).trimmed(), line.dataBits)) return false;
    if (items.size() > 3 && !ParseStopBits(items.at(3).trimmed(), line.stopBits)) return false;
    return true;
}

} // namespace

bool ApplyModeText(const QString& modeText, LineSettings& line)
{
    QString text = modeText.trimmed();
    if (text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        const int colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0) return false;
        text = text.mid(colon + 1).trimmed();
    }
    if (text.isEmpty()) return false;

    // The stop bit check below sees the merged values: "stop=1.5" alone is refused when line holds
    // 8 data bits.
    LineSettings parsed = line;
    const bool ok =
        text.contains(QLatin1Char('=')) ? ParseKeyed(text, parsed) : ParseCommas(text, parsed);
    // 1.5 stop bits exist only with 5 data bits.
    if (!ok || (parsed.stopBits == 15 && parsed.dataBits != 5)) return false;
    line = parsed;
    return true;
}

std::optional<LineSettings> ParseModeText(const QString& modeText)
{
    LineSettings line;
    if (!ApplyModeText(modeText, line)) return std::nullopt;
    return line;
}
