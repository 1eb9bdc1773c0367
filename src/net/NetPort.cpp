// The network port: getaddrinfo, a non-blocking TCP socket, a poll for every
// wait (SocketApi.h serves both POSIX and Winsock).
#include "NetPort.h"

#include "ModeText.h"
#include "NetConnect.h"
#include "SocketApi.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace
{

// The serial read's quiet time, which readByte keeps.
constexpr auto ReadQuiet = std::chrono::milliseconds(1);
// A write waits this long on top of its bytes' time on the line.
constexpr int WriteSlackMs = 1000;

QString OsText(const char* what, int error)
{
    return SocketErrorText(what, error);
}

NetOpenResult Failed(PortError error, int osError, const QString& reason,
                     const QString& address = {})
{
    NetOpenResult r;
    r.error = error;
    r.osError = osError;
    r.reason = reason;
    r.address = address;
    return r;
}

NetOpenResult SendFailed()
{
    const int error = SocketError();
    return Failed(PortError::IoError, SystemSocketError(error), OsText("send", error));
}

} // namespace

NetPort::~NetPort()
{
    close();
}

NetOpenResult NetPort::open(const QString& url, const QString& modeText, int timeoutMs)
{
    QString why;
    const NetUrl parsed = ParseNetUrl(url, &why);
    if (!parsed.isValid()) {
        // A bad URL closes the port open before too, so a failed open does not leave the old
        // connection in use.
        close();
        return Failed(PortError::BadUrl, 0, why);
    }
    return open(parsed, modeText, timeoutMs);
}

NetOpenResult NetPort::open(const NetUrl& url, const QString& modeText, int timeoutMs)
{
    return connectTo(url, ParseModeText(modeText).value_or(LineSettings()), timeoutMs, true);
}

NetOpenResult NetPort::open(const QString& url, const LineSettings& wanted, int timeoutMs)
{
    QString why;
    const NetUrl parsed = ParseNetUrl(url, &why);
    if (!parsed.isValid()) {
        close();
        return Failed(PortError::BadUrl, 0, why);
    }
    return connectTo(parsed, wanted, timeoutMs, true);
}

NetOpenResult NetPort::probe(const QString& url, int timeoutMs)
{
    QString why;
    const NetUrl parsed = ParseNetUrl(url, &why);
    close();
    if (!parsed.isValid()) return Failed(PortError::BadUrl, 0, why);
    // The result holds its own address and reason, so closing the socket next loses nothing the
    // caller needs. With setLine false, negotiate stops before LineRequests.
    const NetOpenResult result = connectTo(parsed, LineSettings(), timeoutMs, false);
    close();
    return result;
}

NetOpenResult NetPort::connectTo(const NetUrl& url, const LineSettings& wanted, int timeoutMs,
                                 bool setLine)
{
    close();
    if (!url.isValid())
        return Failed(PortError::BadUrl, 0, QStringLiteral("no network port given"));
    // One deadline covers all the steps: with 3000 ms, a lookup that takes 1200 leaves 1800 for
    // connecting, negotiating and the line setting together. A negative time-out counts as 0.
    const qint64 deadline = NowMs() + std::max(timeoutMs, 0);
    where = url;
    // State of an earlier connection must not reach this one: a half-read Telnet command, spent
    // answer counts or an old confirmation would be taken for the new server's. dropped is cleared
    // here and not in close(), so gone() still tells after a close.
    dropped = false;
    decoder = telnet::Decoder();
    negotiator = telnet::Negotiator();
    answers = telnet::ComPortAnswers();
    confirmed = false;
    pending.clear();
    pendingAt = 0;
    overflow = 0;
    line = wanted;

    int code = 0;
    bool resolverTimedOut = false;
    const AddrList list = Resolve(url, deadline, &code, &resolverTimedOut);
    if (!list) {
        if (resolverTimedOut)
            return Failed(PortError::Unresolved, code,
                          QStringLiteral("the name %1 was not resolved within %2 ms")
                              .arg(url.host)
                              .arg(timeoutMs));
#ifdef EAI_SYSTEM
        if (code == EAI_SYSTEM)
            return Failed(PortError::Unresolved, errno, OsText("getaddrinfo", errno));
#endif
        return Failed(PortError::Unresolved, code,
                      QStringLiteral("%1: %2").arg(url.host, ResolveErrorText(code)));
    }

    QString address;
    int error = ETIMEDOUT;
    // The first address that connects wins. A refusal or a missing route moves on to the next
    // address; a time-out ends the walk, as the addresses share the deadline. On failure fd ends
    // as -1, and error and address are those of the last attempt.
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        address = AddressText(ai->ai_addr);
        fd = ConnectTo(ai, deadline, &error);
        if (fd >= 0 || error == ETIMEDOUT) break;
    }
    if (fd < 0) {
        const PortError kind = ErrorOfConnect(error);
        const QString reason =
            kind == PortError::TimedOut
                ? QStringLiteral("no connection to %1 within %2 ms").arg(address).arg(timeoutMs)
                : OsText("connect", error) + QStringLiteral(" (%1)").arg(address);
        return Failed(kind, SystemSocketError(error), reason, address);
    }
    // Each write of a frame must leave at once as a segment of its own: the
    // reader tells the frame's parts apart by the pauses between them.
    SetNoDelay(fd);

    if (url.kind == NetUrl::Socket) {
        NetOpenResult ok;
        ok.address = address;
        return ok;
    }
    NetOpenResult result = negotiate(deadline, setLine);
    result.address = address;
    if (result.error != PortError::None) {
        close();
        where = url;
    }
    return result;
}

NetOpenResult NetPort::negotiate(qint64 deadlineMs, bool setLine)
{
    if (!sendAll(negotiator.start(true), MsLeft(deadlineMs))) return SendFailed();
    // Only the COM-PORT option decides here; replies to the other options are sent from pump()
    // through takeEvents as they come in. One pump may bring part of an answer or none, hence the
    // loop against the deadline.
    while (!negotiator.comPortAgreed() && !negotiator.comPortRefused()) {
        if (dropped)
            return Failed(PortError::NotRfc2217, 0,
                          QStringLiteral("the server closed the connection during the "
                                         "RFC 2217 negotiation"));
        const int left = MsLeft(deadlineMs);
        if (left <= 0)
            return Failed(PortError::NotRfc2217, ETIMEDOUT,
                          QStringLiteral("no answer to the RFC 2217 (COM-PORT) offer: the server "
                                         "does not speak RFC 2217, or is busy"));
        pump(left);
    }
    if (negotiator.comPortRefused())
        return Failed(PortError::NotRfc2217, 0,
                      QStringLiteral("the server refused the RFC 2217 (COM-PORT) option"));
    decoder.setBinary(negotiator.binaryFromServer());
    if (!setLine) return NetOpenResult();
    if (!sendAll(telnet::LineRequests(line), MsLeft(deadlineMs))) return SendFailed();
    if (!waitForConfirmation(deadlineMs))
        return Failed(
            PortError::NotRfc2217, ETIMEDOUT,
            dropped
                ? QStringLiteral("the server closed the connection before it "
                                 "confirmed the line setting")
                : QStringLiteral("the server did not confirm the line setting %1").arg(line.baud));
    // What came before the line was set (a server's greeting, bytes at the
    // server's old speed) belongs to no reply.
    pending.clear();
    pendingAt = 0;
    return NetOpenResult();
}

bool NetPort::waitForConfirmation(qint64 deadlineMs)
{
    // The answers are checked before the drop and the deadline, so a confirmation that came in the
    // last read still counts. Data bytes arriving meanwhile pile up in pending, up to
    // MaxPendingBytes.
    while (!answers.confirm(line)) {
        const int left = MsLeft(deadlineMs);
        if (dropped || left <= 0) return false;
        pump(left);
    }
    confirmed = true;
    return true;
}

bool NetPort::pump(int waitMs)
{
    if (fd < 0 || dropped) return false;
    short revents = 0;
    const int r = PollSocket(fd, POLLIN, waitMs, &revents);
    // A quiet wait and a failed poll look the same to the callers; each checks its own deadline
    // and calls again.
    if (r <= 0) return false;
    char chunk[ReadChunkBytes];
    int n;
    int error = 0;
    do {
        n = static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
        error = n < 0 ? SocketError() : 0;
    } while (n < 0 && error == EINTR);
    // recv giving 0 is the server's orderly close. An error other than an interrupted call or an
    // empty socket also counts as a drop, after which pump and sendAll refuse at once.
    if (n == 0 || (n < 0 && error != EAGAIN && error != EWOULDBLOCK)) {
        dropped = true;
        return false;
    }
    if (n < 0) return false;
    QByteArray data;
    QList<telnet::Event> events;
    if (where.kind == NetUrl::Rfc2217) {
        decoder.feed(chunk, static_cast<int>(n), data, events);
    } else {
        data = QByteArray(chunk, static_cast<int>(n));
    }
    // Reading only moves pendingAt forward; the buffer is emptied here, once all of it has been
    // read.
    if (pendingAt > 0 && pendingAt == pending.size()) {
        pending.clear();
        pendingAt = 0;
    }
    // Only unread bytes count against the limit. With 4000 unread there is room for 96: of 512 new
    // data bytes the first 96 are kept and 416 are added to overflow.
    const int room = MaxPendingBytes - static_cast<int>(pending.size() - pendingAt);
    const int take = std::min(room, static_cast<int>(data.size()));
    if (take > 0) pending.append(data.constData(), take);
    overflow += data.size() - std::max(take, 0);
    takeEvents(events);
    return true;
}

void NetPort::takeEvents(const QList<telnet::Event>& events)
{
    QByteArray replies;
    for (const telnet::Event& e : events) {
        if (e.kind == telnet::Event::Negotiation) {
            replies += negotiator.answer(e.code, e.option);
        } else if (e.kind == telnet::Event::Subnegotiation && e.option == telnet::OptComPort) {
            telnet::TakeComPortAnswer(e.body, answers);
        }
        // Commands (NOP, GA, ...), other options' subnegotiations and dropped
        // ones carry nothing this port needs.
    }
    // A WILL or WONT for BINARY among these events may have changed whether the server's CR
    // carries a NUL, which the decoder must know for the next chunk.
    decoder.setBinary(negotiator.binaryFromServer());
    if (!replies.isEmpty()) sendAll(replies, WriteSlackMs);
}

bool NetPort::sendAll(const QByteArray& bytes, int timeoutMs)
{
    if (fd < 0 || dropped) return false;
    const qint64 deadline = NowMs() + timeoutMs;
    qint64 done = 0;
    while (done < bytes.size()) {
        const int w = static_cast<int>(::send(fd, bytes.constData() + done,
                                              static_cast<int>(bytes.size() - done), MSG_NOSIGNAL));
        // The kernel may take only part of the bytes; done marks where the next send starts.
        if (w > 0) {
            done += w;
            continue;
        }
        const int error = w < 0 ? SocketError() : 0;
        if (w < 0 && error == EINTR) continue;
        if (w < 0 && error != EAGAIN && error != EWOULDBLOCK) {
            // These three mean the connection itself is gone, so gone() turns true; another error
            // fails this send alone.
            if (error == EPIPE || error == ECONNRESET || error == ENOTCONN) dropped = true;
            return false;
        }
        const int left = MsLeft(deadline);
        if (left <= 0) return false;
        short revents = 0;
        const int r = PollSocket(fd, POLLOUT, left, &revents);
        if (r < 0 && SocketError() == EINTR) continue;
        if (r <= 0) return false;
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            dropped = true;
            return false;
        }
    }
    return true;
}

bool NetPort::write(const char* bytes, int n)
{
    if (fd < 0 || n <= 0) return n == 0;
    const QByteArray data(bytes, n);
    const QByteArray wire = where.kind == NetUrl::Rfc2217
                                ? telnet::EscapeData(data, negotiator.binaryToServer())
                                : data;
    // The time n characters take on the serial line: 96 bytes at 9600 baud, 10 bits each, give 100
    // ms, so the write may take 1100 ms in all. n is used and not wire.size(), as the escape bytes
    // do not reach the serial line. The product is taken in 64 bits so that a large n does not
    // overflow it, and a speed below 50 counts as 50, which also rules out a division by zero.
    const int wireMs = static_cast<int>(static_cast<qint64>(n) * bitsPerChar() * MsPerSecond /
                                        std::max(baud(), 50));
    return sendAll(wire, WriteSlackMs + wireMs);
}

bool NetPort::readByte(uint8_t& b)
{
    const auto end = std::chrono::steady_clock::now() + ReadQuiet;
    for (;;) {
        // Bytes already held are handed out first, even after the connection has dropped.
        if (pendingAt < pending.size()) {
            b = static_cast<uint8_t>(pending.at(pendingAt++));
            return true;
        }
        if (fd < 0 || dropped) break;
        // What came may have been only Telnet commands: read again within the
        // same millisecond.
        pump(WholeMsUntil(end));
        if (pendingAt < pending.size()) continue;
        if (std::chrono::steady_clock::now() >= end) return false;
    }
    // No port, or one whose connection dropped: take the millisecond a quiet
    // line would have taken, so that the caller's wait does not spin.
    std::this_thread::sleep_until(end);
    return false;
}

bool NetPort::applyLine(const QString& modeText)
{
    LineSettings settings = line;
    if (!ApplyModeText(modeText, settings)) return false;
    return applyLine(settings);
}

bool NetPort::applyLine(const LineSettings& settings)
{
    if (where.kind != NetUrl::Rfc2217 || fd < 0) {
        line = settings;
        confirmed = false;
        return true;
    }
    // Skipped only when the server has confirmed this very setting; after a failed attempt
    // confirmed is false and the same setting is sent again.
    if (confirmed && settings == line) return true;
    line = settings;
    confirmed = false;
    if (!sendAll(telnet::LineRequests(line), LineAnswerTimeoutMs)) return false;
    // The wait's own time starts after the send. answers still holds the server's earlier values,
    // but confirm() compares them with the new line, so a changed field matches only once its new
    // answer is in.
    return waitForConfirmation(NowMs() + LineAnswerTimeoutMs);
}

int NetPort::baud() const
{
    if (fd < 0) return 0;
    return line.baud;
}

int NetPort::bitsPerChar() const
{
    if (fd < 0) return 10;
    // A start bit, the data bits, a parity bit unless parity is 'n', and the stop bits: 8,n,1
    // gives 10 and 8,e,1 gives 11. One and a half stop bits (15) count as 2, which rounds the time
    // up.
    return 1 + line.dataBits + (line.parity == 'n' ? 0 : 1) + (line.stopBits == 10 ? 1 : 2);
}

void NetPort::close()
{
    // Unread data is thrown away, while where and line keep their values; baud() and bitsPerChar()
    // therefore look at fd first.
    CloseSocket(fd);
    fd = -1;
    pending.clear();
    pendingAt = 0;
}
