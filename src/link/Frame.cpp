/*
 * Builds command and reply frames from one XOR helper and one hex formatter. The command checksum
 * mixes in its start byte separately; the reply checksum runs over the frame built so far.
 */
#include "Frame.h"

#include <algorithm>

uint8_t XorOf(const char* data, int n)
{
    uint8_t x = 0;
    for (int i = 0; i < n; ++i)
        x ^= static_cast<uint8_t>(data[i]);
    return x;
}

uint8_t FrameChecksum(const QByteArray& text, int n)
{
    n = std::clamp(n, 0, static_cast<int>(text.size()));
    // For "A00B" the text XORs to 0x03, and 0x09 ^ 0x03 = 0x0A, sent as "0A".
    return static_cast<uint8_t>(FrameStartCommand ^ XorOf(text.constData(), n));
}

QByteArray ByteToHex(uint8_t b)
{
    auto digit = [](int v) { return static_cast<char>(v <= 9 ? '0' + v : 'A' + (v - 10)); };
    QByteArray out(2, '0');
    out[0] = digit(b >> 4);
    out[1] = digit(b & 0x0F);
    return out;
}

QByteArray BuildCommandFrame(const QByteArray& text)
{
    QByteArray frame;
    frame.reserve(text.size() + 4);
    frame.append(static_cast<char>(FrameStartCommand));
    frame.append(text);
    frame.append(ByteToHex(FrameChecksum(text, static_cast<int>(text.size()))));
    frame.append(static_cast<char>(FrameEnd));
    return frame;
}

QByteArray BuildReplyFrame(const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 4);
    frame.append(static_cast<char>(FrameStartReply));
    frame.append(payload);
    // The frame holds just LF and payload here, so LF is counted: payload "A" gives 0x0A ^ 0x41 =
    // "4B".
    frame.append(ByteToHex(XorOf(frame.constData(), static_cast<int>(frame.size()))));
    frame.append(static_cast<char>(FrameEnd));
    return frame;
}
