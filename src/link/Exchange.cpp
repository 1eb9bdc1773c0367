#include "Exchange.h"

#include "Comm.h"
#include "Frame.h"
#include "LinkTrace.h"
#include "Platform.h"

#include <cstring>
#include <utility>

namespace
{

// The open port as a byte source.
class PortByteSource : public ByteSource
{
  public:
    explicit PortByteSource(CommPort& p) : port(p) {}
    bool ReadByte(uint8_t& b) override { return port.ReadCommByte(b); }

  private:
    CommPort& port;
};

// The time a whole buffer of characters takes on the line at its speed.
uint32_t BufferTimeMs(const CommPort& port)
{
    const int baud = port.CommBaudRate();
    if (baud <= 0) return 0;
    const uint64_t bits = static_cast<uint64_t>(RxBufferSize) * port.CommBitsPerChar();
    return static_cast<uint32_t>((bits * 1000u + static_cast<uint64_t>(baud) - 1) / baud);
}

} // namespace

bool SendCommand(CommPort& port, const QByteArray& text)
{
    if (port.discardsStaleInput()) port.DiscardInput();
    port.clearWriteResult();
    ReceiveState& rx = port.receive;
    std::memset(rx.RxBuffer, 0, sizeof rx.RxBuffer);

    // A command text is at most 255 bytes. A longer one is refused: cut to
    // size it would still carry a valid checksum and reach the reader as some
    // other command.
    const int n = static_cast<int>(text.size());
    if (n > MaxCommandTextLength) {
        rx.RxCount = 0;
        return false;
    }

    const QByteArray sum = ByteToHex(FrameChecksum(text, n));
    port.SendByte(FrameStartCommand);
    port.SendText(text.constData(), n);
    port.SendByte(static_cast<uint8_t>(sum.at(0)));
    port.SendByte(static_cast<uint8_t>(sum.at(1)));
    port.SendByte(FrameEnd);
    rx.RxCount = 0;
    const QByteArray frame = char(FrameStartCommand) + text + sum + char(FrameEnd);
    if (lcLink().isDebugEnabled()) TraceSent(port.TraceName(), frame);

    // Nothing is read here, so an echo of this frame is still on its way: it
    // is taken as echo by the next receive step, ahead of that one's frame.
    port.unreadSent += frame;
    // Without a receive step in between, only the newest frames are looked for.
    if (port.unreadSent.size() > RxBufferSize) port.unreadSent = frame;
    if (n >= 2 && text.at(0) == '0' && text.at(1) == '0') {
        DelayMs(10);
        return true;
    }

    PortByteSource source(port);
    const QByteArray sent = std::exchange(port.unreadSent, QByteArray());
    const bool ok = ReceiveReply(source, BufferTimeMs(port), rx, sent);
    if (lcLink().isDebugEnabled()) {
        if (!port.echoDropped.isEmpty()) TraceEcho(port.TraceName(), port.echoDropped);
        TraceReceived(port.TraceName(),
                      QByteArray(reinterpret_cast<const char*>(port.RxBuffer), port.RxCount), ok);
        if (!ok && !port.LastReadResult().ok())
            TraceLineFailure(port.TraceName(), "read", port.LastReadResult());
    }
    return ok;
}

Reply ReceivedReply(const CommPort& port)
{
    if (port.RxCount <= 0) return Reply();
    return Reply(QByteArray(reinterpret_cast<const char*>(port.RxBuffer), port.RxCount));
}

Reply ExchangeReply(CommPort& port, const QByteArray& text)
{
    // A frame that ended: the receive step leaves its LF in RxBuffer[0] and
    // its CR last. Parsed after receiving; the byte loop knows nothing of it.
    const bool ended =
        SendCommand(port, text) || (port.RxCount > 0 && port.RxBuffer[0] == FrameStartReply &&
                                    port.RxBuffer[port.RxCount - 1] == FrameEnd);
    if (!ended) return Reply();
    return ReceivedReply(port);
}

bool ReceiveReply(ByteSource& src, uint32_t extraMs, ReceiveState& rx, const QByteArray& sent)
{
    std::memset(rx.RxBuffer, 0, RxBufferSize);
    rx.RxCount = 0;
    rx.echoDropped.clear();
    // Echo is looked for only until the first byte is kept.
    bool inEcho = !sent.isEmpty();

    const uint32_t start = platform::timeGetTime();
    const uint64_t limit = static_cast<uint64_t>(ReplyWindowMs) + extraMs;
    for (;;) {
        uint8_t b = 0;
        if (src.ReadByte(b)) {
            if (inEcho) {
                const qsizetype at = rx.echoDropped.size();
                if (b != FrameStartReply && at < sent.size() && b == uint8_t(sent.at(at))) {
                    rx.echoDropped += char(b);
                    rx.echoSeen = true;
                    if (static_cast<uint32_t>(platform::timeGetTime() - start) > limit) return false;
                    continue;
                }
                inEcho = false;
            }
            rx.RxBuffer[rx.RxCount] = b;
            if (++rx.RxCount == RxBufferSize) rx.RxCount = 0;
            if (b == FrameEnd && rx.RxBuffer[0] == FrameStartReply) break;
            // The window is looked at only after an idle read, so a reply that
            // is still coming in is received to its end. A peer that never
            // pauses and never ends a frame is cut off once a whole buffer's
            // worth of line time has gone by on top of the window.
            if (static_cast<uint32_t>(platform::timeGetTime() - start) > limit) return false;
            continue;
        }
        ProcessMessages();
        if (static_cast<uint32_t>(platform::timeGetTime() - start) > ReplyWindowMs) return false;
    }

    rx.RxBuffer[rx.RxCount] = 0;
    rx.LastReply = QByteArray(
        reinterpret_cast<const char*>(rx.RxBuffer),
        static_cast<int>(qstrnlen(reinterpret_cast<const char*>(rx.RxBuffer), RxBufferSize)));
    return CheckReply(rx);
}

bool CheckReply(const ReceiveState& rx)
{
    if (rx.RxCount < 4) return false;
    const QByteArray sum =
        ByteToHex(XorOf(reinterpret_cast<const char*>(rx.RxBuffer), rx.RxCount - 3));
    return rx.RxBuffer[rx.RxCount - 3] == static_cast<uint8_t>(sum.at(0)) &&
           rx.RxBuffer[rx.RxCount - 2] == static_cast<uint8_t>(sum.at(1));
}
