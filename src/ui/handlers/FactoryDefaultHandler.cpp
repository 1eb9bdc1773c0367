// Factory Default: reader ID 01, Wiegand output with Wiegand 26 (RS485 32 as
// its RS485 format) and the line setting "19200,e,8,1". The reader core sends
// the commands; the window shows the factory values and the outcome.

#include "Module.h"
#include "ui_Module.h"

#include "FactoryDefault.h"
#include "InputBlock.h"
#include "MessageTable.h"
#include "OpsSupport.h"
#include "Settings.h"
#include "WindowGuards.h"

void TfrmModule::btnFactoryW26Click()
{
    ops::WaitCursor waitCursor;
    ops::BlockedInput blocked(*inputBlock);

    if (!ReaderFound) {
        ReportSettingOutcome(false, RowStartScanReader);
        blocked.end();
        return;
    }

    // The window shows the factory values from here on, whatever the reader
    // makes of the commands. The scan settings stay: later operations still
    // open the port at the line setting the scan found.
    ui->sbID->setValue(reader::FactoryId);
    ui->cmbBaudRate->setCurrentIndex(reader::FactoryLineSetting);
    ui->cmbMode->setCurrentIndex(reader::FactoryMode.mode);
    ui->cmbWiegand->setCurrentIndex(reader::FactoryMode.wiegand);
    ui->cmbRS485->setCurrentIndex(reader::FactoryMode.rs485);

    ui->pnMsg->showMessage(Text(FactoryRows.progress) + QStringLiteral(" 26"),
                           AnnouncementUrgency::Polite);

    reader::ReaderReport report;
    const bool success =
        reader::RunFactoryDefault(reader::ReaderPort::com(ScanCommNo), ScanBaudRate, report) ==
        reader::SettingOutcome::Done;

    ReportSettingOutcome(success, success ? FactoryRows.success : FactoryRows.failure);
    blocked.end();
}
