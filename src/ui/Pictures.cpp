#include "Pictures.h"
#include "PictureSource.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

// The resources live in this static library; nothing references them by
// symbol, so the linker keeps them only when they are registered by hand.
static void InitPictureResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    Q_UNUSED(done);
}

QPixmap PicturePixmap(const QString& name, QSize size, qreal devicePixelRatio)
{
    InitPictureResources();
    QPixmap pixmap = DrawPicture(name, size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon PictureIcon(const QString& name, QSize size)
{
    QIcon icon;
    icon.addPixmap(PicturePixmap(name, size, 1.0));
    icon.addPixmap(PicturePixmap(name, size, 2.0));
    return icon;
}

static QPixmap LanguagePixmap(const QString& name, QSize size, qreal devicePixelRatio)
{
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(devicePixelRatio);

    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(size.height() - 2);
    font.setBold(true);
    // Two characters must fill the width without touching each other.
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(name) > size.width())
        font.setPixelSize(
            qMax(8, int(font.pixelSize() * size.width() / metrics.horizontalAdvance(name))));

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor(255, 0, 0));
    painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter, name);
    return pixmap;
}

QIcon LanguageIcon(const QString& name, QSize size)
{
    QIcon icon;
    icon.addPixmap(LanguagePixmap(name, size, 1.0));
    icon.addPixmap(LanguagePixmap(name, size, 2.0));
    return icon;
}

QIcon ApplicationIcon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(PicturePixmap(QStringLiteral("nxr300"), QSize(side, side)));
    return icon;
}
