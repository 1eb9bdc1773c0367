/*
 * Turns the outcome of a setting command, held in a SettingCommandResult, into what the user gets:
 * a list of typed lines or one JSON object. SettingLines only builds the lines; TellLines then
 * sends them to CliOutput by their kind. Both forms pick their message through SettingRowsOf and
 * judge success by the same test. A result without a value stands for the factory default command
 * throughout.
 */
#include "CliResults.h"

#include "CliLinkFault.h"
#include "CliText.h"
#include "CliValues.h"
#include "NetUrl.h"
#include "PortTrouble.h"

namespace
{

// The factory default's progress text names its Wiegand format after the row.
const QString FactoryProgressTail = QStringLiteral(" 26");

// A new line setting in the reader while a run without --line opens the
// port at another (the settings file's, or the default when it names none):
// the next run reaches the reader only when told where it is now, and at a
// port given by its path or URL only when told that too.
void AddLineNotStored(CliLines& lines, const SettingCommandResult& r, Language language)
{
    // Compared as text, the form the stored setting has; when the two agree, the next run already
    // opens the port at the reader's line and no hint is due.
    const QString now = reader::LineSettingText(r.newLineIndex);
    if (now == r.storedLineSetting) return;
    QString options = QStringLiteral("--line ") + now;
    if (!r.port.isCom())
        options = QStringLiteral("--port %1 ").arg(ShellWord(r.port.device)) + options;
    lines << HintLine(CliText(r.lineStored ? TextLineSettingNotStored : TextLineSettingNothingStored,
                          language)
                      .arg(r.storedLineSetting, options));
}

// What became of the reader's new line setting.
void AddLineKept(CliLines& lines, const SettingCommandResult& r, Language language)
{
    const QString now = reader::LineSettingText(r.newLineIndex);
    switch (r.kept) {
    case SettingCommandResult::LineKept::SocketNotCarried:
        lines << HintLine(CliText(TextSocketLineNotCarried, language).arg(DeviceOf(r.port), now));
        return;
    case SettingCommandResult::LineKept::Saved:
        lines << HintLine(CliText(TextLineSettingSaved, language).arg(r.port.name(), now));
        return;
    case SettingCommandResult::LineKept::NotSaved:
        // With noSave set, the line about the setting not being saved is left out, but the hint on
        // how to reach the reader at its new line may still follow.
        if (!r.noSave) lines << HintLine(CliText(TextNotSaved, language).arg(r.port.device));
        AddLineNotStored(lines, r, language);
        return;
    }
}

bool Done(const SettingCommandResult& r)
{
    // Any other outcome takes the failure branch in SettingLines and reads "not-answered" in
    // SettingJson.
    return r.setting.outcome == reader::SettingOutcome::Done;
}

} // namespace

void AddPortJson(QJsonObject& json, const reader::ReaderPort& port)
{
    json.insert(QStringLiteral("port"), port.name());
    // An unknown commNo or device is written as null rather than left out, so the same three keys
    // are there for any port; one given by its path has a null commNo.
    json.insert(QStringLiteral("commNo"), port.isCom() ? QJsonValue(port.commNo) : QJsonValue());
    const QString device = DeviceOf(port);
    json.insert(QStringLiteral("device"), device.isEmpty() ? QJsonValue() : QJsonValue(device));
}

void AddLineJson(QJsonObject& json, const QString& lineSetting, int lineIndex)
{
    json.insert(QStringLiteral("lineSetting"), lineSetting);
    // A negative index becomes null, while lineSetting still carries the text.
    json.insert(QStringLiteral("lineIndex"), lineIndex >= 0 ? QJsonValue(lineIndex) : QJsonValue());
}

void AddLineJson(QJsonObject& json, const reader::LineSetting& line)
{
    AddLineJson(json, line.text(), line.index());
}

void TellLines(CliOutput& out, const CliLines& lines)
{
    for (const CliLine& l : lines) {
        // The kind also decides when a line stays silent: CliOutput drops results in JSON mode and
        // hints in quiet mode, but prints failures in both.
        switch (l.kind) {
        case CliLine::Kind::Result:
            out.line(l.text);
            break;
        case CliLine::Kind::Failure:
            out.error(l.text);
            break;
        case CliLine::Kind::Hint:
            out.note(l.text);
            break;
        }
    }
}

bool IsRawTcpPort(const reader::ReaderPort& port)
{
    // The test looks at what DeviceOf gives for the port and not at its name, so a COM number can
    // count as well as a URL.
    return ParseNetUrl(DeviceOf(port)).kind == NetUrl::Socket;
}

QString TryAllSpeedsText(const std::optional<reader::ReaderPort>& port, Language language)
{
    // For a raw TCP port the text names the device and suggests no scan. Without a port, the plain
    // scan command below is suggested.
    if (port && IsRawTcpPort(*port))
        return CliText(TextSocketNoAnswer, language).arg(DeviceOf(*port));
    // A COM number is among those a scan walks; a path or URL is not.
    const QString scan =
        port && !port->isCom()
            ? QStringLiteral("nxr300 --port %1 scan --all-speeds").arg(ShellWord(port->device))
            : QStringLiteral("nxr300 scan --all-speeds");
    return CliText(TextTryAllSpeeds, language).arg(scan);
}

SettingRows SettingRowsOf(const SettingCommandResult& result)
{
    if (!result.value) return FactoryRows;
    switch (result.value->setting) {
    case reader::ReaderSetting::Id:
        return IdRows;
    case reader::ReaderSetting::LineSetting:
        return LineSettingRows;
    case reader::ReaderSetting::OutputMode:
        // OutputMode leaves the switch for the return after it, which therefore also serves any
        // setting the cases do not name.
        break;
    }
    return OutputModeRows;
}

QString SettingProgressValue(const SettingCommandResult& result, Language)
{
    // The text starts with its own blank, as the other values below do, so it can be appended
    // directly to a progress row.
    if (!result.value) return FactoryProgressTail;
    switch (result.value->setting) {
    case reader::ReaderSetting::Id:
        return QStringLiteral(" = ") + result.value->readerId.shown();
    case reader::ReaderSetting::LineSetting:
        return QStringLiteral(" = ") + reader::LineSettingText(result.value->lineIndex);
    case reader::ReaderSetting::OutputMode:
        break;
    }
    return QStringLiteral(" = ") + OutputModeText(result.value->mode);
}

CliLines SettingLines(const SettingCommandResult& r, Language language)
{
    const SettingRows rows = SettingRowsOf(r);
    CliLines lines;
    if (Done(r)) {
        lines << ResultLine(MessageRow(rows.success, language));
        // An index of 0 or more marks a command that gave the reader a new line setting; what
        // became of it is told only after success, since after a failure there is no confirmed
        // move to report.
        if (r.newLineIndex >= 0) AddLineKept(lines, r, language);
        return lines;
    }
    lines << FailureLine(MessageRow(rows.failure, language));
    // A link fault takes the place of the no-answer line, because the port or its driver failed,
    // not the reader. The line the command talked at is passed along for a refusal that carries no
    // setting of its own.
    if (r.setting.linkFault.any())
        lines << FailureLine(LinkFaultText(r.setting.linkFault, r.port, r.line.text(), language));
    lines << FailureLine(CliText(TextNoAnswerAt, language).arg(r.port.name(), r.line.text()));
    // Not even the information command was answered: the reader may be
    // there at another line setting.
    if (r.nothingAnswered) lines << HintLine(TryAllSpeedsText(r.port, language));
    return lines;
}

QJsonObject SettingValueJson(const std::optional<reader::SettingValue>& value)
{
    // Empty rather than an error, so that SettingJson can still add the fields common to all
    // commands.
    if (!value) return QJsonObject();
    switch (value->setting) {
    case reader::ReaderSetting::Id: {
        return {{QStringLiteral("value"), value->readerId.shown()},
                {QStringLiteral("id"), value->readerId.value()}};
    }
    case reader::ReaderSetting::LineSetting: {
        const QString shown = reader::LineSettingText(value->lineIndex);
        // The line setting it sets, beside lineSetting and lineIndex, the one
        // it talked at.
        return {{QStringLiteral("value"), shown},
                {QStringLiteral("newLineSetting"), shown},
                {QStringLiteral("newLineIndex"), value->lineIndex}};
    }
    case reader::ReaderSetting::OutputMode:
        break;
    }
    // The "value" key is there for each kind of setting, so a script can read it without knowing
    // which one was set; here it repeats outputMode, and the remaining keys split the mode into
    // its parts.
    const reader::OutputMode& mode = value->mode;
    return {{QStringLiteral("value"), OutputModeName(mode)},
            {QStringLiteral("outputMode"), OutputModeName(mode)},
            {QStringLiteral("wiegandFormat"), WiegandFormatName(mode.wiegand)},
            {QStringLiteral("rs485Format"), Rs485FormatName(mode.rs485)},
            {QStringLiteral("modeDigits"), ModeDigits(mode)}};
}

QJsonObject SettingJson(const SettingCommandResult& r)
{
    // The value's fields go in first, and a later insert under the same key would replace them.
    // Their names must stay apart from those added below, as newLineIndex does from lineIndex.
    QJsonObject json = SettingValueJson(r.value);
    json.insert(QStringLiteral("command"), r.command);
    json.insert(QStringLiteral("commands"), r.exchanges);
    AddPortJson(json, r.port);
    AddLineJson(json, r.line);
    // Present only when there is a new line setting. It is false after a failed command, and also
    // after a successful one whose line was not saved or not carried by the socket.
    if (r.newLineIndex >= 0)
        json.insert(QStringLiteral("saved"),
                    Done(r) && r.kept == SettingCommandResult::LineKept::Saved);
    json.insert(QStringLiteral("result"),
                Done(r) ? QStringLiteral("done") : QStringLiteral("not-answered"));
    // English whatever language the run uses, unlike the same rows in SettingLines.
    const SettingRows rows = SettingRowsOf(r);
    json.insert(QStringLiteral("message"),
                MessageRow(Done(r) ? rows.success : rows.failure, Language::English));
    // The result above reads "not-answered" for a link fault too; the linkFailure key added here
    // is what tells the two apart.
    AddLinkFaultJson(json, r.setting.linkFault, r.line.text());
    return json;
}
