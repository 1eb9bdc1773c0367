// What the parts of the port report share inside nxr_diag: the short names
// and texts that the table, the JSON and the tooltip all show the same way.
#pragma once

#include "PortReport.h"

#include <QString>

// "COM3".
QString ComName(const PortDiagnosis& d);
// The device, or "-" for a COM number without one.
QString DeviceColumn(const PortDiagnosis& d);
// Where a USB serial adapter is: "USB 1-2", or Windows' instance ID.
QString AdapterPlace(const UsbSerialAdapter& a);
// What a USB serial adapter without a port is: chip, ids, strings, serial number.
QString AdapterWhat(const UsbSerialAdapter& a, Language language);
// Why an entry of the ports folder was ignored, in words.
QString IgnoredText(const IgnoredEntry& e, Language language);
