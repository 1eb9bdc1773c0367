#include "Pictures.h"
#include "PictureSource.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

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

namespace
{

// The gap the style leaves between a button's picture and its text, and
// what is kept clear between the picture and the button's frame.
constexpr int PictureTextGap = 4;
constexpr int PictureInset = 2;
constexpr int SmallestPictureSide = 12;

} // namespace

int IconSideBeside(const QPushButton* button, const QStringList& captions, int largest)
{
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetricsF metrics(button->font());
    qreal widest = 0;
    for (const QString& caption : captions) {
        QString shown = caption;
        shown.remove(QLatin1Char('&')); // the mnemonic's mark is not drawn
        widest = std::max(widest, metrics.horizontalAdvance(shown));
    }
    // The style centres picture, gap and text together in the contents.
    const int room =
        contents.width() - int(std::ceil(widest)) - PictureTextGap - 2 * PictureInset;
    return std::clamp(room, SmallestPictureSide, largest);
}
