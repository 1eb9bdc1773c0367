// What every window test needs: a settings folder of its own, no ports, beeps
// recorded instead of played, and a way to write a stored settings file; and
// where a part of a scroll bar is, for the tests that click it.
#pragma once

#include "Beep.h"
#include "ScopedConfigHome.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QtTest>

#include <memory>

// Where a part of the scroll bar is, in its own coordinates.
inline QPoint ScrollBarPoint(QScrollBar* bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}

class WindowFixture
{
  public:
    // A fresh, empty XDG_CONFIG_HOME with an empty ports folder, so that a
    // scan started by a test finds no port at all and ends at once.
    void setUp()
    {
        // The one before goes first, so that it puts back what it found
        // before the new one looks.
        configHome.reset();
        configHome = std::make_unique<ScopedConfigHome>();
        QVERIFY(configHome->isValid());
        QVERIFY(QDir().mkpath(configHome->portsDir()));
        beeps.clear();
        SetBeepHook([this](unsigned hz, unsigned ms) { beeps.append({hz, ms}); });
    }

    void tearDown()
    {
        SetBeepHook({});
        configHome.reset();
    }

    void writeSettings(const QJsonObject& object)
    {
        const QString path = SettingsFilePath();
        QVERIFY2(path.startsWith(configHome->path()), qPrintable(path));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(object).toJson());
    }

    QJsonObject readSettings() const
    {
        QFile file(SettingsFilePath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    std::unique_ptr<ScopedConfigHome> configHome;
    QList<QPair<unsigned, unsigned>> beeps;
};
