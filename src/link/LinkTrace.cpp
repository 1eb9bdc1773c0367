#include "LinkTrace.h"

#include <QDateTime>

Q_LOGGING_CATEGORY(lcLink, "nxr.link", QtWarningMsg)

namespace
{

// What the open port is, for every line of the trace until it closes.
struct OpenPort {
    int commNo = 0;
    QString device;
    QString modeText;
};

OpenPort& Current()
{
    static OpenPort port;
    return port;
}

QString Stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

// "COM3 /dev/ttyUSB0", or the device alone when it was named by its path.
QString PortName(int commNo, const QString& device)
{
    if (commNo <= 0) return device;
    return QStringLiteral("COM%1 %2").arg(commNo).arg(device);
}

QString Where()
{
    const OpenPort& p = Current();
    return PortName(p.commNo, p.device) + QLatin1Char(' ') + p.modeText;
}

} // namespace

QString TraceBytes(const QByteArray& bytes)
{
    QString text;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\t')
            text += QStringLiteral("<TAB>");
        else if (u == '\r')
            text += QStringLiteral("<CR>");
        else if (u == '\n')
            text += QStringLiteral("<LF>");
        else if (u >= 0x20 && u < 0x7f)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0'));
    }
    return text;
}

void TraceOpen(const ComPort& port, const QString& modeText, const PortOpenResult& result)
{
    if (!lcLink().isDebugEnabled()) return;
    if (result.error == PortError::None) {
        Current() = {port.commNo, port.device, modeText};
        qCDebug(lcLink).noquote() << Stamp() << Where() << "opened";
        return;
    }
    const QString device = result.device.isEmpty() ? port.device : result.device;
    qCDebug(lcLink).noquote() << Stamp()
                              << PortName(port.commNo, device) + QLatin1Char(' ') + modeText
                              << "not opened:" << PortErrorName(result.error)
                              << (result.osText.isEmpty()
                                      ? QString()
                                      : QStringLiteral("(%1)").arg(result.osText));
}

void TraceClose()
{
    if (!lcLink().isDebugEnabled()) return;
    qCDebug(lcLink).noquote() << Stamp() << Where() << "closed";
}

void TraceSent(const QByteArray& frame)
{
    if (!lcLink().isDebugEnabled()) return;
    qCDebug(lcLink).noquote() << Stamp() << Where() << "->" << TraceBytes(frame);
}

void TraceReceived(const QByteArray& bytes, bool frameOk)
{
    if (!lcLink().isDebugEnabled()) return;
    if (bytes.isEmpty()) {
        qCDebug(lcLink).noquote() << Stamp() << Where() << "<- nothing";
        return;
    }
    qCDebug(lcLink).noquote() << Stamp() << Where() << "<-" << TraceBytes(bytes)
                              << (frameOk ? "" : "(no good frame)");
}
