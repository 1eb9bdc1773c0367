// What nxr300's commands come to, as typed values, and their two renderings
// made at the edge: the words in the one language the user asked for (a
// list of lines, each with the stream it goes to) and the JSON, English and
// with the keys of docs/man/nxr300.1.scd JSON OUTPUT. The commands run the
// operation, keep what they must (the settings file) and hand the result
// here; tst_cli_render renders results in-process.
#pragma once

#include "CliOutput.h"
#include "Language.h"
#include "MessageTable.h"
#include "ReaderSettings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One line of a command's words, and where it goes.
struct CliLine {
    enum class Kind {
        Result,  // standard output (CliOutput::line)
        Failure, // standard error, always (CliOutput::error)
        Hint,    // standard error, not with --quiet (CliOutput::note)
    };
    Kind kind = Kind::Result;
    QString text;
    bool operator==(const CliLine& o) const { return kind == o.kind && text == o.text; }
};
using CliLines = QList<CliLine>;
inline CliLine ResultLine(const QString& text)
{
    return CliLine{CliLine::Kind::Result, text};
}
inline CliLine FailureLine(const QString& text)
{
    return CliLine{CliLine::Kind::Failure, text};
}
inline CliLine HintLine(const QString& text)
{
    return CliLine{CliLine::Kind::Hint, text};
}
// Each line to out, as its kind says.
void TellLines(CliOutput& out, const CliLines& lines);

// "port", "commNo" and "device" of a JSON result; commNo is null for a
// device path, device null where no device is known.
void AddPortJson(QJsonObject& json, const reader::ReaderPort& port);
// "lineSetting" and "lineIndex" (null for a mode text outside the list).
void AddLineJson(QJsonObject& json, const QString& lineSetting, int lineIndex);
void AddLineJson(QJsonObject& json, const reader::LineSetting& line);

// Whether the port is a serial server's raw TCP port (socket://), directly
// or through a COM link.
bool IsRawTcpPort(const reader::ReaderPort& port);
// After no answer at one line setting, what to try: a scan at all twelve,
// of just this port when it was given by its path or URL; over a raw TCP
// port, whose line only its server sets, the server's line instead.
QString TryAllSpeedsText(const std::optional<reader::ReaderPort>& port, Language language);

// set-id, set-line, set-mode and factory that reached the reader's port:
// the setting was answered (Done) or not (NotAnswered).
struct SettingCommandResult {
    QString command;                        // "set-id", ..., "factory"
    std::optional<reader::SettingValue> value; // none for factory
    reader::ReaderPort port;
    reader::LineSetting line; // the one the port was opened with
    reader::SettingResult setting;
    QJsonArray exchanges;       // {"command", "answered"} each
    bool nothingAnswered = false; // not even the information command
    // A new line setting the reader talks at after Done (set-line, factory);
    // -1 for none.
    int newLineIndex = -1;
    // What became of the new line setting.
    enum class LineKept {
        SocketNotCarried, // a raw TCP port: the server's own line decides
        Saved,            // saved for the COM port
        NotSaved,         // a path or URL, or --no-save
    };
    LineKept kept = LineKept::NotSaved;
    bool noSave = false;
    QString storedLineSetting; // the line setting the settings file named before
    bool lineStored = true;    // that one came from the file, not the default
};
// The window's rows of each setting command, and the text after the progress row.
SettingRows SettingRowsOf(const SettingCommandResult& result);
QString SettingProgressValue(const SettingCommandResult& result, Language language);
CliLines SettingLines(const SettingCommandResult& result, Language language);
QJsonObject SettingJson(const SettingCommandResult& result);
// The command's own keys: "value" and what goes with it.
QJsonObject SettingValueJson(const std::optional<reader::SettingValue>& value);
