// nxr300-render-icon <svg> <png> <side>|<width>x<height>: an SVG picture as a
// PNG of the given size: the application icon for desktops that want a bitmap
// beside the scalable picture, and the window's pictures for the Windows
// build, which draws them from PNG files.
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QSvgRenderer>

int main(int argc, char* argv[])
{
    if (argc != 4) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QList<QByteArray> sides = QByteArray(argv[3]).split('x');
    const int width = sides.value(0).toInt();
    const int height = sides.size() == 2 ? sides[1].toInt() : sides.size() == 1 ? width : 0;
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid() || width <= 0 || height <= 0) return 1;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
