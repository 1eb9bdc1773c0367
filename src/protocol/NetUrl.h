// The names of ports behind a serial server on the network, in the URL forms
// users know from pyserial: rfc2217://host:port (Telnet with the COM-PORT
// option, which carries the line setting) and socket://host:port (raw TCP: the
// server's own line setting applies). Pure values; the text is only taken
// apart here and never handed to a shell or anything that reads it again.
#pragma once

#include <QString>
#include <cstdint>

struct NetUrl {
    enum Kind { None, Rfc2217, Socket };
    Kind kind = None;
    QString host;      // a name, a dotted IPv4 address, or an IPv6 address without brackets
    bool ipv6 = false; // host is an IPv6 address
    uint16_t port = 0; // 1 .. 65535

    bool isValid() const { return kind != None; }
    // The URL written out again in its normal form (the scheme in lower case,
    // an IPv6 address in brackets).
    QString toString() const;
};

// True when text begins with a URL scheme ("rfc2217://", "socket://", but
// also "telnet://" or "tcp://"), in any case: such a text names a network
// port, and a fault in it (another scheme included) is an error to report,
// not a device path to try.
bool LooksLikeNetUrl(const QString& text);

// Takes text apart; on failure the result is not valid and reason (when given)
// says what is wrong in words for the user.
NetUrl ParseNetUrl(const QString& text, QString* reason = nullptr);
