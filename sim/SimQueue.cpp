// The queues of readers on the simulated lines: a reader left alone for a
// while (or told to go) is unplugged, its port stays as an empty one, and the
// next reader of that port is plugged in after a gap, as an installer swaps
// readers on one adapter.
#include "SimDevice.h"
#include "SimLines.h"

#include <algorithm>

void SimLines::setQueueTimes(int idleMs, int gapMs)
{
    unplugAfterIdleMs = std::max(0, idleMs);
    plugGapMs = std::max(0, gapMs);
}

void SimLines::setChangeFunction(std::function<void()> change)
{
    changeFn = std::move(change);
}

bool SimLines::unplugReader(int com)
{
    if (!running) return false;
    {
        std::lock_guard lock(m);
        Line* l = findLine(com);
        if (!l || !l->device || l->unplugged) return false;
        l->readerUnplugRequest = true;
    }
    wakeUp();
    return true;
}

SimPresence SimLines::presence(int com, int index) const
{
    std::lock_guard lock(m);
    const Line* l = findLine(com);
    if (!l || index < 0 || static_cast<size_t>(index) >= l->queue.size())
        return SimPresence::Unplugged;
    const auto i = static_cast<size_t>(index);
    if (i > l->plugged) return SimPresence::Waiting;
    if (i == l->plugged && l->device && !l->unplugged) return SimPresence::Plugged;
    return SimPresence::Unplugged;
}

SimDevice* SimLines::currentDevice(int com) const
{
    std::lock_guard lock(m);
    const Line* l = findLine(com);
    return l && !l->unplugged ? l->device : nullptr;
}

int SimLines::idleLimitMs(const Line& l) const
{
    if (!l.device) return 0;
    const int own = l.device->unplugAfterIdleMs();
    return own >= 0 ? own : unplugAfterIdleMs;
}

// Shortens timeout (ms, -1: none) to the line's next unplug or plug.
void SimLines::queueTimeouts(const Line& l, Clock::time_point now, int* timeout) const
{
    auto shorten = [&](Clock::time_point when) {
        const auto ms = std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1);
        if (*timeout < 0 || ms < *timeout) *timeout = static_cast<int>(ms);
    };
    if (l.heard && idleLimitMs(l) > 0)
        shorten(l.lastFrame + std::chrono::milliseconds(idleLimitMs(l)));
    if (l.plugDue) shorten(l.plugAt);
}

void SimLines::advanceQueues(Clock::time_point now)
{
    for (Line& l : lines) {
        if (l.unplugged) continue;
        bool told = false;
        {
            std::lock_guard lock(m);
            told = l.readerUnplugRequest;
            l.readerUnplugRequest = false;
        }
        const int limit = idleLimitMs(l);
        const bool idle =
            l.heard && limit > 0 && now - l.lastFrame >= std::chrono::milliseconds(limit);
        if (l.device && (told || idle))
            pullReader(l, now);
        else if (l.plugDue && now >= l.plugAt)
            plugNext(l, now);
    }
}

void SimLines::pullReader(Line& l, Clock::time_point now)
{
    const QByteArray serial = l.device->state().serial;
    {
        std::lock_guard lock(m);
        l.device = nullptr;
        l.plugDue = l.plugged + 1 < l.queue.size();
        l.plugAt = now + std::chrono::milliseconds(plugGapMs);
    }
    l.splitter.reset(); // what was half received went with the reader
    log(0, "--",
        QStringLiteral("COM%1: reader %2 unplugged%3")
            .arg(l.port.com)
            .arg(QString::fromLatin1(serial),
                 l.plugDue ? QStringLiteral(", the next in %1 ms").arg(plugGapMs)
                           : QStringLiteral(", none left")));
    tellChange();
}

void SimLines::plugNext(Line& l, Clock::time_point now)
{
    {
        std::lock_guard lock(m);
        ++l.plugged;
        l.device = l.queue[l.plugged];
        l.plugDue = false;
        l.heard = false;
    }
    l.device->startCardFeed(now);
    log(0, "--",
        QStringLiteral("COM%1: reader %2 plugged in")
            .arg(l.port.com)
            .arg(QString::fromLatin1(l.device->state().serial)));
    tellChange();
}

void SimLines::tellChange()
{
    if (changeFn) changeFn();
}
