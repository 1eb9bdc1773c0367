# The link's sources, for its library and for the fuzz build that compiles
# them itself. One file per operating system for what is the system's own.
set(NXR_LINK_SOURCES
    Comm.h Comm.cpp CommDevice.h
    Rs485.h Rs485.cpp
    PortMap.h
    DeviceInfo.h
    UsbAdapters.h UsbChips.h UsbChips.cpp
    LinkTrace.h LinkTrace.cpp
    ModeText.cpp ModeText.h
    Exchange.cpp Exchange.h
    Rfc2217.cpp Rfc2217.h
    NetUrl.cpp NetUrl.h
    NetPort.h NetPort.cpp NetConnect.h NetConnect.cpp NetChannel.cpp
    SocketApi.h
)
if(WIN32)
    list(APPEND NXR_LINK_SOURCES
        Platform.h Platform_win.cpp WinClock_win.h WinClock_win.cpp
        Comm_win.cpp
        PortMap_win.cpp
        DeviceInfo_win.cpp
        UsbAdapters_win.cpp UsbDevices_win.h
        SocketApi_win.cpp
    )
    # winmm: the multimedia clock; setupapi: the ports' device facts;
    # cfgmgr32: the USB devices' problem codes; ws2_32: Winsock.
    set(NXR_LINK_SYSTEM_LIBRARIES winmm setupapi cfgmgr32 ws2_32)
else()
    list(APPEND NXR_LINK_SOURCES
        Platform.h Platform_linux.cpp
        Deadline_posix.h Deadline_posix.cpp
        Comm_posix.cpp
        Rs485_linux.h Rs485_linux.cpp
        PortMap.cpp PortMap_linux.cpp
        Sysfs_linux.h Sysfs_linux.cpp
        DeviceInfo_linux.cpp
        UsbAdapters_linux.cpp
        ModeText_posix.cpp
        SocketApi_posix.cpp
    )
    set(NXR_LINK_SYSTEM_LIBRARIES)
endif()
# The protocol as values (frames and the command set), a library of its own.
set(NXR_PROTOCOL_SOURCES
    Frame.cpp Frame.h
    CommandSet.cpp CommandSet.h
)
