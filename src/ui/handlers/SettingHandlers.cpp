// Set Reader ID, Set Reader Baud Rate and Set Reader Mode: one procedure that
// checks the reader is there with "A00B" and then sends one set command built
// from that fresh reply and the choices on the window. The reader core sends
// them; the window shows the value, the outcome, its lamp and its beep.

#include "Module.h"
#include "ui_Module.h"

#include "Beep.h"
#include "InputBlock.h"
#include "LampColours.h"
#include "MessageTable.h"
#include "OpsSupport.h"
#include "ReaderSettings.h"
#include "Settings.h"
#include "WindowGuards.h"

void TfrmModule::btnIDClick()
{
    RunSettingCommand(reader::ReaderSetting::Id);
}
void TfrmModule::btnBaudRateClick()
{
    RunSettingCommand(reader::ReaderSetting::LineSetting);
}
void TfrmModule::btnModeClick()
{
    RunSettingCommand(reader::ReaderSetting::OutputMode);
}

void TfrmModule::RunSettingCommand(reader::ReaderSetting setting)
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

    // What the command will carry, from the window's choices, and the value
    // the progress text shows.
    reader::SettingValue value;
    value.setting = setting;
    SettingRows rows = IdRows;
    QString shownValue;
    switch (setting) {
    case reader::ReaderSetting::Id:
        rows = IdRows;
        value.readerId = reader::ReaderId::ofText(ui->pnID->text().toLatin1());
        shownValue = ui->pnID->text();
        break;
    case reader::ReaderSetting::LineSetting:
        rows = LineSettingRows;
        value.lineIndex = ui->cmbBaudRate->currentIndex();
        shownValue = reader::LineSettingText(value.lineIndex);
        break;
    case reader::ReaderSetting::OutputMode:
        rows = OutputModeRows;
        value.mode = reader::OutputMode{ui->cmbMode->currentIndex(), ui->cmbWiegand->currentIndex(),
                                        ui->cmbRS485->currentIndex()};
        shownValue =
            value.mode.mode == 0 ? ui->cmbWiegand->currentText() : ui->cmbRS485->currentText();
        break;
    }

    // A list left without a selection (a stored line setting outside the
    // list, a mode digit the reader reported that is no entry) or an ID panel
    // that does not hold 01..99 would put characters on the line that the
    // reader has no meaning for; such a click sends nothing.
    bool success = false;
    if (reader::IsValidSetting(value)) {
        ui->pnMsg->showMessage(Text(rows.progress) + QStringLiteral(" = ") + shownValue,
                               AnnouncementUrgency::Polite);
        reader::ReaderReport report;
        success = reader::RunSetting(reader::ReaderPort::com(ScanCommNo), ScanBaudRate, value,
                                     report) == reader::SettingOutcome::Done;
    }
    // From now on the reader talks at the new line setting: the scan settings
    // in memory name it, the settings file keeps the old one until a search
    // finds the reader there.
    if (success && setting == reader::ReaderSetting::LineSetting) {
        ScanBaudRateNo = value.lineIndex;
        ScanBaudRate = reader::LineSettingText(value.lineIndex);
    }

    ReportSettingOutcome(success, success ? rows.success : rows.failure);
    blocked.end();
}

void TfrmModule::ReportSettingOutcome(bool success, MessageRowId row)
{
    ui->shComm->setBrushColor(success ? LampYellow : LampRed);
    ui->pnMsg->showMessage(Text(row),
                           success ? AnnouncementUrgency::Polite : AnnouncementUrgency::Assertive);
    Beep(success ? BeepHighHz : BeepLowHz, BeepMs);
}
