/*
 * Builds the values that pair a text with a number, the line setting and the reader's ID, from
 * either side. Each factory derives the second half from the first, which keeps the two in step.
 */
#include "ReaderValues.h"

#include "ModeText.h"

namespace reader
{

QString ReaderPort::name() const
{
    return isCom() ? QStringLiteral("COM%1").arg(commNo) : device;
}

QString LineSettingText(int index)
{
    if (index < 0 || index >= BaudRateCount) return QString();
    return QString::fromLatin1(BaudRateList[index]);
}

int LineSettingIndex(const QString& modeText)
{
    for (int index = 0; index < BaudRateCount; ++index) {
        // The text is compared character by character, so another spelling of the same settings
        // gives -1.
        if (modeText == QLatin1String(BaudRateList[index])) return index;
    }
    return -1;
}

LineSetting LineSetting::ofIndex(int index)
{
    LineSetting line;
    line.modeText = LineSettingText(index);
    // An empty text means the index was outside the list.
    line.listIndex = line.modeText.isEmpty() ? -1 : index;
    return line;
}

std::optional<LineSettings> LineSetting::settings() const
{
    return ParseModeText(modeText);
}

LineSetting LineSetting::ofText(const QString& text)
{
    LineSetting line;
    line.modeText = text;
    line.listIndex = LineSettingIndex(text);
    return line;
}

ReaderId ReaderId::ofValue(int value)
{
    ReaderId readerId;
    if (value < 0 || value > MaxReaderId) return readerId;
    readerId.id = value;
    // Pads with zeros on the left: 7 becomes "07".
    readerId.digits = QByteArray::number(value).rightJustified(ReaderIdDigits, '0');
    return readerId;
}

ReaderId ReaderId::ofText(const QByteArray& text)
{
    ReaderId readerId;
    readerId.digits = text;
    // The length is tested first, so "7" keeps its text but has no value.
    readerId.id = text.size() == ReaderIdDigits ? DecimalValue(text) : -1;
    return readerId;
}

} // namespace reader
