// The window taking no input while an operation runs, without being disabled.
//
// A disabled window greys every control and loses the keyboard focus, and the
// focus does not come back when it is enabled again. The block leaves the
// window as it is: its controls keep their looks (a control disabled on its own
// still looks disabled), the focus stays where the user left it, timers and
// painting go on. Only input is dropped: mouse buttons and moves, keys, the
// wheel, shortcuts, context menus, drag and drop, touch and tablet events,
// whether the window system sends them to the window or a test sends them
// straight to a control. Input dropped is gone for good; none of it is
// delivered later. Since no pointer move arrives, no control lights up under
// the pointer either.
//
// One thing is let through because it starts nothing: the release of a mouse
// button that was already held down when the block began, so that no control
// stays pressed or keeps scrolling. Closing the window is not input; the window
// decides about that itself.
//
// While the block holds, the window's accessible state is busy.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class InputBlock : public QObject
{
    Q_OBJECT

  public:
    // Blocks input to window and to every control on it. The block is a child
    // of the window and dies with it.
    explicit InputBlock(QWidget* window);
    ~InputBlock() override;

    // What happens to input the window system queued while the block held and
    // that the toolkit has not handled yet.
    enum class Backlog {
        // Handed on once more while still blocked, and so dropped: nothing that
        // came during the block arrives after it.
        Drop,
        // Left queued: for a block that ends before any event could be handled.
        Keep,
    };

    // From now on input to the window is dropped. Engaging twice is engaging once.
    void engage();
    // Input reaches the window again. Nothing happens when no block holds.
    void release(Backlog backlog = Backlog::Drop);
    bool isEngaged() const { return engaged; }

    // Whether window is blocked by an InputBlock now.
    static bool isBlocked(const QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool belongsToWindow(const QObject* object) const;
    void announceBusyChanged();

    QPointer<QWidget> window;
    bool engaged = false;
    // Mouse buttons held when the block began; their releases go through.
    Qt::MouseButtons heldAtEngage;
};
