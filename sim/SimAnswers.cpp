#include "SimAnswers.h"

#include "CommandSet.h"

#include <cctype>

namespace
{

QByteArray IdDigits(int v)
{
    return QByteArray::number(v).rightJustified(ReaderIdDigits, '0');
}

// The payload of a reply up to where its data begins: the command letter, the
// reader's ID where the tool reads it, and dashes between. The LF is position
// 1 of a reply, so position p is payload index p - 2.
QByteArray ReplyHead(char letter, int id, int dataPosition)
{
    QByteArray head(dataPosition - 2, '-');
    head[0] = letter;
    head.replace(ReaderIdField.first - 2, ReaderIdDigits, IdDigits(id));
    return head;
}

// An "A00F" reply tells at the position before the card number whether a card
// is there.
constexpr int CardFlagPosition = CardNumberField.first - 1;
constexpr int ModeDigits = 3;

bool IsDecimalDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool IsModeDigits(const QByteArray& m)
{
    auto digitBelow = [](char c, int count) { return c >= '0' && c < '0' + count; };
    return m.size() == ModeDigits && digitBelow(m[0], OutputModeCount) &&
           digitBelow(m[1], WiegandFormatCount) && digitBelow(m[2], Rs485FormatCount);
}

SimAnswer AnswerCommand(const SimReaderState& state, const QByteArray& text)
{
    SimAnswer a;
    a.next = state;
    SimReaderState& next = a.next;
    // Every reply starts with the command letter (the last one of the command's
    // head), the reader's ID and a dash; the data follows. A new ID shows
    // already in the reply that sets it.
    auto head = [&](const QByteArray& command, int dataPosition) {
        return ReplyHead(command.back(), next.id, dataPosition);
    };
    // What a setting command carries after its head.
    auto parameters = [&](const QByteArray& commandHead) { return text.mid(commandHead.size()); };

    if (text == CmdReaderInfo) {
        a.payload = head(CmdReaderInfo, SerialNumberField.first) + state.serial;
    } else if (text == CmdVersion) {
        a.payload = head(CmdVersion, VersionField.first) + state.version;
    } else if (text == CmdReadMode) {
        a.payload = head(CmdReadMode, OutputModeField.first) + state.mode;
    } else if (text == CmdReadCard) {
        if (next.cards.empty()) {
            a.payload = head(CmdReadCard, CardFlagPosition) + '0';
        } else {
            a.payload = head(CmdReadCard, CardFlagPosition) + '1' + next.cards.front();
            next.cards.pop_front();
        }
    } else if (text.startsWith(CmdSetOutputModeHead) &&
               text.size() == CmdSetOutputModeHead.size() + ModeDigits) {
        const QByteArray mode = parameters(CmdSetOutputModeHead);
        if (!IsModeDigits(mode)) return a;
        next.mode = mode;
        a.payload = head(CmdSetOutputModeHead, OutputModeField.first) + "OK";
    } else if (text.startsWith(CmdSetReaderIdHead) &&
               text.size() == CmdSetReaderIdHead.size() + SerialNumberLength + ReaderIdDigits) {
        // The serial number addresses the reader: on a shared RS485 line a
        // reader keeps quiet about a command meant for another one.
        const QByteArray given = parameters(CmdSetReaderIdHead);
        if (given.left(SerialNumberLength) != state.serial) return a;
        const QByteArray id = given.mid(SerialNumberLength);
        if (!IsDecimalDigit(id[0]) || !IsDecimalDigit(id[1]) || id.toInt() < MinReaderId) return a;
        next.id = id.toInt();
        a.payload = head(CmdSetReaderIdHead, SerialNumberField.first) + "OK";
    } else if (text.startsWith(CmdSetLineSettingHead) &&
               text.size() == CmdSetLineSettingHead.size() + 1) {
        const int index = LineSettingOfDigit(text.back());
        if (index < 0) return a;
        // The reply still goes out at the old setting; the new one holds from
        // the next frame on.
        a.payload = head(CmdSetLineSettingHead, SerialNumberField.first) + "OK";
        next.line = index;
        a.lineChanged = true;
    } else {
        return a;
    }
    a.answered = true;
    return a;
}
