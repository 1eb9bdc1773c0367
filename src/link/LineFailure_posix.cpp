/*
 * Sorts errno values into a device that is gone or a general I/O error, keeping the number itself.
 */
#include "CommDevice.h"

#include <cerrno>

LineResult LineFailureOfErrno(int error)
{
    LineResult result;
    result.osError = error;
    result.error = error == EIO || error == ENXIO || error == ENODEV || error == EBADF ||
                           error == EPIPE
                       ? PortError::NoDevice
                       : PortError::IoError;
    return result;
}
