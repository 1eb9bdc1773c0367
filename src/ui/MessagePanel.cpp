#include "MessagePanel.h"

#include <QPainter>
#include <QStyle>

TMessagePanel::TMessagePanel(QWidget* parent) : QLabel(parent) {}

void TMessagePanel::showMessage(const QString& message, AnnouncementUrgency urgency)
{
    const bool repeated = message == text();
    setText(message);
    if (repeated && urgency == AnnouncementUrgency::Polite) return;
    Announce(this, message, urgency);
}

void TMessagePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    // The text is centred in the room left of the child widgets (the lamp),
    // not across the whole panel, so that a long message does not run under it.
    QRect room = contentsRect();
    for (const QObject* child : children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (w && w->isVisible() && w->x() > room.center().x())
            room.setRight(qMin(room.right(), w->x() - 1));
    }
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), text(),
                          foregroundRole());
}
