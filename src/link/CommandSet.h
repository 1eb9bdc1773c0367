// The reader's command set: command texts, reply lengths and field positions.
// Every command begins with "A00" whatever ID the reader has.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

constexpr int BaudRateCount = 12;
// The twelve line settings; the index is what "A00E" carries.
extern const char* const BaudRateList[BaudRateCount];

inline const QByteArray CmdReaderInfo = QByteArrayLiteral("A00B");
inline const QByteArray CmdVersion = QByteArrayLiteral("A00V");
inline const QByteArray CmdReadMode = QByteArrayLiteral("A00A");
inline const QByteArray CmdReadCard = QByteArrayLiteral("A00F");

// Whole-frame lengths (LF to CR) of the replies whose length the tool checks.
constexpr int ReaderInfoReplyLength = 16;
constexpr int CardReplyLength = 17;

// "A00C" + the 8-character serial number as received + the ID as two digits.
QByteArray CmdSetReaderId(const QByteArray& serial, const QByteArray& id2);
// "A00E" + the index 0..11 as one upper-case hex digit.
QByteArray CmdSetLineSetting(int index);
// "A00A" + mode, Wiegand format and RS485 format, one decimal digit each.
QByteArray CmdSetOutputMode(int mode, int wiegand, int rs485);

// Characters first..last (1-based, inclusive) of a reply; fewer, or none, when
// the reply is shorter.
QByteArray ReplyField(const QByteArray& reply, int first, int last);

// The value of up to eight hex digits, most significant first; a character that
// is not 0-9 or A-F, or a missing one, counts as 0.
uint32_t HexToInt(const QByteArray& text);
