// The pictures of the window: drawn as SVG files in the resources, or painted
// at start where they hold Chinese characters (those need the font that is
// actually installed, which an SVG file cannot name reliably).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// A picture from the resources (":/pictures/<name>.svg") at the given size in
// device-independent pixels, sharp on screens with a higher pixel ratio too.
QIcon PictureIcon(const QString& name, QSize size);
QPixmap PicturePixmap(const QString& name, QSize size, qreal devicePixelRatio = 1.0);

// A language button's picture: the language's name in red Chinese characters.
QIcon LanguageIcon(const QString& name, QSize size);

// The application's icon: the reader with its three lights.
QIcon ApplicationIcon();

class QPushButton;
// The side of a square picture beside the widest of the captions the button
// shows (each drawn as the button draws its text), at most largest: as large
// as still fits inside the button with the caption whole, never smaller than
// a picture one can make out.
int IconSideBeside(const QPushButton* button, const QStringList& captions, int largest);
