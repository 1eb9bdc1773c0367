// Frame layer of the reader protocol: pure value-level pieces, no I/O.
//
// Command frame (tool to reader): TAB, command text (1..255 ASCII bytes),
// two upper-case hex checksum digits, CR. Reply frame (reader to tool): LF,
// payload (any bytes but CR), two upper-case hex checksum digits, CR. In both
// directions the checksum is the XOR of every byte before the checksum field,
// the start byte included.
#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>

constexpr uint8_t FrameStartCommand = 0x09; // TAB
constexpr uint8_t FrameStartReply = 0x0A;   // LF
constexpr uint8_t FrameEnd = 0x0D;          // CR

// A command text's length is carried in one byte.
constexpr int MaxCommandTextLength = 255;
// TAB, the text, two checksum digits, CR.
constexpr int MaxCommandFrameLength = MaxCommandTextLength + 4;

// 0x09 XOR each of the first n bytes of text (n is clamped to the text's length).
uint8_t FrameChecksum(const QByteArray& text, int n);

// The two upper-case hex digits of b, high nibble first.
QByteArray ByteToHex(uint8_t b);

// The whole command frame for a command text, as it travels on the line.
QByteArray BuildCommandFrame(const QByteArray& text);

// The whole reply frame for a payload: LF, payload, checksum, CR.
QByteArray BuildReplyFrame(const QByteArray& payload);

// XOR, starting from 0, of all bytes of data.
uint8_t XorOf(const char* data, int n);

// --- Reading frames: the reader's side of the line, and the tests' ----------

// A whole command frame taken apart: the text between the TAB and the
// checksum, and whether the frame is well formed (TAB first, CR last, a text
// of 1..255 bytes) with the right checksum in upper-case digits.
struct CommandFrame {
    QByteArray text;
    bool valid = false;
};
CommandFrame ParseCommandFrame(const QByteArray& frame);

// Whether a whole reply frame (LF .. CR) carries the right checksum in
// upper-case digits; its payload, or nothing for a frame too short to have one.
bool ReplyFrameValid(const QByteArray& frame);
QByteArray ReplyPayload(const QByteArray& frame);

// Cuts the bytes that arrive on a line into command frames, the way a reader
// listens: a TAB begins a frame (a frame left unfinished becomes noise), a CR
// ends it, and a frame that grows past the longest command frame is given up as
// noise. Bytes outside any frame are noise too. An unfinished frame is kept for
// the next feed.
class CommandFrameSplitter
{
  public:
    struct Piece {
        QByteArray bytes;
        bool isFrame = false; // false: noise, bytes that make no frame
    };
    // The frames and the noise in the order they ended; noise next to noise is
    // one piece.
    QList<Piece> feed(const char* data, int n);
    QList<Piece> feed(const QByteArray& bytes)
    {
        return feed(bytes.constData(), int(bytes.size()));
    }
    void reset();

  private:
    QByteArray frame;
    bool inFrame = false;
};
