#include "PictureSource.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap DrawPicture(const QString& name, QSize pixelSize)
{
    QPixmap pixmap(pixelSize);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(name));
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    return pixmap;
}
