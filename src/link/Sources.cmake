# The link's sources, for its library and for the fuzz build that compiles
# them itself. One file per operating system for what is the system's own.
set(NXR_LINK_SOURCES
    Platform.h Platform_linux.cpp
    Deadline_posix.h Deadline_posix.cpp
    Comm.h Comm.cpp CommDevice.h Comm_posix.cpp
    Rs485.h Rs485.cpp Rs485_linux.h Rs485_linux.cpp
    PortMap.h PortMap.cpp PortMap_linux.cpp
    Sysfs_linux.h Sysfs_linux.cpp
    DeviceInfo.h DeviceInfo_linux.cpp
    UsbAdapters.h UsbAdapters_linux.cpp
    LinkTrace.h LinkTrace.cpp
    ModeText.cpp ModeText.h ModeText_posix.cpp
    Exchange.cpp Exchange.h
    Rfc2217.cpp Rfc2217.h
    NetUrl.cpp NetUrl.h
    NetPort.h NetPort_posix.cpp NetConnect_posix.h NetConnect_posix.cpp NetChannel.cpp
)
# The protocol as values (frames and the command set), a library of its own.
set(NXR_PROTOCOL_SOURCES
    Frame.cpp Frame.h
    CommandSet.cpp CommandSet.h
)
