// libFuzzer target: arbitrary byte streams through the receive step, then the
// field readers over whatever reply it left behind.
//
// Input: byte 0 sets the bound for an endless stream (extraMs = byte 0 * 4),
// byte 1 how many received bytes make one millisecond of the scripted clock (0:
// bytes take no time), the rest is what the line delivers. When it runs dry the
// line is quiet and every read advances the clock by 1 ms, so every exchange
// ends. Each invariant that breaks aborts.
#include "CommandSet.h"
#include "Exchange.h"
#include "Frame.h"
#include "Platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    // A frame that ends always replaces LastReply, and every frame begins with
    // LF: this marker survives only an exchange in which no frame ended.
    const QByteArray before = QByteArrayLiteral("<none>");
    LastReply = before;
    const bool ok = ReceiveReply(line, extraMs);
    const uint32_t took = FakeNow - start;

    Require(RxCount >= 0 && RxCount < RxBufferSize);
    Require(LastReply.size() < RxBufferSize);
    // The window is looked at only after idle reads, and the bound holds even
    // while bytes keep coming.
    Require(took <= ReplyWindowMs + extraMs + 2);
    if (ok) {
        Require(RxCount >= 4);
        Require(RxBuffer[RxCount - 1] == FrameEnd);
        Require(RxBuffer[0] == FrameStartReply);
        Require(LastReply.size() <= RxCount);
        Require(CheckReply());
    }
    if (!ok && line.pos == line.size && LastReply == before) {
        // Ran dry without a frame: the first idle read past the window ended it.
        Require(took >= ReplyWindowMs);
    }

    // The field readers over the reply and over the raw input.
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int first = static_cast<int8_t>(data[0]);
    const int last = static_cast<int8_t>(data[1]);
    const QByteArray fields[] = {
        ReplyField(LastReply, ReaderIdField),   ReplyField(LastReply, SerialNumberField),
        ReplyField(LastReply, CardNumberField), ReplyField(LastReply, OutputModeField),
        ReplyField(raw, first, last),           ReplyField(LastReply, first, last),
    };
    for (const QByteArray& field : fields) {
        Require(field.size() <= raw.size() || field.size() <= LastReply.size());
        (void)HexToInt(field);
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
