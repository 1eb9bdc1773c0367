// What the operations show is also told to screen-reader users: a text put
// into the message panel or the card panel is sent as an accessibility
// announcement, so that Orca and its kin speak it without the focus moving
// there. Qt has announcements from 6.8 on; built against an older Qt nothing
// is sent and the window is as it was.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Polite waits until the screen reader has finished what it is saying
// (progress, success); assertive interrupts it (errors).
enum class AnnouncementUrgency { Polite, Assertive };

// Sends text as an announcement from source (the widget that shows it).
void Announce(QObject* source, const QString& text, AnnouncementUrgency urgency);

// Test seam: while set, every announcement is handed to the hook as well.
using AnnouncementHook =
    std::function<void(QObject* source, const QString& text, AnnouncementUrgency urgency)>;
void SetAnnouncementHook(AnnouncementHook hook);

// Announces politely at most once per gap: a text that comes sooner waits
// for the gap's end, and only the newest of those is announced then, so a
// burst of card numbers ends with the last one spoken and nothing queues up.
class ThrottledAnnouncer : public QObject
{
    Q_OBJECT

  public:
    ThrottledAnnouncer(QObject* announcedFrom, int leastGapMs, QObject* parent = nullptr);

    void announce(const QString& text);

  private:
    void sendNow(const QString& text);

    QObject* source;
    int gapMs;
    QElapsedTimer sinceLast;
    QTimer waitForGap;
    QString waiting;
};
