// libFuzzer target: the network port names (rfc2217://host:port,
// socket://host:port) as users type them. Only parsed: nothing here resolves
// a name or opens a connection.
//
// Each invariant that breaks aborts:
//   - a refused text always says why; an accepted one has a host, a port
//     1-65535, brackets exactly for an IPv6 address, and was a URL to begin with;
//   - an accepted URL printed and parsed again is an equal URL, which prints
//     the same;
//   - the scheme's case changes nothing.
#include "FuzzSupport.h"
#include "NetUrl.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

bool Same(const NetUrl& a, const NetUrl& b)
{
    return a.kind == b.kind && a.host == b.host && a.ipv6 == b.ipv6 && a.port == b.port;
}

// The text with the ASCII letters of its scheme (before "://") in upper
// case; other letters stay as they are (U+017F is an "S" in upper case, and
// no scheme).
QString SchemeUpper(const QString& text)
{
    QString out = text;
    const qsizetype end = text.indexOf(QLatin1String("://"));
    for (qsizetype i = 0; i < end; ++i) {
        if (out[i] >= QLatin1Char('a') && out[i] <= QLatin1Char('z'))
            out[i] = QChar(out[i].unicode() - 'a' + 'A');
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString reason;
    const NetUrl url = ParseNetUrl(text, &reason);
    if (!url.isValid()) {
        Require(!reason.isEmpty());
        Require(url.host.isEmpty() && url.port == 0);
    } else {
        Require(reason.isEmpty());
        Require(LooksLikeNetUrl(text));
        Require(!url.host.isEmpty() && url.port >= 1);
        Require(url.ipv6 == url.host.contains(QLatin1Char(':')));

        const QString printed = url.toString();
        QString again;
        const NetUrl reparsed = ParseNetUrl(printed, &again);
        Require(reparsed.isValid() && Same(reparsed, url));
        Require(reparsed.toString() == printed);
    }
    if (!LooksLikeNetUrl(text)) Require(!url.isValid());

    // "RFC2217://" and "Socket://" are the same ports.
    const NetUrl upper = ParseNetUrl(SchemeUpper(text));
    Require(upper.isValid() == url.isValid());
    if (url.isValid()) Require(Same(upper, url));
    return 0;
}
