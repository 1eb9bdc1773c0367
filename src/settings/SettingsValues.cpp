#include "SettingsValues.h"

#include "CommandSet.h"
#include "Settings.h"

namespace
{

constexpr int32_t DefaultScanCommNo = 0;
constexpr int32_t DefaultScanBaudRateNo = DefaultLineSetting;
const char* const DefaultScanBaudRate = BaudRateList[DefaultLineSetting];
constexpr Language DefaultLanguage = Language::English;

} // namespace

int32_t ScanCommNo = DefaultScanCommNo;
QString ScanBaudRate = QString::fromLatin1(DefaultScanBaudRate);
int32_t ScanBaudRateNo = DefaultScanBaudRateNo;
bool ScanBaudRateStored = false;
QString LanguageFlag = LanguageFlagOf(DefaultLanguage);
int32_t LanguageNo = LanguageNoOf(DefaultLanguage);
// On Windows the driver switches an RS485 transceiver, so no per-port mode is
// kept or stored there and this stays empty.
QMap<QString, QString> Rs485Ports;

QString StoredValueName(StoredValue value)
{
    switch (value) {
    case StoredValue::CommNo:
        return QStringLiteral("ScanCommNo");
    case StoredValue::BaudRateText:
        return QStringLiteral("ScanBaudRate");
    case StoredValue::BaudRateNo:
        return QStringLiteral("ScanBaudRateNo");
    case StoredValue::LanguageName:
        break;
    }
    return QStringLiteral("LanguageFlag");
}

void ResetSettingsValues()
{
    ScanCommNo = DefaultScanCommNo;
    ScanBaudRate = QString::fromLatin1(DefaultScanBaudRate);
    ScanBaudRateNo = DefaultScanBaudRateNo;
    ScanBaudRateStored = false;
    LanguageFlag = LanguageFlagOf(DefaultLanguage);
    LanguageNo = LanguageNoOf(DefaultLanguage);
    Rs485Ports.clear();
}

void ReadScanAndLanguage(const StoredValues& values)
{
    if (values.contains(StoredValue::CommNo) &&
        !values.readInteger(StoredValue::CommNo, &ScanCommNo))
        return;
    if (values.contains(StoredValue::BaudRateText)) {
        if (!values.readText(StoredValue::BaudRateText, &ScanBaudRate)) return;
        ScanBaudRateStored = true;
    }
    if (values.contains(StoredValue::BaudRateNo)) {
        if (!values.readInteger(StoredValue::BaudRateNo, &ScanBaudRateNo)) return;
        // The index picks an entry of BaudRateList; one that names none is taken
        // as the default rather than read outside the list.
        if (ScanBaudRateNo < 0 || ScanBaudRateNo >= BaudRateCount)
            ScanBaudRateNo = DefaultScanBaudRateNo;
    }
    if (values.contains(StoredValue::LanguageName)) {
        if (!values.readText(StoredValue::LanguageName, &LanguageFlag)) return;
        // Another letter case or a trailing blank is no language name and
        // leaves English in force; LanguageFlag keeps what was stored.
        LanguageNo = LanguageNoOf(LanguageOfFlag(LanguageFlag));
    }
}

void StoreScanFind(int32_t commNo, const reader::LineSetting& line)
{
    ScanCommNo = commNo;
    ScanBaudRate = line.text();
    ScanBaudRateNo = line.index();
    StoreScanSettings();
}
