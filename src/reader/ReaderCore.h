// The reader core: the reader operations as the reader sees them (the frames,
// their retries, pauses and order), apart from any window or terminal.
//
// Each operation opens a port of its own (a CommPort, closed with its line
// settings put back however the operation ends), talks to the reader through
// SendCommand and returns its outcome; most also run on a port the caller has
// opened and keeps. What happens on the way is told to a ReaderReport: the
// window turns it into its texts, lamps and lists, the command line into lines
// on a terminal. The core stores nothing: what an operation found or changed
// is in what it returns, and the caller decides what to remember. Waiting for
// a reply hands pending messages on through the link's message pump, as it
// always has; the core itself pumps only where an operation pauses between
// polls. Operations on different ports may run on different threads at once.
#pragma once

#include "Comm.h"
#include "CommandSet.h"
#include "ReaderValues.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace reader
{

// What the reader says when it is asked for its information (the "A00B"
// reply): the port and line setting it answered at, its serial number and ID.
struct ReaderIdentity {
    ReaderPort port;
    LineSetting line;  // what the port was opened with
    QByteArray serial; // the 8 characters as received
    ReaderId id;       // the 2 characters as received, and their value
    // Found by the search, not by the stored-settings check: the find that
    // the window and nxr300 scan remember.
    bool foundBySearch = false;
};

// One card as the reader gave it: the eight hex digits and their value.
struct Card {
    QByteArray digits;
    uint32_t number = 0;
};

// One try at one port and line setting, before the port is opened.
struct ScanStep {
    ReaderPort port;
    LineSetting line; // what the port is opened with
    // The entry of BaudRateList the window's list shows while it is tried:
    // the line's own in the search; in the stored check the stored number
    // (ScanBaudRateNo), which the settings file keeps apart from the stored
    // text and so may name another entry.
    int listEntry = -1;
    bool storedCheck = false;
    int portNumber = 0; // this port's place among the ports to try, from 1
    int portCount = 0;
    int done = 0;  // the tries that came before this one
    int total = 0; // the most tries the search can take
};

// What the operations tell while they run. Every member has a default that
// does nothing, so a user overrides what it shows.
class ReaderReport
{
  public:
    virtual ~ReaderReport() = default;

    // Scan: a port and line setting are about to be tried; the port opened.
    virtual void scanTrying(const ScanStep&) {}
    virtual void portOpened(const ReaderPort&) {}
    // Any operation: the port could not be opened, and why.
    virtual void portNotOpened(const ReaderPort&, const PortOpenResult&) {}
    // Any operation: the port opened although its exclusive mode was set,
    // because no other program had it open (PortOpenResult::staleExclusive).
    virtual void staleExclusiveFound(const ReaderPort&, const QString& /*device*/) {}
    // Scan: the reader answered its information command. Called before the
    // information read, with the port closed.
    virtual void readerFound(const ReaderIdentity&) {}
    // Scan: the version came, then the output mode. Called while the port is
    // still open, in this order.
    virtual void versionRead(const QByteArray&) {}
    virtual void modeRead(const OutputMode&) {}

    // Any operation: the port opened with a request for the kernel's RS485
    // mode (CommPort::setRs485Request, SetRs485Requests), and what came of it.
    virtual void rs485Applied(const ReaderPort&, const Rs485Change&) {}

    // Every exchange: the command text and its reply, valid when it counted
    // as answered (ExchangeCommand), empty and invalid otherwise.
    virtual void exchanged(const QByteArray& /*command*/, const Reply& /*reply*/) {}

    // Card reading: polling has begun (the port is open); a card was read; the
    // run ends (called before the port is closed).
    virtual void cardRunStarted() {}
    virtual void cardRead(const Card&) {}
    virtual void cardRunEnding(bool /*readerLost*/) {}

    // Asked between exchanges: true ends the operation before it sends its
    // next frame. An exchange under way always runs to its end.
    virtual bool stopRequested() { return false; }
};

// Why the line under an operation failed it, from the port's own record
// (LastWriteResult, LastReadResult, LastLineApplied): the port vanished (a
// write or a read found the device or the network connection gone), or the
// driver refused the line setting the port was opened with, so the reader
// was talked to at whatever line the port had before. The window never looks
// at it; nxr300 names it beside its failure.
struct LinkFault {
    enum class Kind { None, PortVanished, LineRefused };
    Kind kind = Kind::None;
    ReaderPort port;     // the scan's: the port it happened on (an operation's is its own)
    int osError = 0;     // the system's error of the failing call; 0 when none
    QString lineSetting; // LineRefused: the line setting refused, "115200,e,8,1"
    bool any() const { return kind != Kind::None; }
};
// What comm's record says of its last exchange and its opening; a vanished
// port before a refused line, which no longer matters once the port is gone.
LinkFault LinkFaultOf(const CommPort& comm);
// "115200,e,8,1": the settings a driver was handed, as a mode text.
QString AppliedLineText(const AppliedLine& line);

// The opening every operation makes: port at modeText into comm. False when
// it did not open, after telling report.portNotOpened why.
bool OpenReaderPort(CommPort& comm, const ReaderPort& port, const QString& modeText,
                    ReaderReport& report);

// Any reply length counts.
constexpr int AnyReplyLength = 0;
// The exchange every operation makes: sends command over comm, and returns
// and tells report its reply. The reply is valid when it was answered: a
// frame that passed its checksum within the window and, unless replyLength is
// AnyReplyLength, of just that length; an empty, invalid Reply otherwise. A
// command that awaits no reply ("00...") is never answered here; no
// operation sends one.
Reply ExchangeCommand(CommPort& comm, const QByteArray& command, ReaderReport& report,
                      int replyLength = AnyReplyLength);

// The pause before each command of a setting, and between the version and
// the output mode of the information read.
constexpr std::chrono::milliseconds CommandPause{100};
void Pause(std::chrono::milliseconds pause);

} // namespace reader
