/*
 * Turns events on the link into debug log lines: opening, closing, RS485 switching, line failures,
 * and the bytes sent, received or dropped as echo. The functions that log first check that debug
 * output is enabled, so a quiet run skips the formatting. They then write a time stamp, the port
 * and the event. Raw bytes go through TraceBytes, which keeps control characters visible and each
 * frame on one line.
 */
#include "LinkTrace.h"

#include <QDateTime>

// The threshold is warnings, so debug lines stay off until a logging rule enables them for this
// category.
Q_LOGGING_CATEGORY(lcLink, "nxr.link", QtWarningMsg)

namespace
{

QString Stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

// "COM3 /dev/ttyUSB0", or the device alone when it was named by its path.
QString PortName(int commNo, const QString& device)
{
    // Zero or a negative number means the port has no COM number to show.
    if (commNo <= 0) return device;
    return QStringLiteral("COM%1 %2").arg(commNo).arg(device);
}

} // namespace

QString TraceWhere(int commNo, const QString& device, const QString& modeText)
{
    return PortName(commNo, device) + QLatin1Char(' ') + modeText;
}

// The command frame for "A00B" comes out as <TAB>A00B0A<CR>.
QString TraceBytes(const QByteArray& bytes)
{
    QString text;
    for (char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xFF would be negative and not
        // print as <ff>.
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
        // noquote stops QDebug from wrapping the strings in quotes and escaping them.
        qCDebug(lcLink).noquote() << Stamp() << TraceWhere(port.commNo, port.device, modeText)
                                  << (result.staleExclusive
                                          ? "opened (stale exclusive flag: no other program has "
                                            "the device open; the flag is left as it was)"
                                          : "opened");
        return;
    }
    // The device named in the result takes precedence; the configured one stands in when the
    // result names none.
    const QString device = result.device.isEmpty() ? port.device : result.device;
    qCDebug(lcLink).noquote() << Stamp()
                              << PortName(port.commNo, device) + QLatin1Char(' ') + modeText
                              << "not opened:" << PortErrorName(result.error)
                              << (result.osText.isEmpty()
                                      ? QString()
                                      : QStringLiteral("(%1)").arg(result.osText));
}

void TraceClose(const QString& where)
{
    if (!lcLink().isDebugEnabled()) return;
    qCDebug(lcLink).noquote() << Stamp() << where << "closed";
}

void TraceRs485(const QString& where, const Rs485Change& change)
{
    // Leave asks for no change, so there is nothing to report.
    if (!lcLink().isDebugEnabled() || change.request == Rs485Request::Leave) return;
    const QString asked = Rs485RequestName(change.request);
    // Here the request had no effect, so the line gives the reason instead of a mode found.
    if (change.support != Rs485Support::Supported) {
        qCDebug(lcLink).noquote() << Stamp() << where << "RS485 mode not turned" << asked + ':'
                                  << Rs485FailureText(change);
        return;
    }
    // Rs485ModeText takes a whole reading, so the mode found before the change is wrapped in one;
    // support is already known at this point.
    Rs485Reading found;
    found.support = Rs485Support::Supported;
    found.mode = change.found;
    // The closing text is joined with + because << would put a space before the bracket.
    qCDebug(lcLink).noquote() << Stamp() << where << "RS485 mode" << asked << "(found"
                              << Rs485ModeText(found) +
                                     (change.changed ? ")" : "; left as it was)");
}

void TraceSent(const QString& where, const QByteArray& frame)
{
    if (!lcLink().isDebugEnabled()) return;
    qCDebug(lcLink).noquote() << Stamp() << where << "->" << TraceBytes(frame);
}

void TraceLineFailure(const QString& where, const char* call, const LineResult& result)
{
    if (!lcLink().isDebugEnabled()) return;
    // A system error of 0 means there is no number to show, so the bracketed part is left out.
    qCDebug(lcLink).noquote() << Stamp() << where << call << "failed:" << PortErrorName(result.error)
                              << (result.osError != 0
                                      ? QStringLiteral("(system error %1)").arg(result.osError)
                                      : QString());
}

void TraceLineRefused(const QString& where, const QString& modeText, const AppliedLine& applied)
{
    if (!lcLink().isDebugEnabled()) return;
    qCDebug(lcLink).noquote() << Stamp() << where << "line setting" << modeText
                              << "refused by the driver; the line stays as it was"
                              << (applied.osError != 0
                                      ? QStringLiteral("(system error %1)").arg(applied.osError)
                                      : QString());
}

void TraceEcho(const QString& where, const QByteArray& echo)
{
    if (!lcLink().isDebugEnabled()) return;
    qCDebug(lcLink).noquote() << Stamp() << where << "<- echo" << TraceBytes(echo)
                              << "(the line hears its own sending; dropped)";
}

void TraceReceived(const QString& where, const QByteArray& bytes, bool frameOk)
{
    if (!lcLink().isDebugEnabled()) return;
    // Silence gets its own wording, whatever frameOk says, to set it apart from bytes that arrived
    // but formed no good frame.
    if (bytes.isEmpty()) {
        qCDebug(lcLink).noquote() << Stamp() << where << "<- nothing";
        return;
    }
    // The bytes are shown even when the frame is bad, so a cut-off reply or a wrong checksum can
    // be read from the log.
    qCDebug(lcLink).noquote() << Stamp() << where << "<-" << TraceBytes(bytes)
                              << (frameOk ? "" : "(no good frame)");
}
