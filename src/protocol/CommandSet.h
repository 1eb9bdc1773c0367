// The reader's command set: command texts, the line settings, reply lengths
// and field positions. Every command begins with "A00" whatever ID the reader
// has. This is the one place these facts are written down: the tool, the
// simulated reader and the tests all take them from here.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

constexpr int BaudRateCount = 12;
// The twelve line settings; the index is what "A00E" carries.
extern const char* const BaudRateList[BaudRateCount];
// "19200,e,8,1": what a reader has from the factory, and what the tool takes
// for the line setting while it has stored none.
constexpr int DefaultLineSetting = 5;
// The baud rate of a line setting (the number its text begins with); 0 for an
// index outside the list.
int LineSettingBaud(int index);

inline const QByteArray CmdReaderInfo = QByteArrayLiteral("A00B");
inline const QByteArray CmdVersion = QByteArrayLiteral("A00V");
inline const QByteArray CmdReadMode = QByteArrayLiteral("A00A");
inline const QByteArray CmdReadCard = QByteArrayLiteral("A00F");
// The heads of the setting commands; their parameters follow.
inline const QByteArray CmdSetReaderIdHead = QByteArrayLiteral("A00C");
inline const QByteArray CmdSetLineSettingHead = QByteArrayLiteral("A00E");
inline const QByteArray CmdSetOutputModeHead = QByteArrayLiteral("A00A");

constexpr int SerialNumberLength = 8;
constexpr int ReaderIdDigits = 2;
constexpr int MinReaderId = 1;
constexpr int MaxReaderId = 99;
// The values of the output mode and of the two formats: 0 Wiegand, 1 RS485;
// Wiegand 26, 34, 42; RS485 24, 32, 40. Each travels as one decimal digit.
constexpr int OutputModeCount = 2;
constexpr int WiegandFormatCount = 3;
constexpr int Rs485FormatCount = 3;

// "A00C" + the 8-character serial number as received + the ID as two digits.
QByteArray CmdSetReaderId(const QByteArray& serial, const QByteArray& id2);
// "A00E" + the index 0..11 as one upper-case hex digit.
QByteArray CmdSetLineSetting(int index);
// The index that the character after "A00E" names, or -1 for a character that
// names none.
int LineSettingOfDigit(char digit);
// "A00A" + mode, Wiegand format and RS485 format, one decimal digit each.
QByteArray CmdSetOutputMode(int mode, int wiegand, int rs485);
// A setting command: one of the setting heads with its parameters. "A00A"
// alone reads the output mode; with digits after it, it sets it.
bool IsSettingCommand(const QByteArray& text);

// Whole-frame lengths (LF to CR) of the replies whose length the tool checks.
constexpr int ReaderInfoReplyLength = 16;
constexpr int CardReplyLength = 17;

// Where a field stands in a reply: positions first..last, counted from 1 at
// the reply's LF, both included.
struct FieldPosition {
    int first;
    int last;
};
constexpr FieldPosition ReaderIdField{3, 4};      // "A00B": two decimal digits
constexpr FieldPosition SerialNumberField{6, 13}; // "A00B": sent back unchanged in "A00C"
constexpr FieldPosition VersionField{6, 13};      // "A00V"
constexpr FieldPosition OutputModeField{6, 6};    // "A00A": one digit each
constexpr FieldPosition WiegandFormatField{7, 7};
constexpr FieldPosition Rs485FormatField{8, 8};
constexpr FieldPosition CardNumberField{7, 14}; // "A00F": 8 upper-case hex digits
static_assert(SerialNumberField.last - SerialNumberField.first + 1 == SerialNumberLength);
static_assert(ReaderIdField.last - ReaderIdField.first + 1 == ReaderIdDigits);

// Characters first..last (1-based, inclusive) of a reply; fewer, or none, when
// the reply is shorter.
QByteArray ReplyField(const QByteArray& reply, int first, int last);
QByteArray ReplyField(const QByteArray& reply, FieldPosition field);

// The value of a text made only of decimal digits; -1 when it holds anything
// else, or nothing.
int DecimalValue(const QByteArray& digits);

// The value of up to eight hex digits, most significant first; a character that
// is not 0-9 or A-F, or a missing one, counts as 0.
uint32_t HexToInt(const QByteArray& text);

// A reply frame as the protocol reads it: whether it is a valid frame, its
// payload and length, and its fields by name. Whether a reply answers a
// command is known only as far as the protocol fixes it (see answers());
// position 2 of a reply carries nothing the protocol defines and is never
// looked at. Fields are read as the tool has always read them, from the
// frame up to its first zero byte (the link's LastReply): a reader that sends
// a zero inside a field gives a field cut short there, whatever the checksum.
class Reply
{
  public:
    Reply() = default;
    // The whole frame as it came, LF to CR.
    explicit Reply(const QByteArray& frame);

    // LF first, CR last and the right checksum in upper-case digits.
    bool valid() const { return isValid; }
    // The whole frame's length, LF and CR included.
    int length() const { return static_cast<int>(bytes.size()); }
    const QByteArray& frame() const { return bytes; }
    QByteArray payload() const;

    // Characters of a field, fewer or none where the frame is shorter.
    QByteArray field(FieldPosition position) const { return ReplyField(fieldText, position); }
    // "A00B": the serial number as sent (to go back unchanged in "A00C") and
    // the ID, -1 when its two characters are not decimal digits.
    QByteArray serialNumber() const { return field(SerialNumberField); }
    int readerId() const;
    // "A00V": the version.
    QByteArray version() const { return field(VersionField); }
    // "A00A": the three digits; -1 for a character that is no digit.
    int outputMode() const { return digit(OutputModeField); }
    int wiegandFormat() const { return digit(WiegandFormatField); }
    int rs485Format() const { return digit(Rs485FormatField); }

    // Whether this can be the reply to command: a valid frame and, for a
    // command whose reply length is fixed ("A00B"), just that length. Any
    // valid frame answers the other commands, the setting commands among
    // them: a reader may acknowledge a setting with a frame of its own.
    bool answers(const QByteArray& command) const;
    // An "A00F" reply that carries a card: any other length says none is held.
    bool carriesCard() const { return isValid && length() == CardReplyLength; }

  private:
    int digit(FieldPosition position) const;

    QByteArray bytes;
    QByteArray fieldText; // bytes up to the first zero byte
    bool isValid = false;
};

// The whole-frame length the reply to command must have, or 0 when the
// protocol leaves it open (an "A00F" reply is as long as it is: a card's, or
// shorter without one).
int FixedReplyLength(const QByteArray& command);
