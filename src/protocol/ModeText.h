// The line settings that a mode text names, read the way Windows'
// BuildCommDCB reads them.
#pragma once

#include "LineSettings.h"

#include <QString>

#include <optional>

#ifndef _WIN32
#include <termios.h>
#endif

// Applies modeText to line and returns true; leaves line untouched and returns
// false when the text cannot be read. Two forms are understood, each with an
// optional "COMn:" in front:
//   "19200,e,8,1"                           baud, parity, data bits, stop bits;
//                                           trailing items may be left out
//   "baud=19200 parity=e data=8 stop=1"     any of the four keys, in any order
// Items that the text leaves out keep the value they had in line. The old
// two-digit baud abbreviations ("96" for 9600, "19" for 19200) are accepted.
bool ApplyModeText(const QString& modeText, LineSettings& line);
// The line settings modeText names, items it leaves out taking those of a
// default LineSettings (9600,n,8,1); none for a text that cannot be read. The
// one place where a port's mode text becomes settings: what lies below
// (CommChannel, NetPort) takes the typed value.
std::optional<LineSettings> ParseModeText(const QString& modeText);

#ifndef _WIN32
// The line settings a terminal's termios holds, for a speed termios cannot
// name a baud of 0.
LineSettings TermiosLine(const termios& t);
// Writes line into t and returns true; false, t untouched, when termios cannot
// carry it (a speed that is not one of its standard rates).
bool SetTermiosLine(termios& t, const LineSettings& line);
#endif
