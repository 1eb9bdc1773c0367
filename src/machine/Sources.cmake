# The machine inspection's sources, for its library and for the fuzz build
# that compiles them itself. One file per operating system for what is the
# system's own.
set(NXR_MACHINE_SOURCES
    PortMap.h PortMapShared.cpp
    DeviceInfo.h
    UsbAdapters.h UsbChips.h UsbChips.cpp
)
if(WIN32)
    list(APPEND NXR_MACHINE_SOURCES
        PortMap_win.cpp
        DeviceInfo_win.cpp SetupApi_win.h
        UsbAdapters_win.cpp UsbDevices_win.h
    )
    # setupapi: the ports' device facts; cfgmgr32: the USB devices' problem
    # codes.
    set(NXR_MACHINE_SYSTEM_LIBRARIES setupapi cfgmgr32)
else()
    list(APPEND NXR_MACHINE_SOURCES
        PortMap.cpp PortMap_linux.cpp
        Sysfs_linux.h Sysfs_linux.cpp
        DeviceInfo_linux.cpp
        UsbAdapters_linux.cpp
    )
    set(NXR_MACHINE_SYSTEM_LIBRARIES)
endif()
