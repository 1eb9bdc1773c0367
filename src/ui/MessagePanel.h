// The message panel: a label whose centred text keeps clear of the status lamp
// that sits inside its right end.
#pragma once

#include <QLabel>

#include "Announcement.h"

class TMessagePanel : public QLabel
{
    Q_OBJECT

  public:
    explicit TMessagePanel(QWidget* parent = nullptr);

    // What an operation reports: shown, and announced to screen readers. A
    // polite text the panel already shows is not announced again.
    void showMessage(const QString& text, AnnouncementUrgency urgency);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
