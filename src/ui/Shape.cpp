#include "Shape.h"

#include "LampColours.h"

#include <QPainter>

namespace
{

// The words a screen reader says for the lamp colours the tool uses.
QString ColourWord(const QColor& c)
{
    if (c == LampRed) return QStringLiteral("red");
    if (c == LampYellow) return QStringLiteral("yellow");
    if (c == LampWhite) return QStringLiteral("white");
    return c.name();
}

} // namespace

TShape::TShape(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAccessibleDescription(ColourWord(m_brush));
}

void TShape::setBrushColor(const QColor& c)
{
    if (c == m_brush) return;
    m_brush = c;
    setAccessibleDescription(ColourWord(m_brush));
    update();
    emit brushColorChanged(m_brush);
}

void TShape::setRounded(bool r)
{
    if (r == m_rounded) return;
    m_rounded = r;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(m_brush);
    if (m_rounded) {
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = qMin(width(), height()) / 4.0;
        painter.drawRoundedRect(r, radius, radius);
    } else {
        // A circle as large as the shorter side, in the middle of the lamp.
        const int d = qMin(width(), height());
        QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
        painter.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}
