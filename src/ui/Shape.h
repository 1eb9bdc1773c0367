// A lamp: a filled circle or rounded rectangle with a one-pixel black outline.
#pragma once

#include <QColor>
#include <QWidget>

class TShape : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor NOTIFY brushColorChanged)
    Q_PROPERTY(bool rounded READ rounded WRITE setRounded)

  public:
    explicit TShape(QWidget* parent = nullptr);

    QColor brushColor() const { return m_brush; }
    void setBrushColor(const QColor& c);

    // false: a circle; true: a rounded rectangle
    bool rounded() const { return m_rounded; }
    void setRounded(bool r);

  signals:
    void brushColorChanged(const QColor& c);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_brush = Qt::white;
    bool m_rounded = false;
};
