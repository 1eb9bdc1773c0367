#include "CommandSet.h"

#include "Frame.h"

#include <cstdlib>

const char* const BaudRateList[BaudRateCount] = {
    "4800,n,8,1",  "4800,e,8,1",  "9600,n,8,1",  "9600,e,8,1",  "19200,n,8,1",  "19200,e,8,1",
    "38400,n,8,1", "38400,e,8,1", "57600,n,8,1", "57600,e,8,1", "115200,n,8,1", "115200,e,8,1",
};

bool IsSettingCommand(const QByteArray& text)
{
    return (text.startsWith(CmdSetReaderIdHead) || text.startsWith(CmdSetLineSettingHead) ||
            text.startsWith(CmdSetOutputModeHead)) &&
           text.size() > CmdSetOutputModeHead.size();
}

int LineSettingBaud(int index)
{
    if (index < 0 || index >= BaudRateCount) return 0;
    return std::atoi(BaudRateList[index]);
}

QByteArray CmdSetReaderId(const QByteArray& serial, const QByteArray& id2)
{
    return CmdSetReaderIdHead + serial + id2;
}

QByteArray CmdSetLineSetting(int index)
{
    return CmdSetLineSettingHead + QByteArray::number(index, 16).toUpper();
}

int LineSettingOfDigit(char digit)
{
    int index = -1;
    if (digit >= '0' && digit <= '9')
        index = digit - '0';
    else if (digit >= 'A' && digit <= 'F')
        index = digit - 'A' + 10;
    return index < BaudRateCount ? index : -1;
}

QByteArray CmdSetOutputMode(int mode, int wiegand, int rs485)
{
    return CmdSetOutputModeHead + QByteArray::number(mode) + QByteArray::number(wiegand) +
           QByteArray::number(rs485);
}

QByteArray ReplyField(const QByteArray& reply, int first, int last)
{
    if (first < 1) first = 1;
    if (last < first || first > reply.size()) return QByteArray();
    return reply.mid(first - 1, last - first + 1);
}

QByteArray ReplyField(const QByteArray& reply, FieldPosition field)
{
    return ReplyField(reply, field.first, field.last);
}

uint32_t HexToInt(const QByteArray& text)
{
    uint32_t result = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = i < text.size() ? text.at(i) : '\0';
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        result = result * 16u + digit;
    }
    return result;
}

int DecimalValue(const QByteArray& digits)
{
    if (digits.isEmpty()) return -1;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

namespace
{
// The frame up to its first zero byte, as the link keeps LastReply.
QByteArray UpToZero(const QByteArray& frame)
{
    const qsizetype zero = frame.indexOf('\0');
    return zero < 0 ? frame : frame.left(zero);
}
} // namespace

Reply::Reply(const QByteArray& frame)
    : bytes(frame), fieldText(UpToZero(frame)), isValid(ReplyFrameValid(frame))
{
}

QByteArray Reply::payload() const
{
    return ReplyPayload(bytes);
}

int Reply::readerId() const
{
    const QByteArray digits = field(ReaderIdField);
    return digits.size() == ReaderIdDigits ? DecimalValue(digits) : -1;
}

int Reply::digit(FieldPosition position) const
{
    const QByteArray c = field(position);
    if (c.size() != 1 || c[0] < '0' || c[0] > '9') return -1;
    return c[0] - '0';
}

bool Reply::answers(const QByteArray& command) const
{
    if (!isValid) return false;
    const int fixed = FixedReplyLength(command);
    return fixed == 0 || length() == fixed;
}

int FixedReplyLength(const QByteArray& command)
{
    if (command == CmdReaderInfo) return ReaderInfoReplyLength;
    return 0;
}
