// What the port map does the same way on every system: the roots it looks
// under, and what a port named by the user stands for.
#include "PortMap.h"

#include "NetUrl.h"

namespace
{

SystemRoots& CurrentRoots()
{
    static SystemRoots roots;
    return roots;
}

} // namespace

const SystemRoots& Roots()
{
    return CurrentRoots();
}

void SetSystemRoots(const SystemRoots& roots)
{
    CurrentRoots() = roots;
}

ComPort ResolvePort(const reader::ReaderPort& port)
{
    if (port.isCom()) return ResolveComPort(port.commNo);
    // Whatever the path is, the opening itself tells what is wrong with it.
    ComPort resolved;
    resolved.state = LooksLikeNetUrl(port.device) ? ComState::Network : ComState::Device;
    resolved.device = port.device;
    return resolved;
}

QString ComDevicePath(int commNo)
{
    const ComPort port = ResolveComPort(commNo);
    return port.state == ComState::Device || port.state == ComState::Network ? port.device
                                                                              : QString();
}
