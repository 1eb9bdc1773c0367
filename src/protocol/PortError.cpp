/*
 * Gives each PortError its fixed word for scripts and separates the network errors from the rest.
 * Both functions are plain switches without state, and a new enumerator has to be considered in
 * each of them.
 */
#include "PortError.h"

QString PortErrorName(PortError error)
{
    // There is no default case, so that a compiler's switch warning can point to an enumerator
    // without a name.
    switch (error) {
    case PortError::None:
        return QStringLiteral("ok");
    case PortError::NoLink:
        return QStringLiteral("no-link");
    case PortError::DanglingLink:
        return QStringLiteral("dangling-link");
    case PortError::NoDevice:
        return QStringLiteral("no-device");
    case PortError::NoPermission:
        return QStringLiteral("no-permission");
    case PortError::Held:
        return QStringLiteral("held");
    case PortError::NotSerial:
        return QStringLiteral("not-serial");
    case PortError::IoError:
        return QStringLiteral("io-error");
    case PortError::BadUrl:
        return QStringLiteral("bad-url");
    case PortError::Unresolved:
        return QStringLiteral("unresolved");
    case PortError::Refused:
        return QStringLiteral("refused");
    case PortError::TimedOut:
        return QStringLiteral("timed-out");
    case PortError::Unreachable:
        return QStringLiteral("unreachable");
    case PortError::NotRfc2217:
        return QStringLiteral("not-rfc2217");
    }
    // Reached only by a value that no case lists; the result is a null string.
    return QString();
}

bool IsNetworkError(PortError error)
{
    switch (error) {
    case PortError::BadUrl:
    case PortError::Unresolved:
    case PortError::Refused:
    case PortError::TimedOut:
    case PortError::Unreachable:
    case PortError::NotRfc2217:
        return true;
    // None and the device errors end here, and so would a new enumerator not listed above.
    default:
        return false;
    }
}
