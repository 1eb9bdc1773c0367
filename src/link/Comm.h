// Serial ports: the opening of a device with its locks, why an opening
// failed, and the port object (CommPort.h) that the exchange talks through.
#pragma once

#include "ModeText.h"
#include "PortError.h"
#include "PortMap.h"
#include "Rs485.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QLockFile;

// Busy-waits until at least ms milliseconds of platform::timeGetTime() have
// passed; the clock's wrap changes nothing. Hands no window messages on.
void DelayMs(int ms);

// What the last opening that set a line handed to the driver, read back from
// the settings given to it (on POSIX the termios passed to tcsetattr). A
// pseudo-terminal keeps the speed but drops the parity, so this test seam is
// where a test, or a simulated reader in the same process, sees the whole line.
// Safe to call from any thread.
struct AppliedLine {
    QString device; // the device the line was set on; empty: none yet
    // What the driver was handed; a baud of 0 for none yet (or a speed the
    // driver's settings cannot name).
    LineSettings line{0};
    // The driver did not take the settings (tcsetattr, SetCommState failed;
    // a serial server that did not confirm them): the line stays as it was.
    // osError: the system's error of that call, as in PortOpenResult.
    bool refused = false;
    int osError = 0;
};
AppliedLine LastAppliedLine();

struct PortOpenResult {
    PortError error = PortError::None;
    // The system's own error of the failing call, beside the tool's kind, as
    // PortError.h tells it for each system; 0 when none.
    int osError = 0;
    QString osText;     // the system's words for it, with what failed
    QString device;     // the device tried (for a dangling link: its target)
    qint64 lockPid = 0; // held through a lock file: the PID written in it; 0 unknown
    QString lockFile;   // that lock file
    // NoPermission through lockFile: it names this PID, which has ended, and
    // this user may not remove it (the lock folder is sticky and the file
    // another user's); 0 otherwise.
    qint64 staleLockPid = 0;
    // Opened although the terminal's exclusive mode (TIOCEXCL) was set: no
    // program but the port's own far end had it open, so the flag was left
    // by one that has ended (a pseudo-terminal keeps it while its master is
    // open). The flag is left as it was found.
    bool staleExclusive = false;
};

// What a call on an open line came to, in the same words as an opening's:
// None when it was done; NoDevice when the device or the connection went
// away under it; TimedOut when the line took nothing in its time; IoError for
// any other failure of the system. osError as in PortOpenResult.
struct LineResult {
    PortError error = PortError::None;
    int osError = 0;
    bool ok() const { return error == PortError::None; }
};

// Why a COM number whose map entry names no device cannot be opened;
// PortError::None for one that names a device or a network port.
PortError PortErrorOf(ComState state);

// A device opened by OpenPortDevice, with the locks its opening took. It is
// its owner's alone: closing it (close() or the end of the object) gives back
// exactly those locks and nothing of anyone else's. TIOCEXCL is a flag of the
// terminal, not of the descriptor, so it is cleared only where this opening
// set it: clearing another program's flag would open its port to everyone.
class PortDevice
{
  public:
    PortDevice();
#ifdef _WIN32
    // Owns an opened comm device's handle (a HANDLE; null for none) and the
    // handle of the lock the tool's copies take on the port (null for none).
    explicit PortDevice(void* handle, void* portLock = nullptr);
#else
    PortDevice(int descriptor, std::unique_ptr<QLockFile> lockFile, bool exclusiveSet);
#endif
    ~PortDevice();
    PortDevice(PortDevice&& other) noexcept;
    PortDevice& operator=(PortDevice&& other) noexcept;
    PortDevice(const PortDevice&) = delete;
    PortDevice& operator=(const PortDevice&) = delete;

#ifdef _WIN32
    // Windows has no descriptor: the handle, null when none is open.
    int fd() const
    {
        return -1;
    }
    void* handle() const
    {
        return winHandle;
    }
    bool isOpen() const
    {
        return winHandle != nullptr;
    }
#else
    // The descriptor; -1 when the opening failed or after close().
    int fd() const
    {
        return descriptor;
    }
    bool isOpen() const
    {
        return descriptor >= 0;
    }
#endif
    // Gives up the locks and closes the descriptor; a second call does nothing.
    void close();

  private:
#ifdef _WIN32
    void* winHandle = nullptr;
    void* portLock = nullptr;
#else
    int descriptor = -1;
    std::unique_ptr<QLockFile> lockFile;
    bool exclusiveSet = false;
#endif
};

// The exclusive opening itself: opens the device (a symbolic link is followed)
// for reading and writing, non-blocking, and takes its locks: QSerialPort's
// lock file, an flock() on the descriptor and TIOCEXCL. Not open when the
// device is missing, forbidden, not a terminal, or anyone else holds it, root
// included (a program that merely has the device open holds it too, as the
// ports list says: PortHolders, the port's own far end excepted); result
// (when given) then says why. An exclusive mode that no
// program holds any more (PortHolders finds none) keeps out only those the
// kernel keeps out: root opens the port, and result tells staleExclusive.
// Nothing but a terminal is opened, so that no frame is ever written into a
// file.
PortDevice OpenPortDevice(const QString& path, PortOpenResult* result = nullptr);
// What can be told of a device without opening it, which would raise DTR and
// reset a board that resets on it: missing, dangling link, not a terminal,
// forbidden to this process, or held through a lock file of a running process
// or an flock() that /proc/locks shows. Error None: nothing keeps the port
// from being opened as far as the system tells without opening it.
PortOpenResult InspectPortDevice(const QString& path);

// The line under an opened port: a serial device today, a network port later.
// A channel is opened by its maker already holding the device; the calls below
// are what the port and the exchange need of it, each with its time-out.
class CommChannel
{
  public:
    virtual ~CommChannel() = default;
    // Writes the n bytes. Returns when the driver has taken them all, or gives
    // up once nothing more was taken for the bytes' time on the wire plus a
    // second (TimedOut), and at once on a line that has gone away; says which.
    virtual LineResult write(const char* bytes, int n) = 0;
    // One byte: true at once with a waiting byte; false when none came within
    // about 1 ms. A line that has gone away also gives false after about 1 ms,
    // never at once, so that callers polling it do not spin.
    virtual bool readByte(uint8_t& b) = 0;
    // Why the last readByte brought no byte: None when the line was only
    // idle, the failure when the read failed (a device gone, an error).
    virtual LineResult readFailure() const { return LineResult(); }
    // Puts the line into the regime the exchange depends on (a plain byte
    // pipe, flow control off) with line's settings; without them (the port's
    // mode text could not be read) speed and character format stay as they
    // were, and so do they when the driver cannot take them (a speed it does
    // not know). Returns at once with what was handed to the driver, without
    // the device; baud 0 when nothing was set, refused when the driver did
    // not take it. The settings the line had
    // before the first call are what close() puts back.
    virtual AppliedLine applyLine(const std::optional<LineSettings>& line) = 0;
    // The line speed in bits per second (0 unknown) and the bits one character
    // takes on the line (start, data, parity, stop). At once.
    virtual int baudRate() const = 0;
    virtual int bitsPerChar() const = 0;
    // The descriptor behind the channel, for a test that looks at the device
    // itself; -1 for a channel without one.
    virtual int descriptor() const { return -1; }
    // The line went away under the port (a network connection that dropped);
    // a serial device that vanished is told by its path instead.
    virtual bool gone() const { return false; }
    // Drops what came in and was not read yet, up to a buffer's worth, each
    // read ending after about 1 ms without a byte, so that a peer that never
    // stops sending is not waited out. A driver that can drop its input at
    // once (PurgeComm on Windows) does so instead.
    virtual void discardInput();
    // The kernel's RS485 mode (Rs485.h): carries out the request once, after
    // the first applyLine, keeping what it found for close() to put back; and
    // reads the mode. A line without the mode (a network port) says so.
    virtual Rs485Change applyRs485(Rs485Request request)
    {
        Rs485Change change;
        change.request = request;
        if (request != Rs485Request::Leave) change.support = Rs485Support::NotSupported;
        return change;
    }
    virtual Rs485Reading readRs485() const { return Rs485Reading(); }
    // Puts back the RS485 mode and the line settings saved by applyRs485 and
    // applyLine, gives up the locks and lets go of the device. At once; a
    // second call does nothing.
    virtual void close() = 0;
};

constexpr int RxBufferSize = 1024;

// What the receive step leaves after receiving (Exchange.h).
struct ReceiveState {
    uint8_t RxBuffer[RxBufferSize] = {};
    // Where the next received byte goes, and so the length of the frame after
    // a true result. Wraps to 0 at 1024: the buffer is a ring and is never
    // overrun.
    int RxCount = 0;
    // The last reply frame that ended, from its LF to its CR; fields are picked
    // out of it by 1-based position, the LF being position 1.
    QByteArray LastReply;
    // The bytes the last receive step dropped as the echo of the frames sent
    // before it (an RS485 transceiver or adapter that hears its own sending);
    // empty when none came back.
    QByteArray echoDropped;
    // An echo has come back on this port since it was opened.
    bool echoSeen = false;
};

// One port, "COMn" or a device named by its path, and everything that belongs
// to talking through it: the channel, why the last opening failed, and the
// last reply. Whoever opens it owns it: one object per thread that talks to a
// reader; nothing in it is shared with another port. Closing, by CloseComm or
// when the object goes, puts back the line settings the port had before.
//
// Time-outs: every successful opening puts the line into the regime the frame
// exchange depends on: a one-byte read returns at once with a waiting byte and
// with none after about 1 ms; writes return when the driver has taken all
// their bytes (see CommChannel::write for when they give up).
class CommPort
{
  protected:
    // Written by the exchange (SendCommand) alone; declared first, so that the
    // views below refer to it. Protected for a test that plays a line and
    // starts from a receive state of its own.
    ReceiveState receive;
    friend bool SendCommand(CommPort& port, const QByteArray& text);

  public:
    // The receive state as the exchange left it, read-only: the last reply
    // frame that ended (LF to CR, bad checksum included; a failed exchange
    // without one leaves it as it was), the bytes of the last receive step
    // and their count, the echo dropped by it and whether one came since the
    // opening. What an operation decodes comes back from the exchange as a
    // Reply; these are for the frame trace, the tests and the window's
    // procedures that have always read them.
    const uint8_t (&RxBuffer)[RxBufferSize] = receive.RxBuffer;
    const int& RxCount = receive.RxCount;
    const QByteArray& LastReply = receive.LastReply;
    const QByteArray& echoDropped = receive.echoDropped;
    const bool& echoSeen = receive.echoSeen;

    CommPort() = default;
    // A port over a channel opened elsewhere (another kind of line).
    explicit CommPort(std::unique_ptr<CommChannel> opened, const QString& traceName = QString());
    ~CommPort() { CloseComm(); }
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    // Opens COMn exclusively (no other handle, not even one of root, may hold
    // it) and applies modeText ("19200,e,8,1": baud, parity n/e/o/m/s, data
    // bits, stop bits) with flow control off. A port open before is closed
    // first. False when the port does not exist, is held or cannot be opened
    // (LastOpenResult() says why). A mode text that cannot be parsed leaves
    // the line as it was and still gives true.
    bool OpenComm(int commNo, const QString& modeText);
    // OpenComm for a device named by its path rather than by its COM number,
    // or for a port behind a serial server named by its URL
    // (rfc2217://host:port, socket://host:port; see NetPort.h).
    bool OpenCommDevice(const QString& path, const QString& modeText);
    // Puts back the saved line settings and closes the port; nothing when none
    // is open.
    void CloseComm();
    bool isOpen() const { return channel != nullptr; }

    // One write of b, then a pause of 1 ms.
    void SendByte(uint8_t b);
    // One write of the n bytes, then a pause of 5 ms.
    void SendText(const char* bytes, int n);
    // One-byte read (CommChannel::readByte); without an open port, false
    // after about 1 ms.
    bool ReadCommByte(uint8_t& b);
    // What the failures of the line were, kept for the trace and for a caller
    // that tells them (the window's procedures go on as they always have):
    // the first write since the last exchange began that failed (None: all
    // went out); why the last read brought nothing (None: an idle line, or
    // no port open); what the opening handed to the driver and whether it
    // took it.
    const LineResult& LastWriteResult() const { return writeResult; }
    LineResult LastReadResult() const { return channel ? channel->readFailure() : LineResult(); }
    const AppliedLine& LastLineApplied() const { return lineApplied; }
    // Forgets the write failures before this exchange (SendCommand's).
    void clearWriteResult() { writeResult = LineResult(); }
    // The line speed in bits per second (0 without a port) and the bits one
    // character takes on the line (10 without a port).
    int CommBaudRate() const;
    int CommBitsPerChar() const;
    // The descriptor of the open port; -1 when none is open or the channel
    // has none.
    int CommHandle() const { return channel ? channel->descriptor() : -1; }
    // The line went away under the open port (CommChannel::gone).
    bool CommGone() const { return channel && channel->gone(); }

    // Whether SendCommand first throws away what came in since the last
    // exchange: a reply that came after its window would otherwise be taken
    // for the answer to the next command. Off unless asked for; stays set
    // across openings.
    void setDiscardStaleInput(bool discard) { discardStale = discard; }
    bool discardsStaleInput() const { return discardStale; }
    // Reads and drops what is waiting, up to a buffer's worth (a peer that
    // never stops sending is not waited out); each call ends after about
    // 1 ms without a byte.
    void DiscardInput();

    // The frames sent since the last receive step, whose echo a line that hears
    // its own sending has still to bring back (SendCommand's); emptied by
    // opening and by DiscardInput.
    QByteArray unreadSent;

    // What each opening does with the kernel's RS485 mode: leave it as found
    // (the default), or turn it on or off while the port is open; closing puts
    // back what was found. Leave takes what SetRs485Requests says for the port.
    // Stays set across openings.
    void setRs485Request(Rs485Request request) { rs485 = request; }
    // What the last opening did with it (request Leave: nothing).
    const Rs485Change& Rs485Outcome() const { return rs485Change; }
    // The mode of the open port as the driver reports it now.
    Rs485Reading ReadRs485() const { return channel ? channel->readRs485() : Rs485Reading(); }

    // Why the last opening failed; PortError::None after one that succeeded.
    const PortOpenResult& LastOpenResult() const { return openResult; }
    // "COM3 /dev/ttyUSB0 19200,e,8,1": the port in the frame trace.
    const QString& TraceName() const { return traceName; }

  private:
    bool OpenResolvedPort(const ComPort& port, const QString& modeText);
    void NoteWrite(const LineResult& result);

    std::unique_ptr<CommChannel> channel;
    PortOpenResult openResult;
    LineResult writeResult;
    AppliedLine lineApplied;
    QString traceName;
    bool discardStale = false;
    Rs485Request rs485 = Rs485Request::Leave;
    Rs485Change rs485Change;
};

// The RS485 mode that openings of ports without a request of their own carry
// out, by port: "COMn" or the device's path as named; the empty name stands
// for every port not named. Configuration, set by the window and nxr300 from
// the stored settings and the command line before any port opens; safe to
// call from any thread.
void SetRs485Requests(const QHash<QString, Rs485Request>& requests);
// The same from the stored texts "on" and "off"; a port with another text is
// left out.
void SetRs485Requests(const QMap<QString, QString>& modes);
// What SetRs485Requests says for COMn (commNo 0: none) or device.
Rs485Request Rs485RequestFor(int commNo, const QString& device);
