// Mode texts and the termios line each one gives: one table for the mode-text
// reader on termios values and for the port opened on a pty.
#pragma once

#include <QString>
#include <QtTest>

#include <termios.h>

// Adds the columns "text", "speed" (the termios speed code), "cflagBits" (the
// character format: CSIZE, PARENB, PARODD, CMSPAR, CSTOPB) and "baud", and one
// row per mode text that every opening must carry onto the line.
inline void AddModeTextRows()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("cflagBits");
    QTest::addColumn<int>("baud");
    QTest::newRow("19200,e,8,1") << "19200,e,8,1" << int(B19200) << int(CS8 | PARENB) << 19200;
    QTest::newRow("4800,n,8,1") << "4800,n,8,1" << int(B4800) << int(CS8) << 4800;
    QTest::newRow("115200,e,8,1") << "115200,e,8,1" << int(B115200) << int(CS8 | PARENB) << 115200;
    QTest::newRow("9600,o,7,2") << "9600,o,7,2" << int(B9600) << int(CS7 | PARENB | PARODD | CSTOPB)
                                << 9600;
}
