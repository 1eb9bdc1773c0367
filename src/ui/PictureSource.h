// Where the window's pictures come from: the SVG files of the resources,
// drawn when asked; or, where the SVG module is not built (Windows), PNG files
// that the host's nxr300-render-icon drew from the same SVG files at build
// time, one for each size the window asks for.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The picture ":/pictures/<name>.svg" drawn into a transparent pixmap of
// pixelSize device pixels.
QPixmap DrawPicture(const QString& name, QSize pixelSize);
