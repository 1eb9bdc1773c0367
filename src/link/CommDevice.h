// The platform's half of the port, as the portable part of Comm.cpp uses it.
// Comm_posix.cpp serves it with termios.
#pragma once

#include "Comm.h"

#include <QString>

// Saves the line settings of the open descriptor fd, then puts the line into
// the working regime with modeText's settings (a text that cannot be read
// leaves baud rate and character format as they were). Returns the line it
// handed to the driver, without the device; a baud of 0 when it set none.
AppliedLine PrepareLine(int fd, const QString& modeText);
// Writes back what PrepareLine saved.
void RestoreLine(int fd);
// One whole write with blocking semantics, given up on a line that takes
// nothing for too long or has gone away.
void WriteToLine(int fd, const char* bytes, int n);
