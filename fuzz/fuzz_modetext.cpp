// libFuzzer target: arbitrary text as a line setting, as a user may type it
// into the settings file or the tool may be handed it.
//
// Input: the bytes as UTF-8 text. The text is applied to two different line
// states; each invariant that breaks aborts.
#include "ModeText.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

void Require(bool ok)
{
    if (!ok) abort();
}

bool Same(const LineSettings& a, const LineSettings& b)
{
    return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits &&
           a.stopBits == b.stopBits;
}

bool Plausible(const LineSettings& line)
{
    return line.baud > 0 && std::strchr("neoms", line.parity) != nullptr && line.parity != '\0' &&
           line.dataBits >= 5 && line.dataBits <= 8 &&
           (line.stopBits == 10 || line.stopBits == 20 ||
            (line.stopBits == 15 && line.dataBits == 5));
}

// The line written out in the comma form, every item present.
QString Canonical(const LineSettings& line)
{
    const QString stop = line.stopBits == 10   ? QStringLiteral("1")
                         : line.stopBits == 15 ? QStringLiteral("1.5")
                                               : QStringLiteral("2");
    return QStringLiteral("%1,%2,%3,%4")
        .arg(line.baud)
        .arg(QLatin1Char(line.parity))
        .arg(line.dataBits)
        .arg(stop);
}

void Check(const QString& text, const LineSettings& start)
{
    LineSettings line = start;
    const bool ok = ApplyModeText(text, line);
    if (!ok) {
        // Refused: the line is as it was.
        Require(Same(line, start));
        return;
    }
    Require(Plausible(line));

    // The same text again changes nothing more.
    LineSettings again = line;
    Require(ApplyModeText(text, again));
    Require(Same(again, line));

    // The line in its plain form reads back as itself, from any state.
    LineSettings back;
    back.baud = 1;
    back.parity = 'x';
    back.dataBits = 0;
    back.stopBits = 0;
    Require(ApplyModeText(Canonical(line), back));
    Require(Same(back, line));

    // Into termios and out again. A UART sends 1.5 stop bits for "two" with
    // five data bits, so termios cannot tell 2 from 1.5 there.
    termios t{};
    const termios untouched = t;
    if (SetTermiosLine(t, line)) {
        LineSettings expected = line;
        if (line.dataBits == 5 && line.stopBits == 20) expected.stopBits = 15;
        Require(Same(TermiosLine(t), expected));
    } else {
        Require(std::memcmp(&t, &untouched, sizeof t) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Check(text, LineSettings{});
    LineSettings odd;
    odd.baud = 50;
    odd.parity = 's';
    odd.dataBits = 5;
    odd.stopBits = 15;
    Check(text, odd);
    return 0;
}
