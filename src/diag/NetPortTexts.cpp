#include "NetPortTexts.h"

#include "MessageTable.h"

#include "CommDevice.h"
#include "NetPort.h"
#include "NetUrl.h"

PortDiagnosis ProbeNetworkPort(const ComPort& port)
{
    PortDiagnosis d;
    d.port = port;
    d.open.device = port.device;
    NetPort net;
    const NetOpenResult r = net.probe(port.device);
    d.open.error = r.error;
    d.open.osError = r.osError;
    d.open.osText = r.reason;
    d.opened = true; // connected, which is what opening is for a network port
    return d;
}

QString NetworkStateText(const PortDiagnosis& d, Language language)
{
    if (d.open.error == PortError::None) return MessageRow(RowNetServerAnswers, language);
    // The URL itself is wrong: nothing was tried, so nothing was not reached.
    if (d.open.error == PortError::BadUrl)
        return MessageRow(RowNetBadUrl, language).arg(d.open.osText);
    return MessageRow(RowNetNotReached, language).arg(d.open.osText);
}

QString NetworkAdviceText(const PortDiagnosis& d, Language language)
{
    switch (d.open.error) {
    case PortError::BadUrl:
        return MessageRow(RowAdviceNetBadUrl, language);
    case PortError::Unresolved:
        return MessageRow(RowAdviceNetUnresolved, language);
    case PortError::Refused:
        return MessageRow(RowAdviceNetRefused, language);
    case PortError::TimedOut:
        return MessageRow(RowAdviceNetTimedOut, language);
    case PortError::Unreachable:
        return MessageRow(RowAdviceNetUnreachable, language);
    case PortError::NotRfc2217:
        return MessageRow(RowAdviceNetNotRfc2217, language);
    default:
        break;
    }
    return QString();
}

QString NetworkKindName(const ComPort& port)
{
    if (port.state != ComState::Network) return QString();
    switch (ParseNetUrl(port.device).kind) {
    case NetUrl::Socket:
        return QStringLiteral("socket");
    case NetUrl::Rfc2217:
        return QStringLiteral("rfc2217");
    case NetUrl::None: // a URL that cannot be read is no kind of server
        break;
    }
    return QString();
}

QString NetworkWhatText(const PortDiagnosis& d, Language language)
{
    const QString kind = NetworkKindName(d.port);
    if (kind.isEmpty()) return QString();
    return MessageRow(kind == QLatin1String("socket") ? RowNetRawServer : RowNetRfc2217Server,
                      language);
}
