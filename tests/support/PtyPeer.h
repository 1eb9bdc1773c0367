// The far end of a pseudo-terminal, standing in for a reader on a serial line.
//
// The tool opens the slave through the ports folder exactly as it opens a real
// port; the test drives the master: it answers one command frame with scripted
// bytes at scripted times, answers every command from a table of payloads,
// floods the line, or goes away.
#pragma once

#include "PtyPair.h"
#include "ScopedConfigHome.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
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

    bool isOpen() const { return pty.isOpen(); }
    int master() const { return pty.master(); }
    QString slavePath() const { return pty.slavePath(); }

    // Points XDG_CONFIG_HOME at a fresh folder whose VELTA/ports/COM<commNo>
    // links to the slave, until the peer goes. Returns the ports folder.
    QString linkAs(int commNo);
    // Links <portsDir>/COM<commNo> to the slave, in a folder the test owns.
    void linkInto(const QString& portsDir, int commNo);

    // In a thread: waits for one command frame (TAB .. CR), then plays steps.
    void respond(const QList<Step>& steps);
    // In a thread, until stop(): answers every command frame whose text the
    // table holds with a reply frame around its payload, and stays silent to
    // every other. The line is raw, and the slave is held open between the
    // tool's openings.
    void answerEach(QHash<QByteArray, QByteArray> payloads);
    // Ends a flood or the answering and waits for the thread; what it received
    // is then in received().
    void stop();
    QByteArray received();
    // The command texts answerEach received, in order.
    QList<QByteArray> commands() const;

    // Writes at once from the calling thread.
    void writeNow(const QByteArray& bytes);
    // Everything that arrives on the master within ms.
    QByteArray readFor(int ms);

    // The reader goes away: the master is closed, the slave hangs up.
    void closeMaster();

  private:
    void play(QList<Step> steps);
    void answer(QHash<QByteArray, QByteArray> payloads);

    PtyPair pty;
    std::unique_ptr<ScopedConfigHome> configHome;
    std::thread worker;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    QByteArray got;
    QList<QByteArray> texts;
};
