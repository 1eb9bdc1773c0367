// The factory default: the reader's ID 01, Wiegand output with Wiegand 26
// (RS485 32 as its RS485 format), and the line setting "19200,e,8,1".
#pragma once

#include "ReaderSettings.h"

namespace reader
{

// The factory values (FactoryId, FactoryLineSetting, FactoryMode) are in
// ReaderValues.h.

// In each of up to two attempts: the information command, then the ID, the
// output mode and, last, the line setting, since the reader answers that one
// at the line setting it had and talks at the new one afterwards. The scan
// settings stay as they are: later operations still open the port at the line
// setting the scan found.
SettingResult RunFactoryDefault(const ReaderPort& port, const QString& modeText,
                                ReaderReport& report);
// The same on a port the caller opened and keeps open.
SettingResult RunFactoryDefault(CommPort& comm, ReaderReport& report);

} // namespace reader
