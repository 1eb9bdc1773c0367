// The setting commands: the reader's ID, its line setting and its output
// mode, each sent right after an answered information command, in up to two
// attempts.
#pragma once

#include "ReaderCore.h"

namespace reader
{

enum class ReaderSetting { Id, LineSetting, OutputMode };

// The value a setting command carries.
struct SettingValue {
    ReaderSetting setting = ReaderSetting::Id;
    ReaderId readerId;  // Id: two decimal digits, "01" to "99"
    int lineIndex = -1; // LineSetting: the index 0..11 in BaudRateList
    OutputMode mode;    // OutputMode: all three digits, whichever mode is chosen

    static SettingValue id(const ReaderId& readerId);
    static SettingValue id(int readerId) { return id(ReaderId::ofValue(readerId)); }
    static SettingValue lineSetting(int index);
    static SettingValue outputMode(const OutputMode& mode);
};

// Whether the value is one the reader has a meaning for: an ID of 01 to 99, a
// line setting of the list, three digits of their lists. Anything else would
// put characters on the line that the reader cannot take.
bool IsValidSetting(const SettingValue& value);

enum class SettingOutcome {
    Done,          // the set command was answered
    NotAnswered,   // in both attempts the information or the set command went unanswered
    PortNotOpened, // nothing was sent
    NoValue,       // the value is not valid: nothing was sent
    Interrupted,   // a stop was requested before the set command was answered
};

// What a setting operation came to, with the failure of its line where one
// explains NotAnswered (LinkFaultOf the port). Reads as its outcome, so that
// a caller that wants only that (the window) takes it as before.
struct SettingResult {
    SettingOutcome outcome = SettingOutcome::NotAnswered;
    LinkFault linkFault;
    operator SettingOutcome() const { return outcome; }
};
SettingResult SettingResultOf(SettingOutcome outcome, const CommPort& comm);

// Opens the port at modeText and sends the setting. After an answered line
// setting (Done) the reader talks at the new one, LineSettingText of
// value.lineIndex; what to remember of that is the caller's to decide.
SettingResult RunSetting(const ReaderPort& port, const QString& modeText,
                         const SettingValue& value, ReaderReport& report);
// The same on a port the caller opened and keeps open.
SettingResult RunSetting(CommPort& comm, const SettingValue& value, ReaderReport& report);

} // namespace reader
