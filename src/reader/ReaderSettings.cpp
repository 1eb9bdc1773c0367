#include "ReaderSettings.h"

#include "CommandSet.h"
#include "Exchange.h"

namespace reader
{

namespace
{

constexpr int Attempts = 2;

bool IsDigitIn(int value, int count)
{
    return value >= 0 && value < count;
}

QByteArray SetCommand(const SettingValue& value, const QByteArray& serial)
{
    switch (value.setting) {
    case ReaderSetting::Id:
        return CmdSetReaderId(serial, value.readerId.text());
    case ReaderSetting::LineSetting:
        return CmdSetLineSetting(value.lineIndex);
    case ReaderSetting::OutputMode:
        return CmdSetOutputMode(value.mode.mode, value.mode.wiegand, value.mode.rs485);
    }
    return QByteArray();
}

} // namespace

SettingValue SettingValue::id(const ReaderId& readerId)
{
    SettingValue value;
    value.setting = ReaderSetting::Id;
    value.readerId = readerId;
    return value;
}

SettingValue SettingValue::lineSetting(int index)
{
    SettingValue value;
    value.setting = ReaderSetting::LineSetting;
    value.lineIndex = index;
    return value;
}

SettingValue SettingValue::outputMode(const OutputMode& mode)
{
    SettingValue value;
    value.setting = ReaderSetting::OutputMode;
    value.mode = mode;
    return value;
}

bool IsValidSetting(const SettingValue& value)
{
    switch (value.setting) {
    case ReaderSetting::Id:
        return value.readerId.settable();
    case ReaderSetting::LineSetting:
        return !LineSettingText(value.lineIndex).isEmpty();
    case ReaderSetting::OutputMode:
        return IsDigitIn(value.mode.mode, OutputModeCount) &&
               IsDigitIn(value.mode.wiegand, WiegandFormatCount) &&
               IsDigitIn(value.mode.rs485, Rs485FormatCount);
    }
    return false;
}

SettingResult SettingResultOf(SettingOutcome outcome, const CommPort& comm)
{
    SettingResult result;
    result.outcome = outcome;
    if (outcome == SettingOutcome::NotAnswered) result.linkFault = LinkFaultOf(comm);
    return result;
}

SettingResult RunSetting(const ReaderPort& port, const QString& modeText,
                         const SettingValue& value, ReaderReport& report)
{
    if (!IsValidSetting(value)) return {SettingOutcome::NoValue, {}};
    CommPort comm;
    if (!OpenReaderPort(comm, port, modeText, report)) return {SettingOutcome::PortNotOpened, {}};
    return RunSetting(comm, value, report);
}

namespace
{

SettingOutcome SettingAttempts(CommPort& comm, const SettingValue& value, ReaderReport& report)
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (report.stopRequested()) return SettingOutcome::Interrupted;
        Pause(CommandPause);
        const Reply info = ExchangeCommand(comm, CmdReaderInfo, report, ReaderInfoReplyLength);
        if (!info.valid()) continue;
        if (report.stopRequested()) return SettingOutcome::Interrupted;
        Pause(CommandPause);
        // The serial number goes back exactly as this attempt's "A00B" reply
        // gave it.
        const QByteArray command = SetCommand(value, info.serialNumber());
        if (!ExchangeCommand(comm, command, report).valid()) continue;
        return SettingOutcome::Done;
    }
    return SettingOutcome::NotAnswered;
}

} // namespace

SettingResult RunSetting(CommPort& comm, const SettingValue& value, ReaderReport& report)
{
    if (!IsValidSetting(value)) return {SettingOutcome::NoValue, {}};
    return SettingResultOf(SettingAttempts(comm, value, report), comm);
}

} // namespace reader
