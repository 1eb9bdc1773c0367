// The scan: the stored settings first, then the search over ports and line
// settings, then the information read (version and output mode) of the reader
// that answered.
#pragma once

#include "ReaderCore.h"

#include <QList>

namespace reader
{

// Where the last search found the reader, as the window and nxr300 remember
// it: COMn (0 none), the stored line setting (ScanBaudRate) and the stored
// number of the list's entry (ScanBaudRateNo). The settings file holds the
// two apart, so a file written by hand may have them name different entries:
// the stored check opens at the text and shows the number, a search locked to
// the stored line setting searches at the number's entry, as the tool always
// did.
struct StoredScan {
    int commNo = 0;
    LineSetting line;
    int listEntry = -1;
};

struct ScanRequest {
    // The stored-settings check: this port at this line setting, before any
    // search, with this entry shown in the window's list (ScanStep::listEntry).
    bool storedCheck = false;
    ReaderPort storedPort;
    LineSetting storedLine;
    int storedListEntry = -1;

    // The search: each port in turn, at each of these line settings in turn.
    // A port that does not open is left with the rest of its line settings.
    QList<ReaderPort> ports;
    QList<LineSetting> lines;

    // What the window's Scan Reader does: the stored settings when a port is
    // stored, then COM1 to COM16, at the stored line setting only while
    // locked, at all twelve otherwise.
    static ScanRequest fromStoredSettings(const StoredScan& stored, bool lockedToStoredLineSetting);
};

enum class ScanOutcome {
    NotFound,    // no reader answered
    Incomplete,  // found, but the version or the output mode was not read
    Complete,    // found and read
    Interrupted, // a stop was requested
};

struct ScanResult {
    ScanOutcome outcome = ScanOutcome::NotFound;
    bool found = false;
    bool foundBySearch = false;
    ReaderIdentity reader;
    bool versionRead = false;
    QByteArray version;
    bool modeRead = false;
    OutputMode mode;
    // The information read could not open the port again.
    bool infoPortNotOpened = false;
    // Not found or not read whole: the first failure of a line on the way
    // (the port vanished, its line setting refused); none otherwise.
    LinkFault linkFault;
};

// The stored-settings check, the search, and the information read of the
// reader that answered. The scan stores nothing: the caller remembers a find
// of the search (result.reader with foundBySearch), at readerFound when it is
// to be saved before the information read.
ScanResult ScanReader(const ScanRequest& request, ReaderReport& report);
// Whether a find is one the window and nxr300 scan remember: the search's,
// on a COM number (only a COM number can be stored).
inline bool IsFindToRemember(const ReaderIdentity& found)
{
    return found.foundBySearch && found.port.isCom();
}

// The information read alone, on a port the caller opened at the reader's
// line setting: the version, then the output mode, into result (its outcome
// included).
void ReadReaderInformation(CommPort& comm, ReaderReport& report, ScanResult& result);

} // namespace reader
