#include "ReaderValues.h"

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
        if (modeText == QLatin1String(BaudRateList[index])) return index;
    }
    return -1;
}

LineSetting LineSetting::ofIndex(int index)
{
    LineSetting line;
    line.modeText = LineSettingText(index);
    line.listIndex = line.modeText.isEmpty() ? -1 : index;
    return line;
}

LineSetting LineSetting::ofText(const QString& text)
{
    LineSetting line;
    line.modeText = text;
    line.listIndex = LineSettingIndex(text);
    return line;
}

} // namespace reader
