// nxr300 set-id, set-line, set-mode and factory: the window's setting
// operations at the stored (or given) port and line setting.
#include "CliCommands.h"
#include "CliCommon.h"
#include "CliText.h"
#include "CliValues.h"
#include "ExitCodes.h"
#include "FactoryDefault.h"
#include "MessageTable.h"
#include "ReaderSettings.h"
#include "Settings.h"

namespace
{

// The factory default's progress text names its Wiegand format after the row.
const QString FactoryProgressTail = QStringLiteral(" 26");

// A new line setting in the reader while a run without --line opens the
// port at another (the settings file's, or the default when it names none):
// the next run reaches the reader only when told where it is now, and at a
// port given by its path or URL only when told that too.
void TellLineSettingNotStored(CliOutput& out, const CliTarget& target, const QString& stored,
                              int newIndex)
{
    const QString now = reader::LineSettingText(newIndex);
    if (now == stored) return;
    QString options = QStringLiteral("--line ") + now;
    if (!target.port.isCom())
        options = QStringLiteral("--port %1 ").arg(ShellWord(target.port.device)) + options;
    out.note(CliText(ScanBaudRateStored ? TextLineSettingNotStored : TextLineSettingNothingStored,
                     out.language())
                 .arg(stored, options));
}

// Runs one operation and tells its outcome the way every setting does.
template <typename Operation>
int RunAndTell(const CliRequest& request, CliOutput& out, QJsonObject json,
               const SettingRows& texts, const QString& progressValue, Operation operation,
               int newLineIndex)
{
    const std::optional<CliTarget> target = ResolveTarget(request);
    if (!target) return TellNoReaderKnown(out, json);
    // A step under way, not a result: standard output gets only the outcome.
    out.note(MessageRow(texts.progress, out.language()) + progressValue);

    // The line setting the settings file named before this command.
    const QString storedLineSetting = ScanBaudRate;
    CliReport report(out);
    const reader::SettingOutcome outcome = operation(*target, report);
    json.insert(QStringLiteral("commands"), report.exchanges);
    AddPortJson(json, target->port);
    AddLineJson(json, target->line);

    switch (outcome) {
    case reader::SettingOutcome::PortNotOpened:
        out.error(MessageRow(texts.failure, out.language()));
        return TellTargetUnusable(out, *target, report.trouble, json);
    case reader::SettingOutcome::Interrupted:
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
    const bool done = outcome == reader::SettingOutcome::Done;
    const MessageRowId row = done ? texts.success : texts.failure;
    if (done) {
        out.line(MessageRow(row, out.language()));
    } else {
        out.error(MessageRow(row, out.language()));
        out.error(
            CliText(TextNoAnswerAt, out.language()).arg(target->port.name(), target->line.text()));
        // Not even the information command was answered: the reader may be
        // there at another line setting.
        if (report.answeredCommands.isEmpty()) TellTryAllSpeeds(out, target->port);
    }
    // From now on the reader talks at the new line setting: the scan settings
    // name it, and the settings file too for a COM port, as a search that
    // found the reader there would save it, unless --no-save.
    bool saved = false;
    if (done && newLineIndex >= 0) {
        ScanBaudRateNo = newLineIndex;
        ScanBaudRate = reader::LineSettingText(newLineIndex);
        // The reader is at the new line now, the server's serial side is not;
        // --line changes nothing there, the server's own line does: nothing
        // is saved that would not reach the reader.
        if (IsRawTcpPort(target->port)) {
            out.note(CliText(TextSocketLineNotCarried, out.language())
                         .arg(DeviceOf(target->port), ScanBaudRate));
        } else if (!request.noSave && target->port.isCom()) {
            ScanCommNo = target->port.commNo;
            StoreScanSettings();
            saved = true;
            out.note(CliText(TextLineSettingSaved, out.language())
                         .arg(target->port.name(), ScanBaudRate));
        } else {
            if (!request.noSave)
                out.note(CliText(TextNotSaved, out.language()).arg(target->port.device));
            TellLineSettingNotStored(out, *target, storedLineSetting, newLineIndex);
        }
    }
    if (newLineIndex >= 0) json.insert(QStringLiteral("saved"), saved);
    json.insert(QStringLiteral("result"),
                done ? QStringLiteral("done") : QStringLiteral("not-answered"));
    json.insert(QStringLiteral("message"), MessageRow(row, Language::English));
    if (out.json()) out.jsonLine(json);
    return done ? ExitDone : ExitNoReader;
}

int RunValue(const CliRequest& request, CliOutput& out, const QString& command,
             const reader::SettingValue& value, const SettingRows& texts, const QString& shownValue,
             QJsonObject json)
{
    json.insert(QStringLiteral("command"), command);
    const int newLine = value.setting == reader::ReaderSetting::LineSetting ? value.lineIndex : -1;
    return RunAndTell(
        request, out, json, texts, QStringLiteral(" = ") + shownValue,
        [&value](const CliTarget& target, reader::ReaderReport& report) {
            return reader::RunSetting(target.port, target.line.text(), value, report);
        },
        newLine);
}

} // namespace

int RunSetId(const CliRequest& request, const reader::ReaderId& readerId, CliOutput& out)
{
    const reader::SettingValue value = reader::SettingValue::id(readerId);
    const QString shown = readerId.shown();
    QJsonObject json{{QStringLiteral("value"), shown}, {QStringLiteral("id"), readerId.value()}};
    return RunValue(request, out, QStringLiteral("set-id"), value, IdRows, shown, json);
}

int RunSetLine(const CliRequest& request, int lineIndex, CliOutput& out)
{
    const QString shown = reader::LineSettingText(lineIndex);
    // The line setting it sets, beside lineSetting and lineIndex, the one it
    // talked at.
    QJsonObject json{{QStringLiteral("value"), shown},
                     {QStringLiteral("newLineSetting"), shown},
                     {QStringLiteral("newLineIndex"), lineIndex}};
    return RunValue(request, out, QStringLiteral("set-line"),
                    reader::SettingValue::lineSetting(lineIndex), LineSettingRows, shown, json);
}

int RunSetMode(const CliRequest& request, const reader::OutputMode& mode, CliOutput& out)
{
    QJsonObject json{{QStringLiteral("value"), OutputModeName(mode)},
                     {QStringLiteral("outputMode"), OutputModeName(mode)},
                     {QStringLiteral("wiegandFormat"), WiegandFormatName(mode.wiegand)},
                     {QStringLiteral("rs485Format"), Rs485FormatName(mode.rs485)},
                     {QStringLiteral("modeDigits"), ModeDigits(mode)}};
    return RunValue(request, out, QStringLiteral("set-mode"),
                    reader::SettingValue::outputMode(mode), OutputModeRows, OutputModeText(mode),
                    json);
}

int RunFactory(const CliRequest& request, CliOutput& out)
{
    QJsonObject json{{QStringLiteral("command"), QStringLiteral("factory")}};
    return RunAndTell(
        request, out, json, FactoryRows, FactoryProgressTail,
        [](const CliTarget& target, reader::ReaderReport& report) {
            return reader::RunFactoryDefault(target.port, target.line.text(), report);
        },
        reader::FactoryLineSetting);
}
