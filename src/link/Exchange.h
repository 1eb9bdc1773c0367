// One request-reply exchange with the reader over an open port.
#pragma once

#include "Comm.h"
#include "CommandSet.h"

#include <QByteArray>
#include <cstdint>

// How long a reply may take to end, counted from the end of sending.
constexpr uint32_t ReplyWindowMs = 120;

// Where received bytes come from: the port, a test's script, or a fuzzer.
class ByteSource
{
  public:
    virtual ~ByteSource() = default;
    // True with a byte; false when none came within about 1 ms.
    virtual bool ReadByte(uint8_t& b) = 0;
};

// Sends the command text in its frame over port and waits for the reply,
// which it leaves in port.RxBuffer, port.RxCount and port.LastReply. True for a
// reply with a valid checksum that ended within the window, and for a command
// that awaits no reply (its first two characters "00"). A port set to
// discard stale input (CommPort::setDiscardStaleInput) first drops what came
// in since its last exchange, about 1 ms more.
bool SendCommand(CommPort& port, const QByteArray& text);

// SendCommand with the reply taken apart: what came, as the protocol reads
// it (Reply::answers(text) tells whether it can be text's reply). An empty,
// invalid Reply when nothing ended within the window, or for a command that
// awaits no reply. The port's RxBuffer, RxCount and LastReply are left as
// SendCommand leaves them.
Reply ExchangeReply(CommPort& port, const QByteArray& text);

// The frame the last receive step on port collected (RxBuffer, RxCount) as
// the protocol reads it; an empty, invalid Reply when it collected nothing.
Reply ReceivedReply(const CommPort& port);

// The receive step alone: empties rx.RxBuffer, then collects bytes from src
// into it until a frame ends or the window runs out. extraMs bounds a peer
// that sends without pause and never ends a frame: once ReplyWindowMs + extraMs
// have passed the exchange ends with false even while bytes keep coming.
//
// sent is what went out since the last receive step (the command frame). A
// line whose receiver hears its own sending brings those bytes back first:
// before the first byte is kept, bytes that repeat sent in order from its
// start are dropped into rx.echoDropped (and rx.echoSeen set), and nothing
// else is. An LF is never taken for echo, since a reply begins with it; the
// first byte that does not repeat sent ends the echo, a cut-short echo
// included. The window is counted as without an echo.
bool ReceiveReply(ByteSource& src, uint32_t extraMs, ReceiveState& rx,
                  const QByteArray& sent = QByteArray());

// True when the frame in rx.RxBuffer (rx.RxCount bytes) carries the right
// checksum, compared byte for byte with upper-case digits.
bool CheckReply(const ReceiveState& rx);
