// The message panel: a label whose centred text keeps clear of the status lamp
// that sits inside its right end.
#pragma once

#include <QLabel>

class TMessagePanel : public QLabel
{
    Q_OBJECT

  public:
    explicit TMessagePanel(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
