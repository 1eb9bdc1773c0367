/*
 * Keeps the stop flag and the counts of readers under way and succeeded behind one mutex shared by
 * the worker threads. takePlace and release bracket a worker's time with a reader; a stop request,
 * the wanted count being met or a failed log write sets the flag, and nothing clears it. Waiting
 * workers are woken after the lock is let go.
 */
#include "ProvisionRun.h"

ProvisionRun::ProvisionRun(IdBook& idBook, ProvisionLog& runLog, ProvisionEvents& sink, int count)
    : book(idBook), log(runLog), events(sink), wanted(count)
{
}

void ProvisionRun::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopAsked = true;
    }
    wake.notify_all();
}

bool ProvisionRun::stopping() const
{
    std::lock_guard<std::mutex> guard(lock);
    return stopAsked;
}

bool ProvisionRun::pauseUnlessStopped(std::chrono::milliseconds pause)
{
    std::unique_lock<std::mutex> guard(lock);
    wake.wait_for(guard, pause, [this] { return stopAsked; });
    return !stopAsked;
}

bool ProvisionRun::takePlace()
{
    std::lock_guard<std::mutex> guard(lock);
    if (stopAsked) return false;
    // With 3 wanted, 2 succeeded and 1 under way, 3 >= 3 refuses another worker; if that reader
    // fails, release brings the sum to 2 and a place opens.
    if (wanted > 0 && succeeded + underWay >= wanted) return false;
    ++underWay;
    return true;
}

void ProvisionRun::release(bool readerSucceeded)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        --underWay;
        if (readerSucceeded) ++succeeded;
        if (wanted > 0 && succeeded >= wanted) stopAsked = true;
    }
    wake.notify_all();
}

bool ProvisionRun::logRecord(const ProvisionRecord& record, QString* error)
{
    if (log.append(record, error)) {
        book.record(record);
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        if (firstLogError.isEmpty()) firstLogError = *error;
        stopAsked = true;
    }
    wake.notify_all();
    return false;
}

QString ProvisionRun::logError() const
{
    std::lock_guard<std::mutex> guard(lock);
    return firstLogError;
}

bool ProvisionRun::countReached() const
{
    std::lock_guard<std::mutex> guard(lock);
    return wanted > 0 && succeeded >= wanted;
}
