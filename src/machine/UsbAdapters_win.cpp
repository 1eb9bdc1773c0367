// On Windows every USB serial adapter with a driver gets its COMn, and the
// port list shows its USB facts (DeviceInfo_win.cpp); an adapter without a
// driver is Device Manager's to show. So no adapter is listed apart.
#include "UsbAdapters.h"

QList<UsbSerialAdapter> UsbSerialAdapters()
{
    return {};
}

bool UsbDriverLoaded(const QString&)
{
    return true;
}
