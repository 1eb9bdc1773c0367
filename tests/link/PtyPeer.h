// The far end of a pseudo-terminal, standing in for a reader on a serial line.
//
// The tool opens the slave through the ports folder exactly as it opens a real
// port; the test drives the master: it answers each command frame with scripted
// bytes at scripted times, floods the line, or goes away.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

class PtyPeer
{
  public:
    // One piece of an answer, counted from the CR of the command frame.
    struct Step {
        int atMs = 0;         // when to start writing
        QByteArray bytes;     // what to write
        int floodUntilMs = 0; // > 0: write bytes again and again until then; -1: until stop()
    };

    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool isOpen() const { return masterFd >= 0; }
    int master() const { return masterFd; }
    QString slavePath() const { return slave; }

    // Points XDG_CONFIG_HOME at a fresh folder whose VELTA/ports/COM<commNo>
    // links to the slave. Returns the ports folder.
    QString linkAs(int commNo);

    // In a thread: waits for one command frame (TAB .. CR), then plays steps.
    void respond(const QList<Step>& steps);
    // Ends a flood and waits for the thread; what it received is then in received().
    void stop();
    QByteArray received();

    // Writes at once from the calling thread.
    void writeNow(const QByteArray& bytes);
    // Everything that arrives on the master within ms.
    QByteArray readFor(int ms);

    // The reader goes away: the master is closed, the slave hangs up.
    void closeMaster();

  private:
    void run(QList<Step> steps);
    bool writeAll(const char* data, int n);

    int masterFd = -1;
    QString slave;
    QTemporaryDir config;
    QByteArray oldConfigHome;
    bool hadConfigHome = false;
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    QByteArray got;
};
