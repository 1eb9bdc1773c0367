// The window's input block while it is busy: nothing greyed and the focus
// kept, every kind of input dropped (and what the window system queued
// meanwhile), no presses without input, the release of a held button let
// through, and what a screen reader reads of it.
#include "Application.h"
#include "InputBlock.h"
#include "Module.h"
#include "Settings.h"
#include "WindowFixture.h"
#include "ui_Module.h"

#include <QAccessible>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <memory>

class TestInputBlock : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void busyKeepsLooksAndFocus();
    void busyDropsInput_data();
    void busyDropsInput();
    void busyDropsWhatWasQueued_data();
    void busyDropsWhatWasQueued();
    void busyRefusesPressesWithoutInput();
    void busyReleaseOfHeldButtonGoesThrough();
    void busyTellsScreenReaders();

  private:
    TfrmModule* openWindow();

    WindowFixture fixture;
    std::unique_ptr<TfrmModule> window;
};

void TestInputBlock::init()
{
    fixture.setUp();
}

void TestInputBlock::cleanup()
{
    window.reset();
    fixture.tearDown();
}

TfrmModule* TestInputBlock::openWindow()
{
    window = std::make_unique<TfrmModule>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
    return window.get();
}

void TestInputBlock::busyKeepsLooksAndFocus()
{
    TfrmModule* w = openWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->ui->btnID->setFocus(Qt::TabFocusReason);
    const QImage idle = w->grab().toImage();
    // Every control and every child widget Qt gives it (a scroll bar's or a tab
    // bar's own buttons, which Qt enables and disables as it sees fit), with
    // its state before the block.
    QList<QPair<QPointer<QWidget>, bool>> enabledBefore;
    for (QWidget* c : w->findChildren<QWidget*>())
        enabledBefore.append({c, c->isEnabled()});

    w->SetBusy(true);
    QVERIFY(w->inputBlock->isEngaged());
    QVERIFY(w->tmrBusy->isActive());
    // Nothing is greyed and the focus stays where it was.
    QVERIFY(w->isEnabled());
    for (const auto& [c, wasEnabled] : enabledBefore) {
        QVERIFY(c);
        QVERIFY2(c->isEnabled() == wasEnabled,
                 qPrintable(c->objectName() + QStringLiteral(" of ") +
                            QString::fromLatin1(c->metaObject()->className())));
    }
    QCOMPARE(QApplication::focusWidget(), w->ui->btnID);
    QCOMPARE(w->grab().toImage(), idle);

    w->SetBusy(false);
    QVERIFY(!w->inputBlock->isEngaged());
    QVERIFY(!w->tmrBusy->isActive());
    QCOMPARE(QApplication::focusWidget(), w->ui->btnID);
}

namespace
{

// The kinds of input a user can give the window.
enum class Input {
    EnterKey,
    SpaceKey,
    TabKey,
    KeyStraightToControl,
    ClickEnglish,
    ClickFactoryDefault,
    ClickExit,
    DoubleClickReadCard,
    ScrollBarArrow,
    Wheel,
};

QPoint CentreOf(TfrmModule* w, QWidget* control)
{
    return control->mapTo(w, control->rect().center());
}

// Gives the window one input the way the window system does (to the platform
// window), except KeyStraightToControl, which goes to the control itself.
void Give(TfrmModule* w, Input input)
{
    QWindow* win = w->windowHandle();
    switch (input) {
    case Input::EnterKey:
        QTest::keyClick(win, Qt::Key_Return);
        break;
    case Input::SpaceKey:
        QTest::keyClick(win, Qt::Key_Space);
        break;
    case Input::TabKey:
        QTest::keyClick(win, Qt::Key_Tab);
        break;
    case Input::KeyStraightToControl:
        QTest::keyClick(w->ui->btnID, Qt::Key_Space);
        break;
    case Input::ClickEnglish:
        QTest::mouseClick(win, Qt::LeftButton, {}, CentreOf(w, w->ui->btnEng));
        break;
    case Input::ClickFactoryDefault:
        QTest::mouseClick(win, Qt::LeftButton, {}, CentreOf(w, w->ui->btnFactoryW26));
        break;
    case Input::ClickExit:
        QTest::mouseClick(win, Qt::LeftButton, {}, CentreOf(w, w->ui->btnExit));
        break;
    case Input::DoubleClickReadCard:
        QTest::mouseDClick(win, Qt::LeftButton, {}, CentreOf(w, w->ui->btnReadCard));
        break;
    case Input::ScrollBarArrow:
        QTest::mouseClick(
            win, Qt::LeftButton, {},
            w->ui->sbID->mapTo(w, ScrollBarPoint(w->ui->sbID, QStyle::SC_ScrollBarAddLine)));
        break;
    case Input::Wheel: {
        const QPoint at = CentreOf(w, w->ui->sbID);
        QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(win, &wheel);
        break;
    }
    }
}

// Everything an input can change in the window, as one text, so that a
// comparison names what changed.
class InputEffects
{
  public:
    InputEffects(TfrmModule* window, const WindowFixture& f) : w(window), fixture(f)
    {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            spies[b->objectName()] = std::make_shared<QSignalSpy>(b, &QAbstractButton::clicked);
    }

    QString now() const
    {
        QStringList parts;
        const QWidget* focus = QApplication::focusWidget();
        parts << QStringLiteral("focus=%1").arg(focus ? focus->objectName() : QStringLiteral("-"));
        parts << QStringLiteral("sbID=%1").arg(w->ui->sbID->value());
        parts << QStringLiteral("visible=%1").arg(w->isVisible());
        parts << QStringLiteral("beeps=%1").arg(fixture.beeps.size());
        parts << QStringLiteral("language=%1").arg(LanguageFlag);
        for (auto it = spies.cbegin(); it != spies.cend(); ++it)
            if (it.value()->count())
                parts << QStringLiteral("%1=%2").arg(it.key()).arg(it.value()->count());
        return parts.join(QLatin1Char(' '));
    }

  private:
    TfrmModule* w;
    const WindowFixture& fixture;
    QMap<QString, std::shared_ptr<QSignalSpy>> spies;
};

} // namespace

void TestInputBlock::busyDropsInput_data()
{
    QTest::addColumn<int>("input");
    QTest::newRow("Enter") << int(Input::EnterKey);
    QTest::newRow("Space") << int(Input::SpaceKey);
    QTest::newRow("Tab") << int(Input::TabKey);
    QTest::newRow("key sent straight to the control") << int(Input::KeyStraightToControl);
    QTest::newRow("click on English") << int(Input::ClickEnglish);
    QTest::newRow("click on Factory Default") << int(Input::ClickFactoryDefault);
    QTest::newRow("click on Exit") << int(Input::ClickExit);
    QTest::newRow("double click on Read Card") << int(Input::DoubleClickReadCard);
    QTest::newRow("scroll bar arrow") << int(Input::ScrollBarArrow);
    QTest::newRow("wheel over the scroll bar") << int(Input::Wheel);
}

void TestInputBlock::busyDropsInput()
{
    QFETCH(int, input);
    TfrmModule* w = openWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->ui->sbID->setValue(50);
    w->ui->btnID->setFocus(Qt::TabFocusReason);
    LanguageFlag = QStringLiteral("ChineseGB");
    InputEffects effects(w, fixture);
    const QString before = effects.now();

    w->SetBusy(true);
    Give(w, Input(input));
    QCOMPARE(effects.now(), before);
    w->SetBusy(false);
    // Nothing of it arrives after the block either.
    QTest::qWait(50);
    QCOMPARE(effects.now(), before);

    // The same input, now that the window takes it, does something.
    Give(w, Input(input));
    QVERIFY2(effects.now() != before, qPrintable(effects.now()));
}

void TestInputBlock::busyDropsWhatWasQueued_data()
{
    QTest::addColumn<bool>("dropBacklog");
    QTest::newRow("dropped at the end of the block") << true;
    QTest::newRow("kept: delivered after the block") << false;
}

void TestInputBlock::busyDropsWhatWasQueued()
{
    // Input the window system queued while the operation did not hand
    // messages on (a pause, the opening of a port), and that is still queued
    // when the block ends.
    QFETCH(bool, dropBacklog);
    TfrmModule* w = openWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->ui->btnID->setFocus(Qt::TabFocusReason);
    InputEffects effects(w, fixture);
    const QString before = effects.now();

    w->inputBlock->engage();
    QWindow* win = w->windowHandle();
    const QPointF at = CentreOf(w, w->ui->btnEng);
    const QPointF global = w->mapToGlobal(at);
    QCoreApplication::postEvent(win, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                     Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(win, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                     Qt::LeftButton, Qt::NoButton, {}));
    QCoreApplication::postEvent(win, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, {}));
    w->inputBlock->release(dropBacklog ? InputBlock::Backlog::Drop : InputBlock::Backlog::Keep);
    QTest::qWait(50);

    if (dropBacklog)
        QCOMPARE(effects.now(), before);
    else
        QVERIFY2(effects.now() != before, qPrintable(effects.now()));
}

void TestInputBlock::busyRefusesPressesWithoutInput()
{
    // A screen reader presses a button through its action, a program through
    // click(): no input event, but no handler runs while the window is busy.
    TfrmModule* w = openWindow();
    InputEffects effects(w, fixture);
    w->SetBusy(true);
    w->ui->btnID->click();
    w->ui->btnExit->click();
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(w->ui->btnFactoryW26),
                               static_cast<QAbstractButton*>(w->ui->btnMode)}) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(b);
        QVERIFY(button && button->actionInterface());
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // A push button shows itself down for a moment before it clicks.
        QTRY_VERIFY(!b->isDown());
    }
    w->SetBusy(false);
    QVERIFY(fixture.beeps.isEmpty());
    QVERIFY(w->isVisible());
    // Not busy, the same presses run their handlers.
    w->ui->btnID->click();
    QCOMPARE(fixture.beeps.size(), 1);
}

void TestInputBlock::busyReleaseOfHeldButtonGoesThrough()
{
    // The mouse is held on the scroll bar's arrow (it repeats) when Enter
    // starts a scan: the release ends the repeat; the bar does not run on.
    TfrmModule* w = openWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QWindow* win = w->windowHandle();
    const QPoint arrow =
        w->ui->sbID->mapTo(w, ScrollBarPoint(w->ui->sbID, QStyle::SC_ScrollBarAddLine));
    QTest::mousePress(win, Qt::LeftButton, {}, arrow);
    QVERIFY(w->ui->sbID->isSliderDown() || w->ui->sbID->value() > 1);

    w->SetBusy(true);
    QTest::mouseRelease(win, Qt::LeftButton, {}, arrow);
    const int afterRelease = w->ui->sbID->value();
    QTest::qWait(600);
    QCOMPARE(w->ui->sbID->value(), afterRelease);
    // A press that begins during the block is dropped, and so is its release.
    QTest::mousePress(win, Qt::LeftButton, {}, arrow);
    QTest::mouseRelease(win, Qt::LeftButton, {}, arrow);
    QCOMPARE(w->ui->sbID->value(), afterRelease);
    w->SetBusy(false);
}

void TestInputBlock::busyTellsScreenReaders()
{
    // What a screen reader reads of the window's state while it takes no
    // input: busy, and not disabled.
    TfrmModule* w = openWindow();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    QVERIFY(iface);
    QVERIFY(!iface->state().busy);
    w->SetBusy(true);
    QVERIFY(iface->state().busy);
    QVERIFY(!iface->state().disabled);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(w->ui->btnID);
    QVERIFY(button && !button->state().disabled);
    w->SetBusy(false);
    QVERIFY(!iface->state().busy);
    QCOMPARE(iface->text(QAccessible::Name), w->windowTitle());
}

int main(int argc, char* argv[])
{
    FillMessageTable();
    TApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);
    TestInputBlock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_inputblock.moc"
