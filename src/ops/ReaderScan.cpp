// Scan Reader: find the reader on COM1..COM16, remember where, and read its
// serial number, ID, version and output mode into the window.

#include "Module.h"
#include "ui_Module.h"

#include <QFileInfo>

#include "Beep.h"
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "LampColours.h"
#include "MessageTable.h"
#include "OpenPort.h"
#include "OpsSupport.h"
#include "Platform.h"
#include "PortReport.h"
#include "Settings.h"
#include "WindowGuards.h"

namespace
{

constexpr int FirstPort = 1;
constexpr int LastPort = 16;
constexpr int StoredSettingsTries = 3;
constexpr int SearchTries = 2;
constexpr int InfoPasses = 2;
constexpr uint32_t InfoPauseMs = 100;

// Only a whole "A00B" reply counts: a reader answering with a frame of another
// length is taken for no reader at all.
bool ReaderInfoAnswered()
{
    return SendCommand(CmdReaderInfo) && RxCount == ReaderInfoReplyLength;
}

bool TryReaderInfo(int tries)
{
    for (int i = 0; i < tries; ++i) {
        if (ReaderInfoAnswered()) return true;
    }
    return false;
}

// The ports that exist but could not be opened during one scan: the message
// panel's tooltip names them with the reason and what to do.
class FailedPorts
{
  public:
    // After an OpenComm of commNo that returned false.
    void note(int commNo)
    {
        const PortOpenResult& result = LastOpenResult();
        if (result.error == PortError::None || result.error == PortError::NoLink ||
            result.error == PortError::NoDevice)
            return;
        for (const PortDiagnosis& d : failed)
            if (d.port.commNo == commNo) return;
        failed << DiagnoseFailure(ResolveComPort(commNo), result);
    }

    // The tooltip and accessible description after the scan; a scan that met
    // no such port, or that read the reader completely, leaves none. After a
    // scan that found nothing, USB serial adapters without a port are named too.
    void show(QWidget* panel, bool readerRead, bool readerSeen = true) const
    {
        QList<AdapterDiagnosis> adapters;
        if (!readerSeen) adapters = DiagnoseAdapters(ComMap(), QFileInfo(PortsFolder()).isDir());
        const QString text = readerRead ? QString() : FailedPortsText(failed, adapters);
        panel->setToolTip(text);
        panel->setAccessibleDescription(text);
    }

  private:
    QList<PortDiagnosis> failed;
};

} // namespace

void TfrmModule::btnScanClick()
{
    ops::WaitCursor waitCursor;
    ops::BusyPeriod busy(*this);

    ui->pnMsg->setText(MessageRow(RowScanReader) + QStringLiteral(" ...."));
    ui->pnSerial->setText(MessageRow(RowSerialNumber) + QStringLiteral(" : ________"));
    ui->pnVersion->setText(MessageRow(RowVersion) + QStringLiteral(" : __.__-__"));
    ui->pnID->setText(QStringLiteral("__"));
    // Let the start texts be painted before the first port is opened.
    ProcessMessages();

    bool found = false;
    ReaderFound = false;
    FailedPorts failedPorts;

    // Where a search found the reader last time. A stored port above 16 is
    // tried here too; the search below never reaches it.
    if (ScanCommNo > 0) {
        ui->cmbBaudRate->setCurrentIndex(ScanBaudRateNo);
        ops::OpenPort port(ScanCommNo, ScanBaudRate);
        if (!port.isOpen()) {
            failedPorts.note(ScanCommNo);
        } else {
            ui->pnMsg->setText(MessageRow(RowScanCom) + QStringLiteral(" : #") +
                               QString::number(ScanCommNo));
            found = TryReaderInfo(StoredSettingsTries);
            port.close();
        }
    }

    if (!found) {
        const bool locked = ui->chkLock->isChecked();
        for (int commNo = FirstPort; commNo <= LastPort && !found; ++commNo) {
            for (int index = 0; index < BaudRateCount; ++index) {
                const int tried = locked ? ScanBaudRateNo : index;
                const QString lineSetting = ops::LineSettingText(tried);
                // A stored index outside the list names no line setting: there
                // is nothing to try at this port.
                if (lineSetting.isEmpty()) break;
                ui->cmbBaudRate->setCurrentIndex(tried);
                // A port that does not open is left with all its line settings.
                ops::OpenPort port(commNo, lineSetting);
                if (!port.isOpen()) {
                    failedPorts.note(commNo);
                    break;
                }
                ui->pnMsg->setText(MessageRow(RowScanCom) + QStringLiteral(" : #") +
                                   QString::number(commNo));
                if (TryReaderInfo(SearchTries)) {
                    ScanCommNo = commNo;
                    ScanBaudRate = lineSetting;
                    ScanBaudRateNo = tried;
                    SaveScanSettings();
                    found = true;
                }
                port.close();
                if (found || locked) break;
            }
        }
    }

    if (!found) {
        busy.end();
        ui->shComm->setBrushColor(LampRed);
        ui->cmbBaudRate->setCurrentIndex(DefaultLineSetting);
        ui->pnMsg->setText(MessageRow(RowReaderNotFound));
        failedPorts.show(ui->pnMsg, false, false);
        Beep(BeepLowHz, BeepMs);
        return;
    }

    // LastReply still holds the "A00B" reply that found the reader.
    ui->cmbBaudRate->setCurrentIndex(ScanBaudRateNo);
    ui->pnSerial->setText(MessageRow(RowSerialNumber) + QStringLiteral(" : ") +
                          ops::FieldText(LastReply, SerialNumberField));
    const QByteArray idField = ReplyField(LastReply, ReaderIdField);
    ui->pnID->setText(QString::fromLatin1(idField));
    // An ID field that is not two decimal digits is shown as received and
    // leaves the chosen ID where it was. The scroll bar's range clamps the
    // rest; its change handler then rewrites pnID as two digits.
    const int id = idField.size() == ReaderIdDigits ? ops::DecimalField(idField) : -1;
    if (id >= 0) ui->sbID->setValue(id);

    bool complete = false;
    ops::OpenPort port(ScanCommNo, ScanBaudRate);
    if (!port.isOpen()) failedPorts.note(ScanCommNo);
    if (port.isOpen()) {
        for (int pass = 0; pass < InfoPasses; ++pass) {
            Sleep(InfoPauseMs);
            if (!SendCommand(CmdVersion)) continue;
            Sleep(InfoPauseMs);
            ui->pnVersion->setText(MessageRow(RowVersion) + QStringLiteral(" : ") +
                                   ops::FieldText(LastReply, VersionField));
            if (!SendCommand(CmdReadMode)) break;
            // A digit that is no index of its list, or none at all, leaves the
            // list without a selection.
            ui->cmbMode->setCurrentIndex(ops::DigitAt(LastReply, OutputModeField));
            ui->cmbWiegand->setCurrentIndex(ops::DigitAt(LastReply, WiegandFormatField));
            ui->cmbRS485->setCurrentIndex(ops::DigitAt(LastReply, Rs485FormatField));
            complete = true;
            ui->pnMsg->setText(MessageRow(RowReaderInfoOk) + QStringLiteral(" : #") +
                               QString::number(ScanCommNo) + QStringLiteral(")"));
            ReaderFound = true;
            break;
        }
        port.close();
    }

    busy.end();
    failedPorts.show(ui->pnMsg, complete);
    if (complete) {
        ui->shComm->setBrushColor(LampYellow);
        Beep(BeepHighHz, BeepMs);
    } else {
        ui->shComm->setBrushColor(LampRed);
        ui->pnMsg->setText(MessageRow(RowReaderInfoError) + QStringLiteral(" : #") +
                           QString::number(ScanCommNo) + QStringLiteral(")"));
        Beep(BeepLowHz, BeepMs);
    }
}
