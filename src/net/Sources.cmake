# The network port's sources, for its library and for the fuzz build that
# compiles them itself. One file per operating system for the sockets.
set(NXR_NET_SOURCES
    NetPort.h NetPort.cpp
    NetConnect.h NetConnect.cpp
    Rfc2217.cpp Rfc2217.h
    SocketApi.h
)
if(WIN32)
    list(APPEND NXR_NET_SOURCES SocketApi_win.cpp)
    # ws2_32: Winsock.
    set(NXR_NET_SYSTEM_LIBRARIES ws2_32)
else()
    list(APPEND NXR_NET_SOURCES SocketApi_posix.cpp)
    set(NXR_NET_SYSTEM_LIBRARIES)
endif()
