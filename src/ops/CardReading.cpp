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

#include "Beep.h"
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "LampColours.h"
#include "MessageTable.h"
#include "OpenPort.h"
#include "OpsSupport.h"
#include "Platform.h"
#include "Settings.h"
#include "WindowGuards.h"

namespace
{

// Between two polls the loop sleeps this many 1 ms slices, each after a pass
// of the message pump: at least 80 ms from one reply to the next command.
constexpr int PumpSlicesBetweenPolls = 80;
constexpr uint32_t SliceMs = 1;

} // namespace

void TfrmModule::btnReadCardClick()
{
    if (!ReaderFound) {
        ui->pnMsg->setText(MessageRow(RowStartScanReader));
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
    ops::KeptCaption caption(ui->btnReadCard, MessageRow(RowCancelReadCard));

    // Everything that could start another exchange on the port. The lists,
    // sbID and chkLock stay usable; what is chosen there counts only later.
    ops::DisabledControls runControls{ui->btnExit,     ui->btnScan, ui->btnFactoryW26, ui->btnID,
                                      ui->btnBaudRate, ui->btnMode, ui->gbDefault,     ui->btnEng,
                                      ui->btnGB,       ui->btnBIG5};

    ops::OpenPort port(ScanCommNo, ScanBaudRate);
    if (!port.isOpen()) {
        ui->shComm->setBrushColor(LampRed);
        ui->pnMsg->setText(MessageRow(RowOpenCom) + QStringLiteral(" : ") +
                           QString::number(ScanCommNo) + QStringLiteral(" ") +
                           MessageRow(RowError));
        Beep(BeepLowHz, BeepMs);
        CardReading = false;
    } else {
        // The lamp blinks for the whole run, but the window takes input at
        // once again, so that the second click reaches btnReadCard.
        ops::BusyPeriod busy(*this);
        busy.letInputThrough();

        while (CardReading) {
            for (int i = 0; i < PumpSlicesBetweenPolls; ++i) {
                ProcessMessages();
                Sleep(SliceMs);
            }
            if (!SendCommand(CmdReadCard)) break;
            // A reply of any other length says no card is held.
            if (RxCount != CardReplyLength) continue;
            const QByteArray digits = ReplyField(LastReply, CardNumberField);
            const uint32_t number = HexToInt(digits);
            ui->pnCardID->setText(MessageRow(RowCardId) + QStringLiteral(" : ") +
                                  QStringLiteral("%1").arg(number, 10, 10, QLatin1Char('0')) +
                                  QStringLiteral("  ") + QString::fromLatin1(digits) +
                                  QStringLiteral("(H)"));
            ui->shCard->setBrushColor(LampYellow);
            // A card while the lamp is lit does not lengthen the flash.
            if (!tmrCard->isActive()) tmrCard->start();
        }

        busy.end();
        if (CardReading) {
            // The loop ended on an unanswered poll, not on a stop request.
            ui->shComm->setBrushColor(LampRed);
            ui->pnMsg->setText(MessageRow(RowReaderNotFound));
            CardReading = false;
            Beep(BeepLowHz, BeepMs);
        } else {
            ui->shComm->setBrushColor(LampYellow);
            Beep(BeepHighHz, BeepMs);
        }
        ui->shCard->setBrushColor(LampWhite);
        port.close();
    }

    ui->pnCardID->setText(MessageRow(RowCardId));
    // Leaving the run gives back, in this order, the ten controls (enabled in
    // their order), the caption and the run's marks.
}

void TfrmModule::tmrCardTimer()
{
    ui->shCard->setBrushColor(LampWhite);
    tmrCard->stop();
}
