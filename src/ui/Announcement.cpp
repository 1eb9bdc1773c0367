#include "Announcement.h"

#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QAccessible>
#endif

namespace
{

AnnouncementHook& Hook()
{
    static AnnouncementHook hook;
    return hook;
}

} // namespace

void SetAnnouncementHook(AnnouncementHook hook)
{
    Hook() = std::move(hook);
}

void Announce(QObject* source, const QString& text, AnnouncementUrgency urgency)
{
    if (!source || text.isEmpty()) return;
    if (Hook()) Hook()(source, text, urgency);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(source, text);
    event.setPoliteness(urgency == AnnouncementUrgency::Assertive
                            ? QAccessible::AnnouncementPoliteness::Assertive
                            : QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&event);
#endif
}

ThrottledAnnouncer::ThrottledAnnouncer(QObject* announcedFrom, int leastGapMs, QObject* parent)
    : QObject(parent), source(announcedFrom), gapMs(leastGapMs)
{
    waitForGap.setSingleShot(true);
    // A coarse timer may end the gap a little early.
    waitForGap.setTimerType(Qt::PreciseTimer);
    connect(&waitForGap, &QTimer::timeout, this, [this] { sendNow(waiting); });
}

void ThrottledAnnouncer::announce(const QString& text)
{
    if (waitForGap.isActive()) {
        waiting = text;
        return;
    }
    const qint64 sinceMs = sinceLast.isValid() ? sinceLast.elapsed() : gapMs;
    if (sinceMs >= gapMs) {
        sendNow(text);
    } else {
        waiting = text;
        waitForGap.start(int(gapMs - sinceMs));
    }
}

void ThrottledAnnouncer::sendNow(const QString& text)
{
    Announce(source, text, AnnouncementUrgency::Polite);
    sinceLast.start();
    waiting.clear();
}
