// The reader's fixed command texts and the frames they travel as, byte for
// byte: one table for the frame builder and for what goes onto the line.
#pragma once

#include <QByteArray>
#include <QtTest>

inline QByteArray Hex(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// Adds the columns "text" and "frame" and one row per fixed command.
inline void AddFixedCommandFrames()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("A00B") << QByteArray("A00B") << Hex("09 41 30 30 42 30 41 0D");
    QTest::newRow("A00V") << QByteArray("A00V") << Hex("09 41 30 30 56 31 45 0D");
    QTest::newRow("A00A") << QByteArray("A00A") << Hex("09 41 30 30 41 30 39 0D");
    QTest::newRow("A00F") << QByteArray("A00F") << Hex("09 41 30 30 46 30 45 0D");
    QTest::newRow("A00A001") << QByteArray("A00A001") << Hex("09 41 30 30 41 30 30 31 33 38 0D");
    QTest::newRow("A00E5") << QByteArray("A00E5") << Hex("09 41 30 30 45 35 33 38 0D");
    QTest::newRow("A00EA") << QByteArray("A00EA") << Hex("09 41 30 30 45 41 34 43 0D");
    QTest::newRow("A00EB") << QByteArray("A00EB") << Hex("09 41 30 30 45 42 34 46 0D");
}
