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
    frame.append(ByteToHex(XorOf(frame.constData(), static_cast<int>(frame.size()))));
    frame.append(static_cast<char>(FrameEnd));
    return frame;
}

CommandFrame ParseCommandFrame(const QByteArray& frame)
{
    CommandFrame parsed;
    const int n = static_cast<int>(frame.size());
    if (n >= 4) parsed.text = frame.mid(1, n - 4);
    parsed.valid = n >= 5 && n <= MaxCommandFrameLength &&
                   frame.front() == static_cast<char>(FrameStartCommand) &&
                   frame.back() == static_cast<char>(FrameEnd) &&
                   frame.mid(n - 3, 2) ==
                       ByteToHex(FrameChecksum(parsed.text, static_cast<int>(parsed.text.size())));
    return parsed;
}

bool ReplyFrameValid(const QByteArray& frame)
{
    const int n = static_cast<int>(frame.size());
    if (n < 4 || frame.front() != static_cast<char>(FrameStartReply) ||
        frame.back() != static_cast<char>(FrameEnd))
        return false;
    return frame.mid(n - 3, 2) == ByteToHex(XorOf(frame.constData(), n - 3));
}

QByteArray ReplyPayload(const QByteArray& frame)
{
    if (frame.size() < 4) return QByteArray();
    return frame.mid(1, frame.size() - 4);
}

QList<CommandFrameSplitter::Piece> CommandFrameSplitter::feed(const char* data, int n)
{
    QList<Piece> pieces;
    QByteArray noise;
    auto flushNoise = [&] {
        if (noise.isEmpty()) return;
        pieces.append({noise, false});
        noise.clear();
    };
    for (int i = 0; i < n; ++i) {
        const char c = data[i];
        if (c == static_cast<char>(FrameStartCommand)) {
            if (inFrame) noise += frame;
            frame = QByteArray(1, c);
            inFrame = true;
        } else if (inFrame) {
            frame += c;
            if (c == static_cast<char>(FrameEnd)) {
                inFrame = false;
                flushNoise();
                pieces.append({frame, true});
            } else if (frame.size() > MaxCommandFrameLength) {
                noise += frame;
                inFrame = false;
            }
        } else {
            noise += c;
        }
    }
    flushNoise();
    return pieces;
}

void CommandFrameSplitter::reset()
{
    frame.clear();
    inFrame = false;
}
