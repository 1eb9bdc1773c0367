# The protocol's sources, for its library and for the fuzz build that
# compiles them itself.
set(NXR_PROTOCOL_SOURCES
    Frame.cpp Frame.h
    CommandSet.cpp CommandSet.h
    LineSettings.h
    ModeText.cpp ModeText.h
    NetUrl.cpp NetUrl.h
    PortError.cpp PortError.h
    ReaderValues.cpp ReaderValues.h
    CliValues.cpp CliValues.h
)
