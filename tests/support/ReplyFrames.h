// The replies of a reader with ID 7, serial number A1B2C3D9, version 03.20-01
// and mode 112, one per command, written out byte for byte with their
// checksums worked out by hand. The simulated reader and the test peers build
// their replies with the link's own frame code; these frames are what keeps a
// fault in that code from being agreed with on both ends.
#pragma once

#include <QByteArray>
#include <QtTest>

// Adds the columns "command" (the command text), "card" (a card the reader
// holds, or empty) and "reply" (the whole frame, LF to CR), one row per command.
inline void AddReaderReplyFrames()
{
    const auto hex = [](const char* spaced) {
        return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
    };
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QByteArray>("reply");
    // LF "B07-A1B2C3D9" "6F" CR
    QTest::newRow("reader info") << QByteArray("A00B") << QByteArray()
                                 << hex("0A 42 30 37 2D 41 31 42 32 43 33 44 39 36 46 0D");
    // LF "V07-03.20-01" "75" CR
    QTest::newRow("version") << QByteArray("A00V") << QByteArray()
                             << hex("0A 56 30 37 2D 30 33 2E 32 30 2D 30 31 37 35 0D");
    // LF "A07-112" "53" CR
    QTest::newRow("mode") << QByteArray("A00A") << QByteArray()
                          << hex("0A 41 30 37 2D 31 31 32 35 33 0D");
    // LF "F07-189ABCDEF" "51" CR
    QTest::newRow("card") << QByteArray("A00F") << QByteArray("89ABCDEF")
                          << hex("0A 46 30 37 2D 31 38 39 41 42 43 44 45 46 35 31 0D");
    // LF "F07-0" "56" CR
    QTest::newRow("no card") << QByteArray("A00F") << QByteArray()
                             << hex("0A 46 30 37 2D 30 35 36 0D");
    // LF "A07-OK" "65" CR
    QTest::newRow("set mode") << QByteArray("A00A001") << QByteArray()
                              << hex("0A 41 30 37 2D 4F 4B 36 35 0D");
    // LF "C42-OK" "66" CR: the new ID shows already
    QTest::newRow("set ID") << QByteArray("A00CA1B2C3D942") << QByteArray()
                            << hex("0A 43 34 32 2D 4F 4B 36 36 0D");
    // LF "E07-OK" "61" CR
    QTest::newRow("set line setting")
        << QByteArray("A00E3") << QByteArray() << hex("0A 45 30 37 2D 4F 4B 36 31 0D");
}
