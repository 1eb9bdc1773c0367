// The one window of the tool: TfrmModule, its single instance frmModule.
//
// The controls live in the form (Module.ui) and are reached as ui->btnScan,
// ui->pnMsg and so on. The reader operations are member functions defined in
// src/ui/handlers/, one source per operation.
#pragma once

#include <QString>
#include <QWidget>

#include "MessageTable.h"

class InputBlock;
class QTimer;
class ThrottledAnnouncer;
namespace reader
{
enum class ReaderSetting;
}
namespace Ui
{
class TfrmModule;
}

// False from the creation of the window; set only by a scan that also read the
// version and the output mode.
extern bool ReaderFound;
// True while a card-reading run is under way.
extern bool CardReading;

class TfrmModule : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmModule(QWidget* parent = nullptr);
    ~TfrmModule() override;

    Ui::TfrmModule* ui;
    QTimer* tmrBusy;
    QTimer* tmrCard;
    // Holds while the window takes no input: during a scan (SetBusy) and a
    // setting. The window keeps its looks and its keyboard focus meanwhile.
    InputBlock* inputBlock;
    // Tells screen readers each card number shown in pnCardID during card
    // reading, at most once a second, so that fast cards do not pile up.
    ThrottledAnnouncer* cardAnnouncer;
    // The window's language, which the language buttons choose: every text
    // it and its operations show is a row in it. Taken from the settings at
    // FormCreate, given back to them only to be stored.
    Language language = Language::English;
    // A row of the message table in the window's language.
    const QString& Text(MessageRowId row) const;

    // true: the lamp blinks and the window takes no input; false: the window
    // takes input again (what came meanwhile is dropped) and the lamp stops.
    void SetBusy(bool busy);
    void SaveScanSettings();
    void SaveLanguage();
    // Puts every language-dependent caption in the window's language.
    void ApplyLanguage();

    // Event handlers.
    void FormCreate();
    void FormShow();
    void btnScanClick();
    void sbIDChange();
    void btnIDClick();
    void btnBaudRateClick();
    void btnModeClick();
    void btnFactoryW26Click();
    void btnReadCardClick();
    void tmrCardTimer();
    void btnEngClick();
    void btnGBClick();
    void btnBIG5Click();
    void tmrBusyTimer();
    void btnExitClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // A language button: the window's language, stored, and every caption in it.
    void ChooseLanguage(Language chosen);

    // --- reader operations (src/ui/handlers) ------------------------------
    // The procedure the three setting buttons share.
    void RunSettingCommand(reader::ReaderSetting setting);
    // The outcome of a setting or the factory default: the lamp yellow and the
    // high beep, or red and the low beep, with the text of a message row.
    void ReportSettingOutcome(bool success, MessageRowId row);
    // True from the start of a card-reading run until it has closed the port,
    // also after a stop request; a click in between has no effect.
    bool cardRunActive = false;
    // -------------------------------------------------------------------------

    void SetUpLooks();
    void ConnectHandlers();

    // The blink phase of tmrBusy, kept across busy periods.
    int busyPhase = 0;
    // Set by btnExitClick: the one close that is let through.
    bool closeAllowed = false;
    bool shownOnce = false;
};

extern TfrmModule* frmModule;

// A row in the language of the window that is open, English while none is:
// what the window shows, for code that looks at it from outside.
const QString& MessageRow(MessageRowId row);
