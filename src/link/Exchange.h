// One request-reply exchange with the reader over the open port.
#pragma once

#include <QByteArray>
#include <cstdint>

constexpr int RxBufferSize = 1024;
// How long a reply may take to end, counted from the end of sending.
constexpr uint32_t ReplyWindowMs = 120;

extern uint8_t RxBuffer[RxBufferSize];
// Where the next received byte goes, and so the length of the frame after a
// true result. Wraps to 0 at 1024: the buffer is a ring and is never overrun.
extern int RxCount;
// The last reply frame that ended, from its LF to its CR; fields are picked out
// of it by 1-based position, the LF being position 1.
extern QByteArray LastReply;

// Where received bytes come from: the port, a test's script, or a fuzzer.
class ByteSource
{
  public:
    virtual ~ByteSource() = default;
    // True with a byte; false when none came within about 1 ms.
    virtual bool ReadByte(uint8_t& b) = 0;
};

// Sends the command text in its frame and waits for the reply. True for a reply
// with a valid checksum that ended within the window, and for a command that
// awaits no reply (its first two characters "00").
bool SendCommand(const QByteArray& text);

// The receive step alone: empties RxBuffer, then collects bytes from src into
// it until a frame ends or the window runs out. extraMs bounds a peer that sends without pause
// and never ends a frame: once ReplyWindowMs + extraMs have passed the
// exchange ends with false even while bytes keep coming.
bool ReceiveReply(ByteSource& src, uint32_t extraMs);

// True when the frame in RxBuffer (RxCount bytes) carries the right checksum,
// compared byte for byte with upper-case digits.
bool CheckReply();
