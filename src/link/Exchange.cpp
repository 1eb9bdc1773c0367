#include "Exchange.h"

#include "Comm.h"
#include "Frame.h"
#include "LinkTrace.h"
#include "Platform.h"

#include <cstring>

uint8_t RxBuffer[RxBufferSize];
int RxCount = 0;
QByteArray LastReply;

namespace
{

// The open port as a byte source.
class PortByteSource : public ByteSource
{
  public:
    bool ReadByte(uint8_t& b) override { return ReadCommByte(b); }
};

// The time a whole buffer of characters takes on the line at its speed.
uint32_t BufferTimeMs()
{
    const int baud = CommBaudRate();
    if (baud <= 0) return 0;
    const uint64_t bits = static_cast<uint64_t>(RxBufferSize) * CommBitsPerChar();
    return static_cast<uint32_t>((bits * 1000u + static_cast<uint64_t>(baud) - 1) / baud);
}

} // namespace

bool SendCommand(const QByteArray& text)
{
    std::memset(RxBuffer, 0, sizeof RxBuffer);

    // A command text is at most 255 bytes. A longer one is refused: cut to
    // size it would still carry a valid checksum and reach the reader as some
    // other command.
    const int n = static_cast<int>(text.size());
    if (n > MaxCommandTextLength) {
        RxCount = 0;
        return false;
    }

    const QByteArray sum = ByteToHex(FrameChecksum(text, n));
    SendByte(FrameStartCommand);
    SendText(text.constData(), n);
    SendByte(static_cast<uint8_t>(sum.at(0)));
    SendByte(static_cast<uint8_t>(sum.at(1)));
    SendByte(FrameEnd);
    RxCount = 0;
    if (lcLink().isDebugEnabled()) TraceSent(char(FrameStartCommand) + text + sum + char(FrameEnd));

    if (n >= 2 && text.at(0) == '0' && text.at(1) == '0') {
        DelayMs(10);
        return true;
    }

    PortByteSource port;
    const bool ok = ReceiveReply(port, BufferTimeMs());
    if (lcLink().isDebugEnabled())
        TraceReceived(QByteArray(reinterpret_cast<const char*>(RxBuffer), RxCount), ok);
    return ok;
}

bool ReceiveReply(ByteSource& src, uint32_t extraMs)
{
    std::memset(RxBuffer, 0, sizeof RxBuffer);
    RxCount = 0;

    const uint32_t start = timeGetTime();
    const uint64_t limit = static_cast<uint64_t>(ReplyWindowMs) + extraMs;
    for (;;) {
        uint8_t b = 0;
        if (src.ReadByte(b)) {
            RxBuffer[RxCount] = b;
            if (++RxCount == RxBufferSize) RxCount = 0;
            if (b == FrameEnd && RxBuffer[0] == FrameStartReply) break;
            // The window is looked at only after an idle read, so a reply that
            // is still coming in is received to its end. A peer that never
            // pauses and never ends a frame is cut off once a whole buffer's
            // worth of line time has gone by on top of the window.
            if (static_cast<uint32_t>(timeGetTime() - start) > limit) return false;
            continue;
        }
        ProcessMessages();
        if (static_cast<uint32_t>(timeGetTime() - start) > ReplyWindowMs) return false;
    }

    RxBuffer[RxCount] = 0;
    LastReply = QByteArray(
        reinterpret_cast<const char*>(RxBuffer),
        static_cast<int>(qstrnlen(reinterpret_cast<const char*>(RxBuffer), RxBufferSize)));
    return CheckReply();
}

bool CheckReply()
{
    if (RxCount < 4) return false;
    const QByteArray sum = ByteToHex(XorOf(reinterpret_cast<const char*>(RxBuffer), RxCount - 3));
    return RxBuffer[RxCount - 3] == static_cast<uint8_t>(sum.at(0)) &&
           RxBuffer[RxCount - 2] == static_cast<uint8_t>(sum.at(1));
}
