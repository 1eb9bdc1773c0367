// Small pieces the reader operations share: the wait cursor and the reading
// of digit fields out of a reply.
#pragma once

#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#include "CommandSet.h"

namespace ops
{

// The hourglass for the length of an operation. Taken back however the
// operation ends, so the cursor never stays busy after an early return.
class WaitCursor
{
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A reply field shown as it came off the line: one character per byte.
inline QString FieldText(const QByteArray& reply, FieldPosition field)
{
    return QString::fromLatin1(ReplyField(reply, field));
}

// The value of a one-character decimal field of the reply, or -1 when the
// reply is too short or the character is no digit. -1 is what a list takes as
// "no selection".
inline int DigitAt(const QByteArray& reply, FieldPosition field)
{
    const QByteArray c = ReplyField(reply, field);
    if (c.size() != 1 || c[0] < '0' || c[0] > '9') return -1;
    return c[0] - '0';
}

// The value of a field made only of decimal digits, or -1 when it holds
// anything else (or nothing).
inline int DecimalField(const QByteArray& field)
{
    if (field.isEmpty()) return -1;
    int value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The line setting at an index of BaudRateList, or an empty text for an index
// outside its twelve entries.
inline QString LineSettingText(int index)
{
    if (index < 0 || index >= BaudRateCount) return QString();
    return QString::fromLatin1(BaudRateList[index]);
}

} // namespace ops
