#include "NetPortTexts.h"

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
    d.open.error = PortErrorOfNet(r.error);
    d.open.osError = r.osError;
    d.open.osText = r.reason;
    d.opened = true; // connected, which is what opening is for a network port
    return d;
}

QString NetworkStateText(const PortDiagnosis& d, Language /*language*/)
{
    if (d.open.error == PortError::None) return QStringLiteral("server answers");
    return QStringLiteral("network port not reached: %1").arg(d.open.osText);
}

QString NetworkAdviceText(const PortDiagnosis& d, Language /*language*/)
{
    switch (d.open.error) {
    case PortError::BadUrl:
        return QStringLiteral("Write the port as rfc2217://host:port or socket://host:port "
                              "(an IPv6 address in brackets).");
    case PortError::Unresolved:
        return QStringLiteral("Check the host name, or give the server's IP address.");
    case PortError::Refused:
        return QStringLiteral("The host is up but nothing listens on that port: check the port "
                              "number and that the serial server (ser2net) runs.");
    case PortError::TimedOut:
        return QStringLiteral("Check that the server is switched on and reachable from here "
                              "(network, VPN, firewall).");
    case PortError::Unreachable:
        return QStringLiteral("There is no route to the host: check the address and this "
                              "machine's network.");
    case PortError::NotRfc2217:
        return QStringLiteral("The server does not speak RFC 2217: use socket:// for a raw TCP "
                              "port, or give the accepter telnet(rfc2217) in ser2net.");
    default:
        break;
    }
    return QString();
}

QString NetworkKindName(const ComPort& port)
{
    if (port.state != ComState::Network) return QString();
    return ParseNetUrl(port.device).kind == NetUrl::Socket ? QStringLiteral("socket")
                                                           : QStringLiteral("rfc2217");
}

QString NetworkWhatText(const PortDiagnosis& d, Language /*language*/)
{
    const QString kind = NetworkKindName(d.port);
    if (kind.isEmpty()) return QString();
    return kind == QLatin1String("socket") ? QStringLiteral("serial server, raw TCP")
                                           : QStringLiteral("serial server, RFC 2217");
}
