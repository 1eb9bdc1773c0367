#include "InputBlock.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <chrono>

using namespace std::chrono_literals;

namespace
{

// The longest the release of a block spends handing on what the window system
// queued meanwhile. It ends sooner as soon as nothing is pending; the bound
// only matters when events keep coming (a 0 ms timer, a key held down).
constexpr auto BacklogDrainLimit = 20ms;

bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

InputBlock* BlockOf(const QWidget* window)
{
    return window ? window->findChild<InputBlock*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The window as a screen reader sees it: what the toolkit reports for any
// window, and busy while its input is blocked.
class BlockableWindowAccessible : public QAccessibleWidget
{
  public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = InputBlock::isBlocked(widget());
        return s;
    }
};

QAccessibleInterface* BlockableWindowFactory(const QString& className, QObject* object)
{
    // Asked once per class from the most derived up; answer at the first.
    if (!object || !object->isWidgetType() ||
        className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow() || !BlockOf(widget)) return nullptr;
    return new BlockableWindowAccessible(widget);
}

} // namespace

InputBlock::InputBlock(QWidget* w) : QObject(w), window(w)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(BlockableWindowFactory);
        return true;
    }();
    (void)factoryInstalled;
}

InputBlock::~InputBlock()
{
    if (engaged) QCoreApplication::instance()->removeEventFilter(this);
}

bool InputBlock::isBlocked(const QWidget* w)
{
    const InputBlock* block = BlockOf(w);
    return block && block->isEngaged();
}

void InputBlock::engage()
{
    if (engaged || !window) return;
    engaged = true;
    heldAtEngage = QGuiApplication::mouseButtons();
    // Application-wide, because input reaches the window's platform window
    // first and its controls after; the filter sees both.
    QCoreApplication::instance()->installEventFilter(this);
    announceBusyChanged();
}

void InputBlock::release(Backlog backlog)
{
    if (!engaged) return;
    if (backlog == Backlog::Drop) {
        QCoreApplication::processEvents(
            QEventLoop::AllEvents,
            static_cast<int>(std::chrono::milliseconds(BacklogDrainLimit).count()));
    }
    engaged = false;
    QCoreApplication::instance()->removeEventFilter(this);
    announceBusyChanged();
}

bool InputBlock::belongsToWindow(const QObject* object) const
{
    if (!window || !object) return false;
    if (object->isWidgetType()) return static_cast<const QWidget*>(object)->window() == window;
    if (object->isWindowType()) return object == window->windowHandle();
    return false;
}

bool InputBlock::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!engaged || !IsInput(type) || !belongsToWindow(watched)) return false;

    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        // A new press belongs to the block: its release is dropped with it.
        heldAtEngage &= ~static_cast<QMouseEvent*>(event)->button();
        return true;
    }
    if (type == QEvent::MouseButtonRelease)
        return !(heldAtEngage & static_cast<QMouseEvent*>(event)->button());
    return true;
}

void InputBlock::announceBusyChanged()
{
    if (!window) return;
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(window, changed);
    QAccessible::updateAccessibility(&event);
}
