// The colours of the lamps shComm and shCard. shComm is yellow after a success
// and red after a failure, and blinks between the two while an operation runs;
// shCard is white, and yellow for a while after a card has been read. The
// window's design takes the same three for its texts (the value panels'
// yellow, the message panel's white, the red of btnEng).
#pragma once

#include <QColor>

constexpr QColor LampYellow(255, 255, 0);
constexpr QColor LampRed(255, 0, 0);
constexpr QColor LampWhite(255, 255, 255);
