// Small programs the checks in the test-usb guest run beside the tool: the
// other programs a user's machine may have on the same adapter.
//
//   nxr-usb-helper claim-usbfs BUSNUM DEVNUM INTERFACE
//       takes the interface from its driver and claims it through usbfs, as a
//       libusb program does; says "claimed" and keeps it until its standard
//       input ends, then gives it back to the kernel's driver.
//   nxr-usb-helper hold-excl DEVICE
//       opens the tty and makes it exclusive (TIOCEXCL), as a terminal program
//       does; says "held" and keeps it until its standard input ends, then
//       says "exclusive 1" when the tty is still exclusive, "exclusive 0" when
//       somebody cleared the flag (and exits with 1).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

void WaitForEndOfInput()
{
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
}

void Say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

int Fail(const char* what)
{
    std::fprintf(stderr, "nxr-usb-helper: %s: %s\n", what, std::strerror(errno));
    return ExitFailed;
}

int ClaimUsbfs(int bus, int device, unsigned interfaceNo)
{
    char path[64];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", bus, device);
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return Fail(path);
    usbdevfs_disconnect_claim claim{};
    claim.interface = interfaceNo;
    claim.flags = 0; // whichever driver has it
    if (::ioctl(fd, USBDEVFS_DISCONNECT_CLAIM, &claim) < 0) return Fail("USBDEVFS_DISCONNECT_CLAIM");
    Say("claimed");
    WaitForEndOfInput();
    unsigned released = interfaceNo;
    if (::ioctl(fd, USBDEVFS_RELEASEINTERFACE, &released) < 0) return Fail("USBDEVFS_RELEASEINTERFACE");
    usbdevfs_ioctl connect{};
    connect.ifno = static_cast<int>(interfaceNo);
    connect.ioctl_code = USBDEVFS_CONNECT;
    connect.data = nullptr;
    if (::ioctl(fd, USBDEVFS_IOCTL, &connect) < 0) return Fail("USBDEVFS_CONNECT");
    ::close(fd);
    Say("released");
    return 0;
}

int HoldExclusive(const char* device)
{
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(device);
    if (::ioctl(fd, TIOCEXCL) < 0) return Fail("TIOCEXCL");
    Say("held");
    WaitForEndOfInput();
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) < 0) return Fail("TIOCGEXCL");
    Say(exclusive ? "exclusive 1" : "exclusive 0");
    ::close(fd);
    return exclusive ? 0 : ExitFailed;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "claim-usbfs") == 0)
        return ClaimUsbfs(std::atoi(argv[2]), std::atoi(argv[3]),
                          static_cast<unsigned>(std::atoi(argv[4])));
    if (argc == 3 && std::strcmp(argv[1], "hold-excl") == 0) return HoldExclusive(argv[2]);
    std::fprintf(stderr, "usage: nxr-usb-helper claim-usbfs BUSNUM DEVNUM INTERFACE\n"
                         "       nxr-usb-helper hold-excl DEVICE\n");
    return ExitUsage;
}
