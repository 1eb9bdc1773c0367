#include "Rs485.h"

#include <cstring>

Rs485Request Rs485RequestOf(const QString& text, bool* ok)
{
    if (ok) *ok = true;
    if (text == QLatin1String("on")) return Rs485Request::On;
    if (text == QLatin1String("off")) return Rs485Request::Off;
    if (text != QLatin1String("leave") && ok) *ok = false;
    return Rs485Request::Leave;
}

QString Rs485RequestName(Rs485Request request)
{
    switch (request) {
    case Rs485Request::On:
        return QStringLiteral("on");
    case Rs485Request::Off:
        return QStringLiteral("off");
    case Rs485Request::Leave:
        break;
    }
    return QStringLiteral("leave");
}

namespace
{

QString ErrorText(int osError)
{
    return osError ? QString::fromLocal8Bit(std::strerror(osError)) : QString();
}

QString WithReason(const QString& text, int osError)
{
    return osError ? QStringLiteral("%1 (%2)").arg(text, ErrorText(osError)) : text;
}

} // namespace

QString Rs485ModeText(const Rs485Reading& reading)
{
    switch (reading.support) {
    case Rs485Support::NotSupported:
        return QStringLiteral("no RS485 mode");
    case Rs485Support::Refused:
        return WithReason(QStringLiteral("not readable"), reading.osError);
    case Rs485Support::Failed:
        return WithReason(QStringLiteral("not read"), reading.osError);
    case Rs485Support::Supported:
        break;
    }
    if (!reading.mode.enabled) return QStringLiteral("off");
    QString text = reading.mode.rtsOnSend      ? QStringLiteral("on, RTS on send")
                   : reading.mode.rtsAfterSend ? QStringLiteral("on, RTS after send")
                                               : QStringLiteral("on");
    if (reading.mode.rxDuringTx) text += QStringLiteral(", receiving while sending");
    return text;
}

QString Rs485FailureText(const Rs485Change& change)
{
    switch (change.support) {
    case Rs485Support::Supported:
        return QString();
    case Rs485Support::NotSupported:
        return WithReason(QStringLiteral("the port has no RS485 mode"), change.osError);
    case Rs485Support::Refused:
        return WithReason(QStringLiteral("the driver refused to change the RS485 mode"),
                          change.osError);
    case Rs485Support::Failed:
        break;
    }
    return WithReason(QStringLiteral("the RS485 mode could not be changed"), change.osError);
}

#ifndef __linux__
// Only Linux has the mode; every port elsewhere says it has none.
Rs485Reading ReadRs485OfDescriptor(int)
{
    return Rs485Reading();
}

Rs485Change ApplyRs485ToDescriptor(int, Rs485Request request)
{
    Rs485Change change;
    change.request = request;
    if (request != Rs485Request::Leave) change.support = Rs485Support::NotSupported;
    return change;
}

void RestoreRs485OfDescriptor(int, const Rs485Change&) {}
#endif
