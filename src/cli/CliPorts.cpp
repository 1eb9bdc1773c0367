// nxr300 ports: the COM map with each port's state and advice, from the same
// port diagnosis as nxr300-config --ports. No port is opened unless --probe.
// The servers of network ports are asked all at once; on a terminal a
// progress line counts their answers meanwhile.
#include "CliCommands.h"
#include "ExitCodes.h"
#include "LocaleCharset.h"
#include "MessageTable.h"
#include "PortMap.h"
#include "PortReport.h"

#include <QJsonDocument>

int RunPorts(CliOutput& out, bool probe, bool names)
{
    // The COM numbers that name a device or a server, from the map alone:
    // no device is opened or looked into, no server connected to.
    if (names) {
        QString text;
        for (const ComPort& port : ComMap()) {
            if (port.state == ComState::Device || port.state == ComState::Network)
                text += QStringLiteral("COM%1\n").arg(port.commNo);
        }
        out.raw(text);
        return ExitDone;
    }
    const PortsListing listing = ListPorts(
        probe, out.json(), out.language(), StdOutColumns(), [&out](int checked, int total) {
            out.progress(
                MessageRow(RowPortsNetworkChecked, out.language()).arg(checked).arg(total));
        });
    out.endProgress();
    // The list is the data asked for: --quiet leaves it in place.
    if (listing.json)
        out.jsonLine(QJsonDocument::fromJson(listing.jsonText).object());
    else
        out.raw(listing.table);
    return ExitDone;
}
