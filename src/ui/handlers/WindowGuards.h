// What an operation borrows from the window, each given back when the
// operation is done with it and, at the latest, when the operation is left in
// any way, an exception included. An exception then leaves the window taking
// input, Exit working and the next click running its operation afresh.
//
// Where an operation gives a thing back at a given step, it calls end() there;
// the destructor only covers the ways out before that step.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <initializer_list>
#include <vector>

#include "InputBlock.h"
#include "Module.h"

namespace ops
{

// SetBusy(true) for a scan or a card-reading run: the lamp blinks and the
// window takes no input.
class BusyPeriod
{
  public:
    explicit BusyPeriod(TfrmModule& w) : window(w) { window.SetBusy(true); }
    ~BusyPeriod()
    {
        // Cut short: nothing more is handed on while an exception is on its
        // way; input is let through and the lamp stops.
        if (ended) return;
        window.inputBlock->release(InputBlock::Backlog::Keep);
        window.tmrBusy->stop();
    }
    BusyPeriod(const BusyPeriod&) = delete;
    BusyPeriod& operator=(const BusyPeriod&) = delete;

    // The lamp goes on blinking, but the window takes input again at once.
    void letInputThrough() { window.inputBlock->release(InputBlock::Backlog::Keep); }

    // SetBusy(false).
    void end()
    {
        if (ended) return;
        ended = true;
        window.SetBusy(false);
    }

  private:
    TfrmModule& window;
    bool ended = false;
};

// The window taking no input for a setting or the factory default; the lamp
// does not blink.
class BlockedInput
{
  public:
    explicit BlockedInput(InputBlock& b) : block(b) { block.engage(); }
    ~BlockedInput()
    {
        if (!ended) block.release(InputBlock::Backlog::Keep);
    }
    BlockedInput(const BlockedInput&) = delete;
    BlockedInput& operator=(const BlockedInput&) = delete;

    // Input is let through again; what came meanwhile is dropped.
    void end()
    {
        if (ended) return;
        ended = true;
        block.release();
    }

  private:
    InputBlock& block;
    bool ended = false;
};

// The marks of a card-reading run under way: CardReading, which a stop click
// clears, and runActive, which holds until the run has let go of the port.
// Both are clear once the run is left, however it is left.
class CardRunMarks
{
  public:
    explicit CardRunMarks(bool& active) : runActive(active)
    {
        runActive = true;
        CardReading = true;
    }
    ~CardRunMarks()
    {
        CardReading = false;
        runActive = false;
    }
    CardRunMarks(const CardRunMarks&) = delete;
    CardRunMarks& operator=(const CardRunMarks&) = delete;

  private:
    bool& runActive;
};

// Controls disabled one by one, in their order, and enabled again in the same
// order when the object goes.
class DisabledControls
{
  public:
    explicit DisabledControls(std::initializer_list<QWidget*> list)
    {
        for (QWidget* w : list) {
            controls.emplace_back(w);
            w->setEnabled(false);
        }
    }
    ~DisabledControls()
    {
        for (const QPointer<QWidget>& w : controls)
            if (w) w->setEnabled(true);
    }
    DisabledControls(const DisabledControls&) = delete;
    DisabledControls& operator=(const DisabledControls&) = delete;

  private:
    std::vector<QPointer<QWidget>> controls;
};

// A button showing another caption; its own comes back when the object goes.
class KeptCaption
{
  public:
    KeptCaption(QAbstractButton* b, const QString& caption) : button(b), kept(b->text())
    {
        button->setText(caption);
    }
    ~KeptCaption()
    {
        if (button) button->setText(kept);
    }
    KeptCaption(const KeptCaption&) = delete;
    KeptCaption& operator=(const KeptCaption&) = delete;

  private:
    QPointer<QAbstractButton> button;
    QString kept;
};

} // namespace ops
