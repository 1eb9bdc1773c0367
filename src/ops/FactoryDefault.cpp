// Factory Default: reader ID 01, Wiegand output with Wiegand 26 (RS485 32 as
// its RS485 format) and the line setting "19200,e,8,1".

#include "Module.h"
#include "ui_Module.h"

#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "InputBlock.h"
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

constexpr int FactoryId = 1;
constexpr int FactoryLineSetting = DefaultLineSetting;
constexpr int FactoryMode = 0;    // Wiegand
constexpr int FactoryWiegand = 0; // Wiegand 26
constexpr int FactoryRs485 = 1;   // RS485 32

// One attempt: the reader info, then the ID, the output mode and, last, the
// line setting, since the reader answers that one at the line setting it had
// and talks at the new one afterwards. The attempt fails at the first command
// left unanswered.
bool FactoryAttempt()
{
    Sleep(CommandPauseMs);
    if (!SendCommand(CmdReaderInfo) || RxCount != ReaderInfoReplyLength) return false;
    Sleep(CommandPauseMs);
    if (!SendCommand(
            CmdSetReaderId(ReplyField(LastReply, SerialNumberField),
                           QByteArray::number(FactoryId).rightJustified(ReaderIdDigits, '0'))))
        return false;
    Sleep(CommandPauseMs);
    if (!SendCommand(CmdSetOutputMode(FactoryMode, FactoryWiegand, FactoryRs485))) return false;
    Sleep(CommandPauseMs);
    return SendCommand(CmdSetLineSetting(FactoryLineSetting));
}

} // namespace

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
    ui->sbID->setValue(FactoryId);
    ui->cmbBaudRate->setCurrentIndex(FactoryLineSetting);
    ui->cmbMode->setCurrentIndex(FactoryMode);
    ui->cmbWiegand->setCurrentIndex(FactoryWiegand);
    ui->cmbRS485->setCurrentIndex(FactoryRs485);

    ui->pnMsg->setText(MessageRow(RowSetDefaultWiegand) + QStringLiteral(" 26"));

    bool success = false;
    ops::OpenPort port(ScanCommNo, ScanBaudRate);
    if (port.isOpen()) {
        for (int attempt = 0; attempt < Attempts && !success; ++attempt)
            success = FactoryAttempt();
        port.close();
    }

    ReportSettingOutcome(success, success ? RowSetDefaultWiegand26Ok : RowSetDefaultWiegand26Error);
    blocked.end();
}
