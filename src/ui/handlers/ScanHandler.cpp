// Scan Reader: find the reader on COM1..COM16, remember where, and read its
// serial number, ID, version and output mode into the window. The reader core
// runs the scan; the window shows each step of it as it comes.

#include "Module.h"
#include "ui_Module.h"

#include <QFileInfo>

#include "Beep.h"
#include "Comm.h"
#include "CommandSet.h"
#include "LampColours.h"
#include "MessageTable.h"
#include "OpsSupport.h"
#include "Platform.h"
#include "PortReport.h"
#include "ReaderScan.h"
#include "Settings.h"
#include "WindowGuards.h"

namespace
{

// The ports that exist but could not be opened during one scan: the message
// panel's tooltip names them with the reason and what to do.
class FailedPorts
{
  public:
    // After an opening of commNo that failed, and why it failed.
    void note(int commNo, const PortOpenResult& why) { failed.note(ResolveComPort(commNo), why); }

    // The tooltip and accessible description after the scan. After a scan
    // that found the reader: the ports it passed by on the way (held by
    // another program, say), where the reader was not. After one that found
    // nothing: those, the USB serial adapters without a port, the ports
    // beyond COM16 that the search never reaches, and lockedHint when there
    // is one. Empty when there is none.
    void show(QWidget* panel, Language language, const reader::ScanResult& result,
              const QString& lockedHint = QString()) const
    {
        QList<PortDiagnosis> passed;
        for (const PortDiagnosis& d : failed.ports())
            if (!result.found || d.port.commNo != result.reader.port.commNo) passed << d;
        QList<AdapterDiagnosis> adapters;
        QStringList beyond;
        if (!result.found) {
            const QList<ComPort> map = ComMap();
            adapters = DiagnoseAdapters(map, QFileInfo(PortsFolder()).isDir());
            beyond = BeyondSearchLines(PortsBeyondSearch(map), language);
        }
        QStringList lines;
        const QString text = FailedPortsText(passed, adapters, language);
        if (!text.isEmpty()) lines << text;
        lines << beyond;
        if (!lockedHint.isEmpty()) lines << lockedHint;
        const QString tip = lines.join(QLatin1Char('\n'));
        panel->setToolTip(tip);
        panel->setAccessibleDescription(tip);
    }

  private:
    FailedPortList failed;
};

// The scan's steps in the window: the line setting being tried in its list,
// the port in the message panel, then the reader's fields as they are read.
class ScanInWindow : public reader::ReaderReport
{
  public:
    ScanInWindow(const TfrmModule& w, FailedPorts& failed)
        : window(w), ui(w.ui), failedPorts(failed)
    {
    }

    void scanTrying(const reader::ScanStep& step) override
    {
        ui->cmbBaudRate->setCurrentIndex(step.listEntry);
    }
    void portOpened(const reader::ReaderPort& port) override
    {
        ui->pnMsg->showMessage(window.Text(RowScanCom) + QStringLiteral(" : #") +
                                   QString::number(port.commNo),
                               AnnouncementUrgency::Polite);
    }
    void portNotOpened(const reader::ReaderPort& port, const PortOpenResult& why) override
    {
        failedPorts.note(port.commNo, why);
    }
    void readerFound(const reader::ReaderIdentity& found) override
    {
        // A find of the search becomes the scan settings and is saved at once,
        // before the information read; one of the stored settings changes
        // nothing.
        if (reader::IsFindToRemember(found)) StoreScanFind(found.port.commNo, found.line);
        ui->cmbBaudRate->setCurrentIndex(ScanBaudRateNo);
        ui->pnSerial->setText(window.Text(RowSerialNumber) + QStringLiteral(" : ") +
                              QString::fromLatin1(found.serial));
        ui->pnID->setText(found.id.shown());
        // An ID field that is not two decimal digits is shown as received and
        // leaves the chosen ID where it was. The scroll bar's range clamps the
        // rest; its change handler then rewrites pnID as two digits.
        if (found.id.known()) ui->sbID->setValue(found.id.value());
    }
    void versionRead(const QByteArray& version) override
    {
        ui->pnVersion->setText(window.Text(RowVersion) + QStringLiteral(" : ") +
                               QString::fromLatin1(version));
    }
    void modeRead(const reader::OutputMode& mode) override
    {
        // A digit that is no index of its list, or none at all, leaves the
        // list without a selection.
        ui->cmbMode->setCurrentIndex(mode.mode);
        ui->cmbWiegand->setCurrentIndex(mode.wiegand);
        ui->cmbRS485->setCurrentIndex(mode.rs485);
        ui->pnMsg->showMessage(window.Text(RowReaderInfoOk) + QStringLiteral(" : #") +
                                   QString::number(ScanCommNo) + QStringLiteral(")"),
                               AnnouncementUrgency::Polite);
        ReaderFound = true;
    }

  private:
    const TfrmModule& window;
    Ui::TfrmModule* ui;
    FailedPorts& failedPorts;
};

} // namespace

void TfrmModule::btnScanClick()
{
    ops::WaitCursor waitCursor;
    ops::BusyPeriod busy(*this);

    ui->pnMsg->showMessage(Text(RowScanReader) + QStringLiteral(" ...."),
                           AnnouncementUrgency::Polite);
    ui->pnSerial->setText(Text(RowSerialNumber) + QStringLiteral(" : ________"));
    ui->pnVersion->setText(Text(RowVersion) + QStringLiteral(" : __.__-__"));
    ui->pnID->setText(QStringLiteral("__"));
    // Let the start texts be painted before the first port is opened.
    ProcessMessages();

    ReaderFound = false;
    FailedPorts failedPorts;
    ScanInWindow report(*this, failedPorts);
    const reader::ScanResult result = reader::ScanReader(
        reader::ScanRequest::fromStoredSettings(
            {ScanCommNo, reader::LineSetting::ofText(ScanBaudRate), ScanBaudRateNo},
            ui->chkLock->isChecked()),
        report);

    busy.end();
    if (!result.found) {
        ui->shComm->setBrushColor(LampRed);
        ui->cmbBaudRate->setCurrentIndex(DefaultLineSetting);
        ui->pnMsg->showMessage(Text(RowReaderNotFound), AnnouncementUrgency::Assertive);
        // Locked to one line setting, the search may have missed a reader
        // that talks at another: the tooltip says so beside the message.
        failedPorts.show(ui->pnMsg, language, result,
                         ui->chkLock->isChecked() ? Text(RowLockedLineSearched).arg(ScanBaudRate)
                                                  : QString());
        Beep(BeepLowHz, BeepMs);
        return;
    }
    const bool complete = result.outcome == reader::ScanOutcome::Complete;
    failedPorts.show(ui->pnMsg, language, result);
    if (complete) {
        ui->shComm->setBrushColor(LampYellow);
        Beep(BeepHighHz, BeepMs);
    } else {
        ui->shComm->setBrushColor(LampRed);
        ui->pnMsg->showMessage(Text(RowReaderInfoError) + QStringLiteral(" : #") +
                                   QString::number(ScanCommNo) + QStringLiteral(")"),
                               AnnouncementUrgency::Assertive);
        Beep(BeepLowHz, BeepMs);
    }
}
