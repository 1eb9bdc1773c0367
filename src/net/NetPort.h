// A port behind a serial server on the network: rfc2217://host:port (Telnet
// with the COM-PORT option, the line setting sent to the server) or
// socket://host:port (raw TCP, the server's own line setting). It offers what
// the link needs of a serial line, with the same time-outs: writes that go out
// as given, one-byte reads that come back after about 1 ms without a byte, a
// line setting, the line's speed and character size, and close.
//
// Nothing is listened on. The host name goes to the system's resolver
// (getaddrinfo) and nowhere else. Every wait has a time-out, and what a server
// sends is read in bounded pieces, so a server that stalls or floods can
// neither hang the program nor grow its memory.
#pragma once

#include "ModeText.h"
#include "NetUrl.h"
#include "PortError.h"
#include "Rfc2217.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// Why a network port could not be opened, in the port's words (PortError.h):
//   BadUrl       the text is no rfc2217:// or socket:// URL (reason says why)
//   Unresolved   the resolver knows no such host, or gave no answer in time
//   Refused      the host answered, but nobody listens on that port
//   TimedOut     no connection within the time-out (host down, packets dropped)
//   Unreachable  no route to the host or its network
//   NotRfc2217   connected, but the server did not take up COM-PORT or the
//                line setting
//   IoError      any other failure of the system
// osError is the system's own error, as PortError.h tells it: errno or
// getaddrinfo's code on POSIX, the Winsock code on Windows.
struct NetOpenResult {
    PortError error = PortError::None;
    int osError = 0;  // 0 when none
    QString reason;   // what went wrong, in words for the user
    QString address;  // the address last tried, "192.0.2.1:4001" or "[::1]:4001"
};

class NetPort
{
  public:
    // How long opening may take in all: resolving, connecting and, for
    // rfc2217, the negotiation and the first line setting.
    static constexpr int DefaultOpenTimeoutMs = 3000;
    // How long a changed line setting waits for the server's confirmation.
    static constexpr int LineAnswerTimeoutMs = 1000;
    // Most bytes read from the socket at a time, and most data bytes held
    // between reads: a server that floods is left in the kernel's buffer,
    // which TCP's flow control keeps bounded.
    static constexpr int ReadChunkBytes = 512;
    static constexpr int MaxPendingBytes = 4096;

    NetPort() = default;
    ~NetPort();
    NetPort(const NetPort&) = delete;
    NetPort& operator=(const NetPort&) = delete;

    // Connects to url and, for rfc2217, negotiates COM-PORT and sets the line
    // that modeText names ("19200,e,8,1"; a text that cannot be read leaves
    // 9600,n,8,1). For socket:// the line is only recorded: the server's side
    // keeps its own. A port open before is closed first.
    NetOpenResult open(const QString& url, const QString& modeText,
                       int timeoutMs = DefaultOpenTimeoutMs);
    NetOpenResult open(const NetUrl& url, const QString& modeText,
                       int timeoutMs = DefaultOpenTimeoutMs);
    // The same with the line as settings already read.
    NetOpenResult open(const QString& url, const LineSettings& wanted,
                       int timeoutMs = DefaultOpenTimeoutMs);
    // Whether a server answers at url, for a listing: connects and, for
    // rfc2217, waits until the server takes up COM-PORT, then closes. No line
    // setting is sent and no data byte, so the serial line behind the server
    // stays as it is. The port is left closed.
    NetOpenResult probe(const QString& url, int timeoutMs = DefaultOpenTimeoutMs);

    bool isOpen() const { return fd >= 0; }
    const NetUrl& url() const { return where; }

    // Sends the n bytes as one write (0xFF doubled over rfc2217), so that each
    // of a frame's writes leaves as a segment of its own. Waits while the
    // socket takes nothing, but not longer than a second plus the bytes' time
    // on the line. False when not all went out.
    bool write(const char* bytes, int n);
    // True with a data byte; false when none came within about 1 ms. A
    // connection that has dropped also gives false after about 1 ms, never at
    // once, so that a caller polling it does not spin; gone() then tells.
    bool readByte(uint8_t& b);

    // A new line setting. Over rfc2217 it is sent when it differs from the
    // last one the server confirmed, and waits up to LineAnswerTimeoutMs for
    // the confirmation: true once confirmed. Over socket:// it is recorded
    // for baud() and bitsPerChar() only (true). False, nothing changed, for a
    // text that cannot be read.
    bool applyLine(const QString& modeText);
    // The same with the line as settings already read (true or false as
    // above, without the text's reading).
    bool applyLine(const LineSettings& settings);
    // The line's speed in bits per second and the bits one character takes on
    // it (start, data, parity, stop), as with a serial port. 0 and 10 when not
    // open.
    int baud() const;
    int bitsPerChar() const;
    // Whether the server has confirmed the line setting now in force (always
    // false over socket://, where nobody confirms it).
    bool lineConfirmed() const { return confirmed; }

    // The connection dropped (closed by the server, reset, or the host went
    // away): the network's form of a port that vanished.
    bool gone() const { return dropped; }

    void close();

    // Data bytes dropped because the server sent more than MaxPendingBytes
    // while a line setting waited for its confirmation.
    qint64 droppedBytes() const { return overflow; }

  private:
    // setLine false: stops once COM-PORT is agreed (a probe).
    NetOpenResult negotiate(qint64 deadlineMs, bool setLine = true);
    NetOpenResult connectTo(const NetUrl& url, const LineSettings& wanted, int timeoutMs,
                            bool setLine);
    // Reads once from the socket, waiting up to waitMs for something to read,
    // and takes apart what came. False when nothing could be read.
    bool pump(int waitMs);
    void takeEvents(const QList<telnet::Event>& events);
    bool sendAll(const QByteArray& bytes, int timeoutMs);
    bool waitForConfirmation(qint64 deadlineMs);

    int fd = -1;
    NetUrl where;
    bool dropped = false;
    telnet::Decoder decoder;
    telnet::Negotiator negotiator;
    telnet::ComPortAnswers answers;
    LineSettings line;
    bool confirmed = false;
    QByteArray pending; // data received, not yet read
    int pendingAt = 0;
    qint64 overflow = 0;
};
