// The RS485 mode through TIOCGRS485 and TIOCSRS485.
#include "Rs485_linux.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

namespace
{

Rs485Support SupportOf(int error)
{
    switch (error) {
    case 0:
        return Rs485Support::Supported;
    // A tty driver without the mode answers ENOTTY (ptys, USB adapters); some
    // answer EINVAL, also for a mode their hardware cannot take.
    case ENOTTY:
    case EINVAL:
        return Rs485Support::NotSupported;
    case EPERM:
    case EACCES:
        return Rs485Support::Refused;
    default:
        return Rs485Support::Failed;
    }
}

Rs485Mode ModeOf(const serial_rs485& r)
{
    Rs485Mode mode;
    mode.enabled = r.flags & SER_RS485_ENABLED;
    mode.rtsOnSend = r.flags & SER_RS485_RTS_ON_SEND;
    mode.rtsAfterSend = r.flags & SER_RS485_RTS_AFTER_SEND;
    mode.rxDuringTx = r.flags & SER_RS485_RX_DURING_TX;
    return mode;
}

class DescriptorDevice : public Rs485Device
{
  public:
    explicit DescriptorDevice(int descriptor) : fd(descriptor) {}
    int get(serial_rs485& mode) override { return ::ioctl(fd, TIOCGRS485, &mode) == 0 ? 0 : errno; }
    int set(const serial_rs485& mode) override
    {
        serial_rs485 copy = mode; // the driver writes back what it took
        return ::ioctl(fd, TIOCSRS485, &copy) == 0 ? 0 : errno;
    }

  private:
    int fd;
};

Rs485DeviceHook DeviceHook = nullptr;

// The device a port's descriptor stands for: its ioctls, or a test's.
template <typename Use> auto OnDescriptor(int fd, Use use)
{
    if (DeviceHook) {
        if (Rs485Device* device = DeviceHook(fd)) return use(*device);
    }
    DescriptorDevice device(fd);
    return use(device);
}

} // namespace

void SetRs485DeviceHook(Rs485DeviceHook hook)
{
    DeviceHook = hook;
}

Rs485Reading ReadRs485(Rs485Device& device)
{
    serial_rs485 r{};
    Rs485Reading reading;
    reading.osError = device.get(r);
    reading.support = SupportOf(reading.osError);
    if (reading.support == Rs485Support::Supported) reading.mode = ModeOf(r);
    return reading;
}

Rs485Change ApplyRs485(Rs485Device& device, Rs485Request request)
{
    Rs485Change change;
    change.request = request;
    if (request == Rs485Request::Leave) return change;
    serial_rs485 found{};
    change.osError = device.get(found);
    change.support = SupportOf(change.osError);
    if (change.support != Rs485Support::Supported) return change;
    change.found = ModeOf(found);
    if (change.found.enabled == (request == Rs485Request::On)) return change;

    serial_rs485 wanted = found;
    if (request == Rs485Request::On) {
        wanted.flags |= SER_RS485_ENABLED;
        // The polarity the board was set up with (device tree, an earlier
        // tool) is kept; without one, RTS is raised while sending, as the
        // common transceiver boards wire their driver-enable.
        if (!(found.flags & (SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND)))
            wanted.flags |= SER_RS485_RTS_ON_SEND;
    } else {
        wanted.flags &= ~static_cast<__u32>(SER_RS485_ENABLED);
    }
    change.osError = device.set(wanted);
    change.support = SupportOf(change.osError);
    if (change.support != Rs485Support::Supported) return change;
    change.changed = true;
    change.saved = QByteArray(reinterpret_cast<const char*>(&found), sizeof found);
    return change;
}

void RestoreRs485(Rs485Device& device, const Rs485Change& change)
{
    if (!change.changed || change.saved.size() != static_cast<qsizetype>(sizeof(serial_rs485)))
        return;
    serial_rs485 saved{};
    std::memcpy(&saved, change.saved.constData(), sizeof saved);
    device.set(saved);
}

Rs485Reading ReadRs485OfDescriptor(int fd)
{
    return OnDescriptor(fd, [](Rs485Device& device) { return ReadRs485(device); });
}

Rs485Change ApplyRs485ToDescriptor(int fd, Rs485Request request)
{
    return OnDescriptor(fd, [request](Rs485Device& device) { return ApplyRs485(device, request); });
}

void RestoreRs485OfDescriptor(int fd, const Rs485Change& change)
{
    OnDescriptor(fd, [&change](Rs485Device& device) { RestoreRs485(device, change); });
}
