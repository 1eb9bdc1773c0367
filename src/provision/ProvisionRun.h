// What the workers of one nxr300 provision run share: the ID book, the log,
// where events go, the stop, and the count of readers still wanted. Each
// worker owns its port; nothing here is one port's.
#pragma once

#include "ProvisionBook.h"
#include "ProvisionMachine.h"
#include "ReaderCore.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>

// The events of the workers; called from their threads, so every
// implementation serialises them itself.
class ProvisionEvents
{
  public:
    virtual ~ProvisionEvents() = default;
    // state: what the worker does now; serial and id where one is known.
    virtual void stateChanged(const QString& port, WorkerState state, const QByteArray& serial,
                              const std::optional<reader::ReaderId>& id) = 0;
    // A reader answered; its settings as read (id -1 and mode -1 where not read).
    virtual void readerFound(const QString& port, const QByteArray& serial,
                             const QByteArray& version, const ProvisionSettings& found) = 0;
    // The reader's line is on disk in the log.
    // note: the record's note as a value, told in the view's language.
    virtual void readerLogged(const ProvisionRecord& record, const ProvisionNote& note) = 0;
    // The reader's outcome could not be written to the log (logError says
    // why): what it holds now must be seen all the same.
    virtual void readerNotLogged(const ProvisionRecord& record, const ProvisionNote& note,
                                 const QString& logError) = 0;
    virtual void readerGone(const QString& port, const QByteArray& serial) = 0;
    // The worker stopped for good, for this reason (WorkerEndText words it).
    virtual void workerEnded(const QString& port, WorkerEnd end,
                             const WorkerEndDetail& detail) = 0;
    // An opening of the port could not carry out the RS485 mode asked for
    // (--rs485 or the port's stored mode); called at every such opening.
    virtual void rs485NotCarried(const QString& port, const Rs485Change& change) = 0;
};

// What a worker's opening of its port tells: only the RS485 mode that could
// not be carried out; a port that does not open is the worker's own matter.
class PortOpeningReport : public reader::ReaderReport
{
  public:
    PortOpeningReport(ProvisionEvents& sink, QString portName)
        : events(sink), port(std::move(portName))
    {
    }
    void rs485Applied(const reader::ReaderPort&, const Rs485Change& change) override
    {
        if (change.support != Rs485Support::Supported) events.rs485NotCarried(port, change);
    }

  private:
    ProvisionEvents& events;
    QString port;
};

class ProvisionRun
{
  public:
    // count: readers wanted (done or already done); 0 for no limit.
    ProvisionRun(IdBook& idBook, ProvisionLog& runLog, ProvisionEvents& sink, int count);

    IdBook& book;
    ProvisionLog& log;
    ProvisionEvents& events;

    // Asks every worker to end; wakes those that wait.
    void stop();
    bool stopping() const;
    // Waits up to pause or until a stop; false when the run is stopping.
    bool pauseUnlessStopped(std::chrono::milliseconds pause);

    // A worker takes a place before it touches a reader: false once the
    // readers wanted are all done or under way (the run then stops when
    // none is left under way). release() gives back a place whose reader did
    // not end done or already done.
    bool takePlace();
    void release(bool succeeded);

    // Appends the record to the log and the book; false (and the run
    // stopping) when the log could not be written.
    bool logRecord(const ProvisionRecord& record, QString* error);
    // The first failure to write the log, for the end of the run.
    QString logError() const;
    // Whether the readers wanted (--count) are done; that many.
    bool countReached() const;
    int countWanted() const { return wanted; }

  private:
    mutable std::mutex lock;
    std::condition_variable wake;
    bool stopAsked = false;
    int wanted = 0; // 0: no limit
    int underWay = 0;
    int succeeded = 0;
    QString firstLogError;
};
