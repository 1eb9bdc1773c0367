// The RS485 mode's two ioctls behind a seam, so that the logic of reading,
// setting and putting back is tested with a device that records what it was
// handed (no pty and no USB adapter has the mode).
#pragma once

#include "Rs485.h"

#include <linux/serial.h>

class Rs485Device
{
  public:
    virtual ~Rs485Device() = default;
    // TIOCGRS485, TIOCSRS485: 0, or the errno of the failure.
    virtual int get(serial_rs485& mode) = 0;
    virtual int set(const serial_rs485& mode) = 0;
};

Rs485Reading ReadRs485(Rs485Device& device);
Rs485Change ApplyRs485(Rs485Device& device, Rs485Request request);
void RestoreRs485(Rs485Device& device, const Rs485Change& change);

// For tests of a port's opening and closing: the device that stands for a
// descriptor's driver (nullptr from the hook, or no hook: the ioctls). No pty
// has the mode, so this is the only way to see what a close puts back.
using Rs485DeviceHook = Rs485Device* (*)(int fd);
void SetRs485DeviceHook(Rs485DeviceHook hook);
