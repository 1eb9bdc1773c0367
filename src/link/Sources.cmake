# The link's sources, for its library and for the fuzz build that compiles
# them itself. One file per operating system for what is the system's own.
set(NXR_LINK_SOURCES
    Comm.h Comm.cpp CommDevice.h
    Rs485.h Rs485.cpp
    LinkTrace.h LinkTrace.cpp
    Exchange.cpp Exchange.h
    NetChannel.cpp
)
if(WIN32)
    list(APPEND NXR_LINK_SOURCES
        Platform.h Platform_win.cpp WinClock_win.h WinClock_win.cpp
        Comm_win.cpp
    )
    # winmm: the multimedia clock.
    set(NXR_LINK_SYSTEM_LIBRARIES winmm)
else()
    list(APPEND NXR_LINK_SOURCES
        Platform.h Platform_linux.cpp
        Deadline_posix.h Deadline_posix.cpp
        Comm_posix.cpp TermiosChannel_posix.cpp LineFailure_posix.cpp
        Rs485_linux.h Rs485_linux.cpp
        ModeText_posix.cpp
    )
    set(NXR_LINK_SYSTEM_LIBRARIES)
endif()
