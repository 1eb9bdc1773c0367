// Set Reader ID, Set Reader Baud Rate and Set Reader Mode: one procedure that
// checks the reader is there with "A00B" and then sends one set command built
// from that fresh reply and the choices on the window.

#include "Module.h"
#include "ui_Module.h"

#include "Beep.h"
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "InputBlock.h"
#include "LampColours.h"
#include "MessageTable.h"
#include "OpenPort.h"
#include "OpsSupport.h"
#include "Platform.h"
#include "Settings.h"
#include "WindowGuards.h"

namespace
{

constexpr int Attempts = 2;
constexpr uint32_t CommandPauseMs = 100;

// Message rows of the progress, success and failure texts.
struct SettingTexts {
    MessageRowId progressRow;
    MessageRowId successRow;
    MessageRowId failureRow;
};
constexpr SettingTexts IdTexts{RowSetReaderId, RowSetReaderIdOk, RowSetReaderIdError};
constexpr SettingTexts LineSettingTexts{RowSetReaderBaudRate, RowSetReaderBaudRateOk,
                                        RowSetReaderBaudRateError};
constexpr SettingTexts OutputModeTexts{RowSetReaderMode, RowSetReaderModeOk, RowSetReaderModeError};

// The reader takes IDs 1 to 99, always written with two digits.
bool IsReaderIdText(const QString& text)
{
    if (text.size() != ReaderIdDigits) return false;
    const int id = ops::DecimalField(text.toLatin1());
    return id >= MinReaderId && id <= MaxReaderId;
}

} // namespace

void TfrmModule::btnIDClick()
{
    RunSettingCommand(ReaderSetting::Id);
}
void TfrmModule::btnBaudRateClick()
{
    RunSettingCommand(ReaderSetting::LineSetting);
}
void TfrmModule::btnModeClick()
{
    RunSettingCommand(ReaderSetting::OutputMode);
}

void TfrmModule::RunSettingCommand(ReaderSetting setting)
{
    ops::WaitCursor waitCursor;
    // The lamp does not blink during a setting: the window takes no input, but
    // SetBusy is not used.
    ops::BlockedInput blocked(*inputBlock);

    if (!ReaderFound) {
        ReportSettingOutcome(false, RowStartScanReader);
        blocked.end();
        return;
    }

    SettingTexts texts = IdTexts;

    // What the command will carry, and whether the window holds a value for it
    // at all. A list left without a selection (a stored line setting outside
    // the list, a mode digit the reader reported that is no entry) or an ID
    // panel that does not hold 01..99 would put characters on the line that
    // the reader has no meaning for; such a click sends nothing.
    const QString idText = ui->pnID->text();
    const int lineIndex = ui->cmbBaudRate->currentIndex();
    const int mode = ui->cmbMode->currentIndex();
    const int wiegand = ui->cmbWiegand->currentIndex();
    const int rs485 = ui->cmbRS485->currentIndex();
    bool haveValue = false;
    QString shownValue;
    switch (setting) {
    case ReaderSetting::Id:
        texts = IdTexts;
        haveValue = IsReaderIdText(idText);
        shownValue = idText;
        break;
    case ReaderSetting::LineSetting:
        texts = LineSettingTexts;
        shownValue = ops::LineSettingText(lineIndex);
        haveValue = !shownValue.isEmpty();
        break;
    case ReaderSetting::OutputMode:
        texts = OutputModeTexts;
        haveValue = mode >= 0 && wiegand >= 0 && rs485 >= 0;
        shownValue = mode == 0 ? ui->cmbWiegand->currentText() : ui->cmbRS485->currentText();
        break;
    }

    bool success = false;
    if (haveValue) {
        ui->pnMsg->setText(MessageRow(texts.progressRow) + QStringLiteral(" = ") + shownValue);
        ops::OpenPort port(ScanCommNo, ScanBaudRate);
        if (port.isOpen()) {
            for (int attempt = 0; attempt < Attempts && !success; ++attempt) {
                Sleep(CommandPauseMs);
                if (!SendCommand(CmdReaderInfo) || RxCount != ReaderInfoReplyLength) continue;
                Sleep(CommandPauseMs);
                QByteArray command;
                switch (setting) {
                case ReaderSetting::Id:
                    // The serial number goes back exactly as this attempt's
                    // "A00B" reply gave it.
                    command =
                        CmdSetReaderId(ReplyField(LastReply, SerialNumberField), idText.toLatin1());
                    break;
                case ReaderSetting::LineSetting:
                    command = CmdSetLineSetting(lineIndex);
                    break;
                case ReaderSetting::OutputMode:
                    command = CmdSetOutputMode(mode, wiegand, rs485);
                    break;
                }
                if (!SendCommand(command)) continue;
                success = true;
                // From now on the reader talks at the new line setting. It
                // reaches the settings file only when a search finds it there.
                if (setting == ReaderSetting::LineSetting) {
                    ScanBaudRateNo = lineIndex;
                    ScanBaudRate = shownValue;
                }
            }
            port.close();
        }
    }

    ReportSettingOutcome(success, success ? texts.successRow : texts.failureRow);
    blocked.end();
}

void TfrmModule::ReportSettingOutcome(bool success, MessageRowId row)
{
    ui->shComm->setBrushColor(success ? LampYellow : LampRed);
    ui->pnMsg->setText(MessageRow(row));
    Beep(success ? BeepHighHz : BeepLowHz, BeepMs);
}
