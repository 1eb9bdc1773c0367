// The line settings of a mode text in a terminal's termios.
#include "ModeText.h"

namespace
{

// A speed and its termios constant. The constants need not equal the speeds in number, so both
// directions of the conversion search the table.
struct BaudCode {
    int baud;
    speed_t code;
};

constexpr BaudCode BaudCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Only an exact match counts; for a speed such as 12345 code stays as it was.
bool BaudToCode(int baud, speed_t& code)
{
    for (const BaudCode& c : BaudCodes) {
        if (c.baud == baud) {
            code = c.code;
            return true;
        }
    }
    return false;
}

int CodeToBaud(speed_t code)
{
    for (const BaudCode& c : BaudCodes) {
        if (c.code == code) return c.baud;
    }
    return 0;
}

} // namespace

LineSettings TermiosLine(const termios& t)
{
    LineSettings line;
    // Only the output speed is read; SetTermiosLine sets input and output alike.
    line.baud = CodeToBaud(cfgetospeed(&t));
    // CSIZE is a field of several bits, so its whole value is compared, not single bits.
    switch (t.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
        break;
    }
    // PARENB decides first, as the other two flags matter only with parity on. With CMSPAR set,
    // PARODD tells mark from space instead of odd from even.
    if (!(t.c_cflag & PARENB))
        line.parity = 'n';
    else if (t.c_cflag & CMSPAR)
        line.parity = (t.c_cflag & PARODD) ? 'm' : 's';
    else
        line.parity = (t.c_cflag & PARODD) ? 'o' : 'e';
    // One flag stands for both longer stop lengths, so dataBits has to be known by now.
    if (t.c_cflag & CSTOPB)
        line.stopBits = line.dataBits == 5 ? 15 : 20;
    else
        line.stopBits = 10;
    return line;
}

bool SetTermiosLine(termios& t, const LineSettings& line)
{
    speed_t code = 0;
    if (!BaudToCode(line.baud, code)) return false;
    // The changes go into a copy, so a refused speed leaves t whole and flags not named below are
    // carried over.
    termios n = t;
    if (cfsetispeed(&n, code) != 0 || cfsetospeed(&n, code) != 0) return false;
    // Old bits must go before new ones are set: on Linux, CS6 put on top of a leftover CS7 would
    // read as CS8.
    n.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    n.c_cflag |= line.dataBits == 5   ? CS5
                 : line.dataBits == 6 ? CS6
                 : line.dataBits == 7 ? CS7
                                      : CS8;
    switch (line.parity) {
    case 'e':
        n.c_cflag |= PARENB;
        break;
    case 'o':
        n.c_cflag |= PARENB | PARODD;
        break;
    case 'm':
        n.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 's':
        n.c_cflag |= PARENB | CMSPAR;
        break;
    // 'n' needs no flag, since the parity bits were cleared above.
    default:
        break;
    }
    if (line.stopBits != 10) n.c_cflag |= CSTOPB; // with 5 data bits the UART sends 1.5
    t = n;
    return true;
}
