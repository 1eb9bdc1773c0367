// The line settings of a serial line as one value: speed and character
// format. What a mode text names (ModeText.h), what a LineSetting carries
// (ReaderValues.h), what a channel is handed and reports back
// (CommChannel::applyLine, AppliedLine) and what COM-PORT carries to a serial
// server (Rfc2217.h). Plain C++, so that every one of them takes it without
// termios or the port.
#pragma once

struct LineSettings {
    int baud = 9600;
    char parity = 'n'; // n none, e even, o odd, m mark, s space
    int dataBits = 8;  // 5..8
    int stopBits = 10; // in tenths: 10, 15 or 20

    bool operator==(const LineSettings& o) const
    {
        return baud == o.baud && parity == o.parity && dataBits == o.dataBits &&
               stopBits == o.stopBits;
    }
    bool operator!=(const LineSettings& o) const { return !(*this == o); }
};
