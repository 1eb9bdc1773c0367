// What the window's reader operations share beside the guards: the wait cursor.
#pragma once

#include <QGuiApplication>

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

} // namespace ops
