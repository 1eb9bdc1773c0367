// libFuzzer target: arbitrary byte streams through the receive step, then the
// field readers over whatever reply it left behind.
//
// Input: byte 0 sets the bound for an endless stream (extraMs = byte 0 * 4),
// byte 1 how many received bytes make one millisecond of the scripted clock (0:
// bytes take no time), the rest is what the line delivers. When it runs dry the
// line is quiet and every read advances the clock by 1 ms, so every exchange
// ends. Each invariant that breaks aborts.
//
// The invariants are checked against references written here, apart from the
// link's own code (the ring, the frame's end, the checksum, the field readers,
// the hex digits), so that a fault in that code cannot agree with itself.
#include "CommandSet.h"
#include "Exchange.h"
#include "Frame.h"
#include "Platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

uint32_t FakeNow = 0;

class FuzzLine : public ByteSource
{
  public:
    FuzzLine(const uint8_t* d, size_t n, unsigned perMs) : data(d), size(n), bytesPerMs(perMs) {}

    bool ReadByte(uint8_t& b) override
    {
        ++reads;
        if (pos < size) {
            b = data[pos++];
            if (bytesPerMs != 0 && pos % bytesPerMs == 0) ++FakeNow;
            return true;
        }
        ++FakeNow;
        return false;
    }

    const uint8_t* data;
    size_t size;
    unsigned bytesPerMs;
    size_t pos = 0;
    uint64_t reads = 0;
};

void Require(bool ok)
{
    if (!ok) abort();
}

char RefHexDigit(unsigned v)
{
    return "0123456789ABCDEF"[v & 0x0Fu];
}

// A reply frame checks when its two characters before the CR are the XOR of
// every byte before them, LF included, in upper-case hex.
bool RefFrameChecks(const QByteArray& frame)
{
    const int n = static_cast<int>(frame.size());
    if (n < 4) return false;
    unsigned x = 0;
    for (int i = 0; i < n - 3; ++i)
        x ^= static_cast<uint8_t>(frame[i]);
    return frame[n - 3] == RefHexDigit(x >> 4) && frame[n - 2] == RefHexDigit(x);
}

// Characters first..last, 1-based, of reply, one at a time.
QByteArray RefField(const QByteArray& reply, int first, int last)
{
    QByteArray field;
    for (int i = first < 1 ? 1 : first; i <= last && i <= reply.size(); ++i)
        field.append(reply[i - 1]);
    return field;
}

// The eight positions as hex digits by way of the C library: anything but 0-9
// and A-F, and every missing position, counts as the digit 0.
uint32_t RefHexToInt(const QByteArray& text)
{
    std::string digits;
    for (int i = 0; i < 8; ++i) {
        const char c = i < text.size() ? text[i] : '0';
        digits += ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) ? c : '0';
    }
    return static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint32_t extraMs = static_cast<uint32_t>(data[0]) * 4u;
    const unsigned bytesPerMs = data[1];

    // Start anywhere on the 32-bit clock, the wrap included.
    FakeNow = 0xFFFFFF00u + static_cast<uint32_t>(size);
    SetClockSource([] { return FakeNow; });
    const uint32_t start = FakeNow;

    FuzzLine line(data + 2, size - 2, bytesPerMs);
    // A frame that ends always replaces rx.LastReply, and every frame begins with
    // LF: this marker survives only an exchange in which no frame ended.
    const QByteArray before = QByteArrayLiteral("<none>");
    ReceiveState rx;
    rx.LastReply = before;
    const bool ok = ReceiveReply(line, extraMs, rx);
    const uint32_t took = FakeNow - start;

    const QByteArray input(reinterpret_cast<const char*>(data + 2), static_cast<int>(size - 2));
    const int consumed = static_cast<int>(line.pos);

    // The reference ring: every byte read goes to the next of the 1024
    // positions, wrapping to 0. A frame ends at a CR when position 0 of the
    // ring holds LF; then a zero is written after it.
    const int ringEnd = consumed % RxBufferSize;
    const int crAt = consumed > 0 ? (consumed - 1) % RxBufferSize : 0;
    const bool ended = consumed > 0 && input[consumed - 1] == char(FrameEnd) &&
                       input[consumed - 1 - crAt] == char(FrameStartReply);
    Require(rx.RxCount == ringEnd);
    for (int k = 0; k < RxBufferSize; ++k) {
        uint8_t expected = 0;
        if (!(ended && k == ringEnd) && consumed > k) {
            const int last = consumed - 1 - ((consumed - 1 - k) % RxBufferSize);
            expected = static_cast<uint8_t>(input[last]);
        }
        Require(rx.RxBuffer[k] == expected);
    }
    // No frame ended before the last byte read: the exchange stops at the first.
    for (int j = 0; j + 1 < consumed; ++j)
        Require(
            !(input[j] == char(FrameEnd) && input[j - j % RxBufferSize] == char(FrameStartReply)));

    if (ended) {
        // A frame whose CR lands on the last position leaves the zero on
        // position 0: an empty reply, and false.
        const QByteArray frame = input.mid(consumed - 1 - crAt, crAt + 1);
        const bool whole = frame.size() < RxBufferSize;
        Require(ok == (whole && RefFrameChecks(frame)));
        const int zero = whole ? static_cast<int>(frame.indexOf('\0')) : 0;
        Require(rx.LastReply == (zero < 0 ? frame : frame.left(zero)));
    } else {
        Require(!ok);
        Require(rx.LastReply == before);
    }

    // The window is looked at only after idle reads, and the bound holds even
    // while bytes keep coming.
    Require(took <= ReplyWindowMs + extraMs + 2);
    if (!ok && line.pos == line.size && rx.LastReply == before) {
        // Ran dry without a frame: the first idle read past the window ended it.
        Require(took >= ReplyWindowMs);
    }

    // The field readers over the reply and over the raw input.
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int first = static_cast<int8_t>(data[0]);
    const int last = static_cast<int8_t>(data[1]);
    const QByteArray fields[] = {
        ReplyField(rx.LastReply, ReaderIdField),   ReplyField(rx.LastReply, SerialNumberField),
        ReplyField(rx.LastReply, CardNumberField), ReplyField(rx.LastReply, OutputModeField),
        ReplyField(raw, first, last),           ReplyField(rx.LastReply, first, last),
    };
    const QByteArray references[] = {
        RefField(rx.LastReply, 3, 4), RefField(rx.LastReply, 6, 13), RefField(rx.LastReply, 7, 14),
        RefField(rx.LastReply, 6, 6), RefField(raw, first, last), RefField(rx.LastReply, first, last),
    };
    for (int i = 0; i < 6; ++i) {
        Require(fields[i] == references[i]);
        Require(HexToInt(fields[i]) == RefHexToInt(fields[i]));
    }
    // Eight upper-case hex digits are a card number that prints back as itself.
    const QByteArray& digits = fields[2];
    bool upperHex = digits.size() == 8;
    for (char c : digits)
        upperHex = upperHex && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    if (upperHex) {
        const uint32_t card = HexToInt(digits);
        Require(ByteToHex(static_cast<uint8_t>(card >> 24)) +
                    ByteToHex(static_cast<uint8_t>(card >> 16)) +
                    ByteToHex(static_cast<uint8_t>(card >> 8)) +
                    ByteToHex(static_cast<uint8_t>(card)) ==
                digits);
    }
    Require(HexToInt(raw) == HexToInt(raw.left(8)));

    SetClockSource({});
    return 0;
}
