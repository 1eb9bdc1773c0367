// nxr300 set-id, set-line, set-mode and factory: the window's setting
// operations at the stored (or given) port and line setting. Each runs its
// operation, keeps a new line setting where it is to be kept, and tells the
// typed result (SettingCommandResult) in words and JSON.
#include "CliCommands.h"
#include "CliCommon.h"
#include "CliResults.h"
#include "CliText.h"
#include "CliValues.h"
#include "ExitCodes.h"
#include "FactoryDefault.h"
#include "MessageTable.h"
#include "ReaderSettings.h"
#include "Settings.h"

namespace
{

// From now on the reader talks at the new line setting: the scan settings
// name it, and the settings file too for a COM port, as a search that found
// the reader there would save it, unless --no-save.
SettingCommandResult::LineKept KeepNewLine(const CliRequest& request, const CliTarget& target,
                                           int newLineIndex)
{
    ScanBaudRateNo = newLineIndex;
    ScanBaudRate = reader::LineSettingText(newLineIndex);
    // The reader is at the new line now, the server's serial side is not;
    // --line changes nothing there, the server's own line does: nothing is
    // saved that would not reach the reader.
    if (IsRawTcpPort(target.port)) return SettingCommandResult::LineKept::SocketNotCarried;
    if (request.noSave || !target.port.isCom()) return SettingCommandResult::LineKept::NotSaved;
    ScanCommNo = target.port.commNo;
    StoreScanSettings();
    return SettingCommandResult::LineKept::Saved;
}

// Runs one operation and tells its outcome the way every setting does.
template <typename Operation>
int RunAndTell(const CliRequest& request, CliOutput& out, SettingCommandResult result,
               Operation operation)
{
    QJsonObject json = SettingValueJson(result.value);
    json.insert(QStringLiteral("command"), result.command);
    const std::optional<CliTarget> target = ResolveTarget(request);
    if (!target) return TellNoReaderKnown(out, json);
    // A step under way, not a result: standard output gets only the outcome.
    const SettingRows rows = SettingRowsOf(result);
    out.note(MessageRow(rows.progress, out.language()) +
             SettingProgressValue(result, out.language()));

    result.port = target->port;
    result.line = target->line;
    // The line setting the settings file named before this command.
    result.storedLineSetting = ScanBaudRate;
    result.lineStored = ScanBaudRateStored;
    result.noSave = request.noSave;
    CliReport report(out);
    result.setting = operation(*target, report);
    result.exchanges = report.exchanges;
    result.nothingAnswered = report.answeredCommands.isEmpty();

    switch (result.setting.outcome) {
    case reader::SettingOutcome::PortNotOpened:
        json.insert(QStringLiteral("commands"), report.exchanges);
        AddPortJson(json, target->port);
        out.error(MessageRow(rows.failure, out.language()));
        return TellTargetUnusable(out, *target, report.trouble, json);
    case reader::SettingOutcome::Interrupted:
        json.insert(QStringLiteral("commands"), report.exchanges);
        AddPortJson(json, target->port);
        AddLineJson(json, target->line);
        if (!report.answeredCommands.isEmpty())
            out.note(CliText(TextReaderTook, out.language())
                         .arg(report.answeredCommands.join(QStringLiteral(", "))));
        return TellInterrupted(out, json);
    case reader::SettingOutcome::NoValue:
        return ExitBadUsage;
    case reader::SettingOutcome::NotAnswered:
    case reader::SettingOutcome::Done:
        break;
    }
    const bool done = result.setting.outcome == reader::SettingOutcome::Done;
    if (done && result.newLineIndex >= 0)
        result.kept = KeepNewLine(request, *target, result.newLineIndex);
    TellLines(out, SettingLines(result, out.language()));
    if (out.json()) out.jsonLine(SettingJson(result));
    return done ? ExitDone : ExitNoReader;
}

int RunValue(const CliRequest& request, CliOutput& out, const QString& command,
             const reader::SettingValue& value)
{
    SettingCommandResult result;
    result.command = command;
    result.value = value;
    if (value.setting == reader::ReaderSetting::LineSetting) result.newLineIndex = value.lineIndex;
    return RunAndTell(request, out, result,
                      [&value](const CliTarget& target, reader::ReaderReport& report) {
                          return reader::RunSetting(target.port, target.line.text(), value,
                                                    report);
                      });
}

} // namespace

int RunSetId(const CliRequest& request, const reader::ReaderId& readerId, CliOutput& out)
{
    return RunValue(request, out, QStringLiteral("set-id"), reader::SettingValue::id(readerId));
}

int RunSetLine(const CliRequest& request, int lineIndex, CliOutput& out)
{
    return RunValue(request, out, QStringLiteral("set-line"),
                    reader::SettingValue::lineSetting(lineIndex));
}

int RunSetMode(const CliRequest& request, const reader::OutputMode& mode, CliOutput& out)
{
    return RunValue(request, out, QStringLiteral("set-mode"),
                    reader::SettingValue::outputMode(mode));
}

int RunFactory(const CliRequest& request, CliOutput& out)
{
    SettingCommandResult result;
    result.command = QStringLiteral("factory");
    result.newLineIndex = reader::FactoryLineSetting;
    return RunAndTell(request, out, result,
                      [](const CliTarget& target, reader::ReaderReport& report) {
                          return reader::RunFactoryDefault(target.port, target.line.text(),
                                                           report);
                      });
}
