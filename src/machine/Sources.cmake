# The machine inspection's sources, for its library and for the fuzz build
# that compiles them itself. One file per operating system for what is the
# system's own.
set(NXR_MACHINE_SOURCES
    PortMap.h
    DeviceInfo.h
    UsbAdapters.h
)
if(WIN32)
    list(APPEND NXR_MACHINE_SOURCES
        PortMap_win.cpp
        DeviceInfo_win.cpp
        UsbAdapters_win.cpp
    )
    # setupapi: the ports' device facts.
    set(NXR_MACHINE_SYSTEM_LIBRARIES setupapi)
else()
    list(APPEND NXR_MACHINE_SOURCES
        PortMap.cpp PortMap_linux.cpp
        Sysfs_linux.h Sysfs_linux.cpp
        DeviceInfo_linux.cpp
        UsbAdapters_linux.cpp
    )
    set(NXR_MACHINE_SYSTEM_LIBRARIES)
endif()
