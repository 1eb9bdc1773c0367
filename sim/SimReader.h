// A simulated NXR300 reader on a pseudo-terminal.
//
// The reader lives behind the slave side of a pty that is linked as COMn into
// the ports folder, so the tool reaches it exactly as it reaches a real port.
// It runs on its own thread (poll() on the pty master), independent of any Qt
// event loop: the tool's thread busy-waits and sleeps between exchanges and
// must not be needed to move the reader along.
//
// A pty keeps the line speed the tool sets but drops the parity. The reader
// answers only while that speed equals the baud rate of its line setting and,
// where it can learn the parity the tool set (setParitySource), that parity
// too; otherwise it matches on speed alone.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "CommandSet.h"

#include <functional>
#include <memory>

// A misbehaviour of the reader, switched on by name.
struct SimFault {
    QString name;           // one of SimReader::faultNames()
    int arg = -1;           // its number (ms, bytes, frames) where it has one; -1: its default
    QByteArray onlyCommand; // applies only to commands whose text starts with this; empty = all
    int times = -1;         // how many replies it affects before it wears off; -1 = for ever
};

struct SimOptions {
    QString portsDir;              // empty: SimReader::defaultPortsDir()
    int com = 1;                   // the reader appears as <portsDir>/COM<com>
    QList<int> emptyPorts;         // more COMn, linked to ptys that open fine and never answer
    int line = DefaultLineSetting; // line-setting index 0..11 (19200 baud)
    int id = 1;                    // reader ID 0..99
    QByteArray serial = "12345678";
    QByteArray version = "03.20-01";
    QByteArray mode = "001"; // output mode, Wiegand format, RS485 format
    QList<QByteArray> cards; // card numbers (8 hex digits), presented one after the other
    int cardEveryMs = 0;     // > 0: a card is presented every so many ms, numbers counting up
    QList<SimFault> faults;
    // In a queue of readers: unplugged once left alone this long after a
    // frame; -1: the queue's own time.
    int unplugAfterIdleMs = -1;
};

// One command frame the reader received.
struct SimReceived {
    QByteArray text;  // the command text (between TAB and the checksum)
    QByteArray frame; // the whole frame as it came, TAB to CR
    qint64 ms = 0;    // milliseconds since start()
    int baud = 0;     // the line speed the tool had set when the frame ended
    char parity = 0;  // the parity it had set (n e o m s); 0: not known
    bool checksumOk = false;
};

class SimReader
{
  public:
    using LogFunction = std::function<void(const QString& line)>;
    // Given the device of a port (the pty slave), the parity letter the tool
    // set on it, or 0 when that cannot be told.
    using ParitySource = std::function<char(const QString& device)>;

    explicit SimReader(SimOptions options);
    ~SimReader(); // stops and removes the links
    SimReader(const SimReader&) = delete;
    SimReader& operator=(const SimReader&) = delete;

    // Creates the ptys and the links; they are in place when it returns true.
    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const;

    // Every frame received and sent, one line each, called from the reader's
    // thread. Set it before start().
    void setLogFunction(LogFunction log);
    // Where the reader learns the parity the tool set, which the pty cannot
    // carry: a reader in the tool's own process asks the link. Set it before
    // start(); it is called from the reader's thread.
    void setParitySource(ParitySource source);

    QString portsDir() const;
    QString linkPath(int com) const;   // <portsDir>/COM<com>
    QString devicePath(int com) const; // the pty slave behind COM<com>; empty if none

    // The reader's state; the setters are for tests and take effect at the next frame.
    int id() const;
    void setId(int id);
    int line() const;
    void setLine(int index);
    QByteArray serial() const;
    void setSerial(const QByteArray& serial);
    QByteArray version() const;
    void setVersion(const QByteArray& version);
    QByteArray mode() const;
    void setMode(const QByteArray& mode);

    void addFault(const SimFault& fault);
    void clearFaults();

    // Queued; each presented card is reported to one "A00F".
    void presentCard(const QByteArray& hex8);
    int cardsWaiting() const;

    // Every command frame received (good checksum or not), in order.
    QList<SimReceived> received() const;
    QList<QByteArray> receivedCommands() const; // their texts only
    QList<QByteArray> sentReplies() const;      // every reply as it went out
    void clearLog();
    // Waits until at least count frames are in the log; false on time-out.
    bool waitForReceived(int count, int timeoutMs) const;

    // The reader's pty goes away: master closed, link removed. Returns once done.
    void unplug();
    bool isUnplugged() const;

    // Checks the options as start() does, before anything is created.
    static bool checkOptions(const SimOptions& options, QString* error = nullptr);
    static QString defaultPortsDir();
    static int baudOfLine(int index); // 0 for an index outside 0..11
    static QStringList faultNames();
    static QString faultHelp(); // one line per fault: name, argument, what it does
    // NAME[:ARG][@COMMAND][*TIMES]
    static bool parseFault(const QString& text, SimFault* fault, QString* error = nullptr);

  private:
    struct Private;
    std::unique_ptr<Private> d;
};
