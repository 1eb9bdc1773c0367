/*
 * Takes a network port's URL apart into kind, host and port, and writes such a value out again.
 * ParseNetUrl settles the scheme first, then refuses characters that have no place in the rest,
 * then separates host from port and checks each by strict rules of its own. The helpers only judge
 * text; no name is looked up and no connection is made. Each refusal goes through Refuse, so a
 * failed parse hands back a fresh invalid value, never a half-filled one.
 */
#include "NetUrl.h"

#include <QRegularExpression>
#include <QStringList>

namespace
{

const QLatin1String Rfc2217Scheme("rfc2217://");
const QLatin1String SocketScheme("socket://");

constexpr int MaxHostLength = 253; // a whole DNS name
constexpr int MaxLabelLength = 63; // one of its labels
constexpr int MaxPortDigits = 5;
constexpr int MaxPort = 65535;
constexpr int Ipv4Parts = 4;
constexpr int MaxIpv4Part = 255;
constexpr int Ipv6Groups = 8;
constexpr int MaxIpv6GroupDigits = 4;

// The default NetUrl has kind None, which is what isValid() tests; reason may be null.
NetUrl Refuse(QString* reason, const QString& why)
{
    if (reason) *reason = why;
    return NetUrl();
}

// Only ASCII digits count, so signs, spaces and the digits of other scripts are refused before
// toInt() sees the text.
bool IsDigits(const QString& s)
{
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool IsHexDigits(const QString& s)
{
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    return true;
}

// Four decimal parts 0..255; the short and octal forms inet_aton also takes
// ("10.1", "010.0.0.1") name other addresses than they seem to and are refused.
bool IsDottedIpv4(const QString& s)
{
    const QStringList parts = s.split(QLatin1Char('.'));
    if (parts.size() != Ipv4Parts) return false;
    for (const QString& p : parts) {
        // The limit of three digits keeps toInt() from overflowing; it returns 0 on overflow,
        // which would pass the range test below.
        if (!IsDigits(p) || p.size() > 3) return false;
        if (p.size() > 1 && p.at(0) == QLatin1Char('0')) return false;
        if (p.toInt() > MaxIpv4Part) return false;
    }
    return true;
}

// Counts 16-bit groups: exactly eight without "::", at most seven with it, as the gap must stand
// for at least one group.
bool IsIpv6(const QString& s)
{
    // An embedded IPv4 address takes the place of the last two groups.
    QString head = s;
    int tailGroups = 0;
    const int lastColon = s.lastIndexOf(QLatin1Char(':'));
    // A dot after the last colon marks an IPv4 tail.
    if (lastColon >= 0 && s.indexOf(QLatin1Char('.'), lastColon) > lastColon) {
        if (!IsDottedIpv4(s.mid(lastColon + 1))) return false;
        head = s.left(lastColon + 1) + QLatin1Char('0'); // a stand-in group
        tailGroups = 1;
    }
    const int gap = head.indexOf(QLatin1String("::"));
    // Searching from gap + 1 also finds an overlapping pair, so "1:::2" is refused.
    if (gap >= 0 && head.indexOf(QLatin1String("::"), gap + 1) >= 0) return false;
    auto groupsOf = [](const QString& part, int* count) {
        *count = 0;
        // Nothing on one side of the gap, as before "::1", is zero groups. Without this test
        // split() would yield one empty group, which IsHexDigits refuses.
        if (part.isEmpty()) return true;
        for (const QString& g : part.split(QLatin1Char(':'))) {
            if (!IsHexDigits(g) || g.size() > MaxIpv6GroupDigits) return false;
            ++*count;
        }
        return true;
    };
    int groups = 0;
    if (gap < 0) {
        if (!groupsOf(head, &groups)) return false;
        return groups + tailGroups == Ipv6Groups;
    }
    int before = 0;
    int after = 0;
    if (!groupsOf(head.left(gap), &before) || !groupsOf(head.mid(gap + 2), &after)) return false;
    return before + after + tailGroups < Ipv6Groups;
}

// Letters, digits, hyphens and underscores in dot-separated labels: what the
// system's resolver is asked for and nothing that could mean anything else.
bool IsHostName(const QString& s, QString* why)
{
    if (s.size() > MaxHostLength) {
        *why = QStringLiteral("the host name is longer than %1 characters").arg(MaxHostLength);
        return false;
    }
    QString name = s;
    // Only one dot is dropped, so "host.." still ends in an empty label and is refused.
    if (name.endsWith(QLatin1Char('.'))) name.chop(1); // a fully qualified name
    for (const QString& label : name.split(QLatin1Char('.'))) {
        if (label.isEmpty()) {
            *why = QStringLiteral("the host name has an empty part");
            return false;
        }
        if (label.size() > MaxLabelLength) {
            *why = QStringLiteral("a part of the host name is longer than %1 characters")
                       .arg(MaxLabelLength);
            return false;
        }
        if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-'))) {
            *why = QStringLiteral("a part of the host name begins or ends with '-'");
            return false;
        }
        for (const QChar c : label) {
            // Only ASCII letters pass; a name with "é" is refused and reported as U+00e9.
            const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                            c == QLatin1Char('-') || c == QLatin1Char('_');
            if (!ok) {
                *why = QStringLiteral("the host name holds a character that no host name "
                                      "has (U+%1)")
                           .arg(c.unicode(), 4, 16, QLatin1Char('0'));
                return false;
            }
        }
    }
    return true;
}

QString UrlScheme(const QString& text)
{
    // A scheme as URLs write it: a letter, then letters, digits, + - or .
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    // Without a match captured(1) is empty, which both callers read as "no scheme".
    return scheme.match(text).captured(1);
}

} // namespace

QString NetUrl::toString() const
{
    if (kind == None) return QString();
    const QString scheme = kind == Rfc2217 ? Rfc2217Scheme : SocketScheme;
    const QString h = ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return scheme + h + QLatin1Char(':') + QString::number(port);
}

bool LooksLikeNetUrl(const QString& text)
{
    return !UrlScheme(text).isEmpty();
}

// On success reason is cleared, so a message from an earlier call does not linger.
NetUrl ParseNetUrl(const QString& text, QString* reason)
{
    NetUrl url;
    QString rest;
    if (text.startsWith(Rfc2217Scheme, Qt::CaseInsensitive)) {
        url.kind = NetUrl::Rfc2217;
        rest = text.mid(Rfc2217Scheme.size());
    } else if (text.startsWith(SocketScheme, Qt::CaseInsensitive)) {
        url.kind = NetUrl::Socket;
        rest = text.mid(SocketScheme.size());
    } else if (const QString scheme = UrlScheme(text); !scheme.isEmpty()) {
        // telnet:// is the usual slip: Telnet without the COM-PORT option
        // cannot set the line.
        return Refuse(reason, QStringLiteral("%1:// is not a network port this tool speaks: it "
                                             "must begin with rfc2217:// or socket://")
                                  .arg(scheme));
    } else {
        return Refuse(reason, QStringLiteral("not a network port: it must begin with "
                                             "rfc2217:// or socket://"));
    }
    // Runs over the whole rest before host and port are separated, so that a path or a user name
    // gets its own message instead of a complaint about the port. Even a lone trailing '/' is
    // refused.
    for (const QChar c : rest) {
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            return Refuse(reason, QStringLiteral("nothing may follow the port number "
                                                 "(no path, no options)"));
        if (c == QLatin1Char('@'))
            return Refuse(reason, QStringLiteral("a user name is not part of a network port"));
    }

    QString host;
    QString port;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) return Refuse(reason, QStringLiteral("the '[' of an IPv6 address is not closed"));
        // For "[::1]:4001" close is 4: the host is the 3 characters from index 1, and after is
        // ":4001".
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(QLatin1Char(':')))
            return Refuse(reason, QStringLiteral("the port number is missing (host:port)"));
        port = after.mid(1);
        // IsIpv6 would refuse the '%' as well; testing it first gives the clearer message.
        if (host.contains(QLatin1Char('%')))
            return Refuse(reason, QStringLiteral("an IPv6 zone (%) is not supported"));
        if (!IsIpv6(host)) return Refuse(reason, QStringLiteral("not an IPv6 address: ") + host);
        url.ipv6 = true;
    } else {
        // Cutting at the last colon leaves a colon in the host of an unbracketed IPv6 address:
        // "::1:4001" gives "::1", which leads to the hint about brackets.
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) return Refuse(reason, QStringLiteral("the port number is missing (host:port)"));
        host = rest.left(colon);
        port = rest.mid(colon + 1);
        if (host.contains(QLatin1Char(':')))
            return Refuse(reason, QStringLiteral("an IPv6 address must be written in brackets, "
                                                 "as in rfc2217://[::1]:4001"));
        if (host.isEmpty()) return Refuse(reason, QStringLiteral("the host is missing"));
        // A host of nothing but digits and dots must be a full IPv4 address and is not tried as a
        // name, so "10.1" never passes as a host name.
        bool numeric = true;
        for (const QChar c : host)
            if (!(c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
                numeric = false;
        if (numeric) {
            if (!IsDottedIpv4(host))
                return Refuse(reason, QStringLiteral("not an IPv4 address (four numbers 0-255 "
                                                     "with dots): ") + host);
        } else {
            QString why;
            if (!IsHostName(host, &why)) return Refuse(reason, why);
        }
    }
    // Five digits are at most 99999, well within an int, so toInt() cannot overflow before the
    // range test.
    if (!IsDigits(port) || port.size() > MaxPortDigits)
        return Refuse(reason, QStringLiteral("the port must be a number from 1 to %1").arg(MaxPort));
    const int number = port.toInt();
    if (number < 1 || number > MaxPort)
        return Refuse(reason, QStringLiteral("the port must be a number from 1 to %1").arg(MaxPort));
    url.host = host;
    // The range test above makes this narrowing lossless.
    url.port = static_cast<uint16_t>(number);
    if (reason) reason->clear();
    return url;
}
