// Frame layer of the reader protocol: pure value-level pieces, no I/O.
//
// Command frame (tool to reader): TAB, command text (1..255 ASCII bytes),
// two upper-case hex checksum digits, CR. Reply frame (reader to tool): LF,
// payload (any bytes but CR), two upper-case hex checksum digits, CR. In both
// directions the checksum is the XOR of every byte before the checksum field,
// the start byte included.
#pragma once

#include <QByteArray>
#include <cstdint>

constexpr uint8_t FrameStartCommand = 0x09; // TAB
constexpr uint8_t FrameStartReply = 0x0A;   // LF
constexpr uint8_t FrameEnd = 0x0D;          // CR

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
