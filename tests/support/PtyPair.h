// A pseudo-terminal pair as a test uses it: the master end held here, the
// slave a device that the tool opens as a serial port through a COMn link.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

class PtyPair
{
  public:
    // Opens the master (non-blocking, closed on exec) and unlocks the slave.
    PtyPair();
    // Removes the links made by linkInto and closes both ends.
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isOpen() const { return masterFd >= 0; }
    int master() const { return masterFd; }
    QString slavePath() const { return slave; }

    // Puts the line into raw mode, as a serial port is: a fresh pty echoes and
    // edits lines. With holdSlave, one descriptor of the slave stays open
    // until the pair goes, which spares the master the hang-up state between
    // the tool's openings.
    bool makeRaw(bool holdSlave);

    // Links <portsDir>/COM<com> to the slave (replacing what was there) and
    // returns the link's path; the link goes with the pair.
    QString linkInto(const QString& portsDir, int com);

    // Writes all bytes from the calling thread; false when the master fails,
    // or when stop becomes true while the line is full.
    bool writeAll(const QByteArray& bytes, const std::atomic<bool>* stop = nullptr);
    // Everything that arrives on the master within ms.
    QByteArray readFor(int ms);
    // Waits up to ms for bytes on the master and reads what is there: the bytes,
    // or nothing when none came (a master without a slave open pauses instead
    // of spinning).
    QByteArray readSome(int ms);

    // The other end goes away: the master is closed, the slave hangs up.
    void closeMaster();

  private:
    int masterFd = -1;
    int heldSlave = -1;
    QString slave;
    QStringList links;
};
