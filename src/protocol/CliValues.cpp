#include "CliValues.h"

#include "CommandSet.h"
#include "ReaderValues.h"

#include <QRegularExpression>
#include <QSet>

namespace
{

constexpr int MinComNumber = 1;
constexpr int MaxComNumber = 255;
constexpr int ModeDigitCount = 3;
constexpr int FormatsPerMode = 3;
static_assert(WiegandFormatCount == FormatsPerMode && Rs485FormatCount == FormatsPerMode);

// The formats' names as the window's lists show them, in digit order.
const char* const WiegandTexts[FormatsPerMode] = {"Wiegand 26", "Wiegand 34", "Wiegand 42"};
const char* const Rs485Texts[FormatsPerMode] = {"RS485 24", "RS485 32", "RS485 40"};
const char* const WiegandNames[FormatsPerMode] = {"wiegand26", "wiegand34", "wiegand42"};
const char* const Rs485Names[FormatsPerMode] = {"rs485-24", "rs485-32", "rs485-40"};

bool InRange(int digit, int count)
{
    return digit >= 0 && digit < count;
}

std::optional<int> WholeNumber(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch()) return std::nullopt;
    return text.toInt();
}

} // namespace

std::optional<reader::ReaderPort> ParsePort(const QString& text)
{
    if (text.contains(QLatin1Char('/'))) return reader::ReaderPort::path(text);
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int n = m.captured(1).toInt();
    if (n < MinComNumber || n > MaxComNumber) return std::nullopt;
    return reader::ReaderPort::com(n);
}

std::optional<int> ParseLineSetting(const QString& text)
{
    QString compact = text.toLower();
    compact.remove(QLatin1Char(' '));
    if (const std::optional<int> index = WholeNumber(compact)) {
        if (InRange(*index, BaudRateCount)) return index;
        return std::nullopt;
    }
    const int index = reader::LineSettingIndex(compact);
    if (index < 0) return std::nullopt;
    return index;
}

std::optional<reader::ReaderId> ParseReaderId(const QString& text)
{
    const std::optional<int> id = WholeNumber(text);
    if (!id || text.size() > ReaderIdDigits) return std::nullopt;
    const reader::ReaderId readerId = reader::ReaderId::ofValue(*id);
    if (!readerId.settable()) return std::nullopt;
    return readerId;
}

std::optional<QList<reader::ReaderId>> ParseIdRanges(const QString& text)
{
    QList<reader::ReaderId> ids;
    QSet<int> seen;
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QStringList ends = item.split(QLatin1Char('-'));
        if (ends.size() > 2) return std::nullopt;
        const std::optional<reader::ReaderId> first = ParseReaderId(ends.constFirst());
        const std::optional<reader::ReaderId> last = ParseReaderId(ends.constLast());
        if (!first || !last || last->value() < first->value()) return std::nullopt;
        for (int id = first->value(); id <= last->value(); ++id) {
            if (seen.contains(id)) return std::nullopt;
            seen.insert(id);
            ids.append(reader::ReaderId::ofValue(id));
        }
    }
    return ids;
}

QString IdRangesText(const QList<reader::ReaderId>& ids)
{
    QStringList parts;
    for (qsizetype i = 0; i < ids.size();) {
        qsizetype j = i;
        while (j + 1 < ids.size() && ids.at(j + 1).value() == ids.at(j).value() + 1)
            ++j;
        const int first = ids.at(i).value();
        parts << (j == i ? QString::number(first)
                         : QStringLiteral("%1-%2").arg(first).arg(ids.at(j).value()));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

std::optional<reader::OutputMode> ParseOutputMode(const QString& text)
{
    const QString name = text.toLower();
    // The format of the mode not chosen keeps its factory value.
    for (int i = 0; i < FormatsPerMode; ++i) {
        if (name == QLatin1String(WiegandNames[i]))
            return reader::OutputMode{0, i, reader::FactoryMode.rs485};
        if (name == QLatin1String(Rs485Names[i]))
            return reader::OutputMode{1, reader::FactoryMode.wiegand, i};
    }
    if (text.size() != ModeDigitCount) return std::nullopt;
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
    }
    const reader::OutputMode mode{text[0].unicode() - '0', text[1].unicode() - '0',
                                  text[2].unicode() - '0'};
    if (!InRange(mode.mode, OutputModeCount) || !InRange(mode.wiegand, WiegandFormatCount) ||
        !InRange(mode.rs485, Rs485FormatCount))
        return std::nullopt;
    return mode;
}

QStringList OutputModeNames()
{
    QStringList names;
    for (const char* n : WiegandNames)
        names << QString::fromLatin1(n);
    for (const char* n : Rs485Names)
        names << QString::fromLatin1(n);
    return names;
}

QString WiegandFormatName(int digit)
{
    return InRange(digit, FormatsPerMode) ? QString::fromLatin1(WiegandNames[digit]) : QString();
}

QString Rs485FormatName(int digit)
{
    return InRange(digit, FormatsPerMode) ? QString::fromLatin1(Rs485Names[digit]) : QString();
}

QString OutputModeName(const reader::OutputMode& mode)
{
    if (mode.mode == 0) return WiegandFormatName(mode.wiegand);
    if (mode.mode == 1) return Rs485FormatName(mode.rs485);
    return QString();
}

QString OutputModeText(const reader::OutputMode& mode)
{
    if (mode.mode == 0 && InRange(mode.wiegand, FormatsPerMode))
        return QString::fromLatin1(WiegandTexts[mode.wiegand]);
    if (mode.mode == 1 && InRange(mode.rs485, FormatsPerMode))
        return QString::fromLatin1(Rs485Texts[mode.rs485]);
    return QStringLiteral("?");
}

QString ModeDigits(const reader::OutputMode& mode)
{
    QString digits;
    for (int d : {mode.mode, mode.wiegand, mode.rs485})
        digits += d >= 0 && d <= 9 ? QString::number(d) : QStringLiteral("?");
    return digits;
}
