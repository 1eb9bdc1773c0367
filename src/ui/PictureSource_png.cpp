#include "PictureSource.h"

#include <QDebug>

QPixmap DrawPicture(const QString& name, QSize pixelSize)
{
    // Drawn at build time at exactly this size (src/ui/CMakeLists.txt lists
    // the sizes), so the window looks as where the SVG is drawn at run time.
    const QString path = QStringLiteral(":/pictures/%1-%2x%3.png")
                             .arg(name)
                             .arg(pixelSize.width())
                             .arg(pixelSize.height());
    QPixmap pixmap(path);
    if (!pixmap.isNull() && pixmap.size() == pixelSize) return pixmap;
    qWarning().noquote() << "picture" << path << "was not drawn at build time";
    QPixmap empty(pixelSize);
    empty.fill(Qt::transparent);
    return empty;
}
