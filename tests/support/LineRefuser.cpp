// Loaded into a program under test with LD_PRELOAD: tcsetattr() refuses,
// with EINVAL and nothing changed, every termios whose output speed is the
// baud rate NXR_REFUSE_BAUD names, as the driver of a USB serial adapter
// refuses a speed its chip cannot make. Any other call, and every call
// without the variable, goes to the real tcsetattr. The port stays a real
// pseudo-terminal: only the driver's answer to that one speed is played.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <termios.h>

namespace
{

using TcsetattrFunction = int (*)(int, int, const termios*);

speed_t SpeedOfBaud(long baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

} // namespace

extern "C" int tcsetattr(int fd, int when, const termios* t)
{
    static TcsetattrFunction real = nullptr;
    if (!real) real = reinterpret_cast<TcsetattrFunction>(dlsym(RTLD_NEXT, "tcsetattr"));
    const char* refused = getenv("NXR_REFUSE_BAUD");
    if (refused && t) {
        const speed_t speed = SpeedOfBaud(strtol(refused, nullptr, 10));
        if (speed != B0 && cfgetospeed(t) == speed) {
            errno = EINVAL;
            return -1;
        }
    }
    return real ? real(fd, when, t) : -1;
}
