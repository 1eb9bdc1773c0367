// The values the command line takes, read strictly: anything else is a usage
// error, never a guess.
#pragma once

#include "ReaderValues.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// "COM3" (any letter case) or a device path; nothing for anything else.
std::optional<reader::ReaderPort> ParsePort(const QString& text);
// A line setting of the list ("9600,n,8,1", any letter case, blanks ignored)
// or its index 0-11; nothing for anything else.
std::optional<int> ParseLineSetting(const QString& text);
// A reader ID 1-99 ("7" or "07").
std::optional<reader::ReaderId> ParseReaderId(const QString& text);
// IDs as --ids takes them: "1-40", "7", "1-10,20-29"; every ID 1-99, no ID
// twice, in the order given; no blanks. Nothing for anything else.
std::optional<QList<reader::ReaderId>> ParseIdRanges(const QString& text);
// The IDs written back as ranges, in the order given: "1-3,7".
QString IdRangesText(const QList<reader::ReaderId>& ids);
// wiegand26 ... rs485-40, or the three digits; the format of the other output
// mode is its factory value (Wiegand 26, RS485 32).
std::optional<reader::OutputMode> ParseOutputMode(const QString& text);

// The names of the output modes, in the order of their digits.
QStringList OutputModeNames();
// "wiegand26" or "rs485-32" for the mode in force; empty when a digit is
// none of its list.
QString OutputModeName(const reader::OutputMode& mode);
QString WiegandFormatName(int digit);
QString Rs485FormatName(int digit);
// "Wiegand 26" or "RS485 32", as the window's lists name them.
QString OutputModeText(const reader::OutputMode& mode);
// The three digits, "?" for one that is none.
QString ModeDigits(const reader::OutputMode& mode);
