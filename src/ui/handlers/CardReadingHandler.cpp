// Read Card: poll the reader for the number of a card held to it and show
// each one, until the button is pressed again or the reader stops answering.
//
// The run is a loop inside the click handler. It keeps the window alive by
// handing pending messages on between polls and while each reply is awaited,
// and through that the same handler is entered again by the next click on
// btnReadCard, which only asks the run under way to stop.

#include "Module.h"
#include "ui_Module.h"

#include <QTimer>

#include <optional>

#include "Announcement.h"
#include "Beep.h"
#include "CardReading.h"
#include "LampColours.h"
#include "MessageTable.h"
#include "OpsSupport.h"
#include "Settings.h"
#include "WindowGuards.h"

namespace
{

// The run in the window: the blinking lamp while it polls, each card in
// pnCardID with the card lamp's flash, and how the run ended.
class CardsInWindow : public reader::ReaderReport
{
  public:
    explicit CardsInWindow(TfrmModule& w) : window(w), ui(w.ui) {}

    void cardRunStarted() override
    {
        // The lamp blinks for the whole run, but the window takes input at
        // once again, so that the second click reaches btnReadCard.
        busy.emplace(window);
        busy->letInputThrough();
    }
    void cardRead(const reader::Card& card) override
    {
        ui->pnCardID->setText(window.Text(RowCardId) + QStringLiteral(" : ") +
                              reader::CardText(card));
        window.cardAnnouncer->announce(ui->pnCardID->text());
        ui->shCard->setBrushColor(LampYellow);
        // A card while the lamp is lit does not lengthen the flash.
        if (!window.tmrCard->isActive()) window.tmrCard->start();
    }
    void cardRunEnding(bool readerLost) override
    {
        busy->end();
        if (readerLost) {
            ui->shComm->setBrushColor(LampRed);
            ui->pnMsg->showMessage(window.Text(RowReaderNotFound), AnnouncementUrgency::Assertive);
            CardReading = false;
            Beep(BeepLowHz, BeepMs);
        } else {
            ui->shComm->setBrushColor(LampYellow);
            Beep(BeepHighHz, BeepMs);
        }
        ui->shCard->setBrushColor(LampWhite);
    }
    // A second click on btnReadCard clears CardReading.
    bool stopRequested() override { return !CardReading; }

  private:
    TfrmModule& window;
    Ui::TfrmModule* ui;
    std::optional<ops::BusyPeriod> busy;
};

} // namespace

void TfrmModule::btnReadCardClick()
{
    if (!ReaderFound) {
        ui->pnMsg->showMessage(Text(RowStartScanReader), AnnouncementUrgency::Assertive);
        Beep(BeepLowHz, BeepMs);
        return;
    }
    // A click during a run asks it to stop; the run notices before its next poll.
    if (CardReading) {
        CardReading = false;
        return;
    }
    // A click after a stop request, while the stopped run still holds the port
    // (its last pauses, its last poll): a new run would open the port twice.
    if (cardRunActive) return;

    ops::CardRunMarks marks(cardRunActive);
    ops::KeptCaption caption(ui->btnReadCard, Text(RowCancelReadCard));

    // Everything that could start another exchange on the port. The lists,
    // sbID and chkLock stay usable; what is chosen there counts only later.
    ops::DisabledControls runControls{ui->btnExit,     ui->btnScan, ui->btnFactoryW26, ui->btnID,
                                      ui->btnBaudRate, ui->btnMode, ui->gbDefault,     ui->btnEng,
                                      ui->btnGB,       ui->btnBIG5};

    CardsInWindow run(*this);
    const reader::CardRunEnd end =
        reader::ReadCards(reader::ReaderPort::com(ScanCommNo), ScanBaudRate, run);
    if (end == reader::CardRunEnd::PortNotOpened) {
        ui->shComm->setBrushColor(LampRed);
        ui->pnMsg->showMessage(Text(RowOpenCom) + QStringLiteral(" : ") +
                                   QString::number(ScanCommNo) + QStringLiteral(" ") +
                                   Text(RowError),
                               AnnouncementUrgency::Assertive);
        Beep(BeepLowHz, BeepMs);
        CardReading = false;
    }

    ui->pnCardID->setText(Text(RowCardId));
    // Leaving the run gives back, in this order, the ten controls (enabled in
    // their order), the caption and the run's marks.
}

void TfrmModule::tmrCardTimer()
{
    ui->shCard->setBrushColor(LampWhite);
    tmrCard->stop();
}
