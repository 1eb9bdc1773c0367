#include "Module.h"
#include "ui_Module.h"

#include "Announcement.h"
#include "Application.h"
#include "Comm.h"
#include "CommandSet.h"
#include "InputBlock.h"
#include "LampColours.h"
#include "MessageTable.h"
#include "Pictures.h"
#include "Platform.h"
#include "Settings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>

#include <chrono>

using namespace std::chrono_literals;

bool ReaderFound = false;
bool CardReading = false;
TfrmModule* frmModule = nullptr;

namespace
{

const QColor Purple(128, 0, 128);
// The least time between two card numbers told to a screen reader.
constexpr int CardAnnouncementGapMs = 1000;
// The colour of an active window's caption on the classic desktop; the message
// panel carries it so that it looks like a second title bar.
const QColor ActiveCaption(0, 0, 128);

// The window has no close button of its own and no Close in its window menu:
// it is closed with btnExit only. Minimising is offered, maximising is not.
constexpr Qt::WindowFlags WindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;

// A click on the track of sbID moves it by a page (10), whatever the desktop
// style prefers (some jump to the clicked place instead).
class PagingScrollBarStyle : public QProxyStyle
{
  public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ScrollBar_LeftClickAbsolutePosition) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The keys of sbID as on the desktop the tool comes from: Right and Down one
// up, Left and Up one down, Page Down and Page Up by a page, End and Home to
// the ends. Qt's horizontal scroll bar turns some of these the other way.
class ScrollBarKeys : public QObject
{
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* bar = qobject_cast<QScrollBar*>(watched);
        if (!bar || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
        switch (key->key()) {
        case Qt::Key_Right:
        case Qt::Key_Down:
            action = QAbstractSlider::SliderSingleStepAdd;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            action = QAbstractSlider::SliderSingleStepSub;
            break;
        case Qt::Key_PageDown:
            action = QAbstractSlider::SliderPageStepAdd;
            break;
        case Qt::Key_PageUp:
            action = QAbstractSlider::SliderPageStepSub;
            break;
        case Qt::Key_End:
            action = QAbstractSlider::SliderToMaximum;
            break;
        case Qt::Key_Home:
            action = QAbstractSlider::SliderToMinimum;
            break;
        default:
            return false;
        }
        bar->triggerAction(action);
        return true;
    }
};

// The card picture of btnReadCard where its caption leaves room for it.
constexpr int ReadCardPictureSide = 20;

QFont SansFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void SetColours(QWidget* widget, const QColor& background, const QColor& text)
{
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::Button, background);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

TfrmModule::TfrmModule(QWidget* parent)
    : QWidget(parent, WindowFlags), ui(new Ui::TfrmModule), tmrBusy(new QTimer(this)),
      tmrCard(new QTimer(this)), inputBlock(new InputBlock(this))
{
    ui->setupUi(this);
    cardAnnouncer = new ThrottledAnnouncer(ui->pnCardID, CardAnnouncementGapMs, this);
    frmModule = this;
    // The entries of cmbBaudRate are the line settings in the reader's order:
    // the index chosen is what "A00E" carries.
    for (const char* lineSetting : BaudRateList)
        ui->cmbBaudRate->addItem(QString::fromLatin1(lineSetting));
    setFixedSize(560, 425);

    tmrBusy->setObjectName(QStringLiteral("tmrBusy"));
    tmrBusy->setInterval(200ms);
    tmrCard->setObjectName(QStringLiteral("tmrCard"));
    tmrCard->setInterval(1000ms);
    // The card flash is one-shot; starting it while it runs must not begin
    // its interval again, so its users start it only while it is stopped.
    tmrCard->setSingleShot(true);

    SetUpLooks();

    // While an operation waits for the reader it hands the pending window
    // events on through this pump: that keeps the lamp blinking and lets a
    // second click on btnReadCard reach its handler.
    SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });

    ConnectHandlers();
    FormCreate();
    ui->btnScan->setFocus();
}

TfrmModule::~TfrmModule()
{
    SetMessagePump({});
    if (frmModule == this) frmModule = nullptr;
    delete ui;
}

void TfrmModule::SetUpLooks()
{
    setWindowIcon(ApplicationIcon());
    setFont(SansFont(16, true));

    const QColor highlight =
        QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    for (QWidget* w : {static_cast<QWidget*>(ui->pnSerial), static_cast<QWidget*>(ui->pnVersion),
                       static_cast<QWidget*>(ui->pnCardID), static_cast<QWidget*>(ui->pnID),
                       static_cast<QWidget*>(ui->cmbBaudRate), static_cast<QWidget*>(ui->cmbMode),
                       static_cast<QWidget*>(ui->cmbWiegand), static_cast<QWidget*>(ui->cmbRS485)})
        SetColours(w, highlight, LampYellow);
    // The lists are narrow for their entries in bold type; a condensed face of
    // the same family keeps "Wiegand 26" whole beside the drop-down arrow.
    QFont listFont = SansFont(16, true);
    listFont.setStretch(QFont::SemiCondensed);
    for (QWidget* w : {static_cast<QWidget*>(ui->cmbBaudRate), static_cast<QWidget*>(ui->cmbMode),
                       static_cast<QWidget*>(ui->cmbWiegand), static_cast<QWidget*>(ui->cmbRS485)})
        w->setFont(listFont);
    // The same face keeps the longest texts of the two wide panels on their
    // one line: "Card ID : 0012345678  00BC614E(H)", and
    // "Set Reader BaudRate = 115200,e,8,1" beside the status lamp.
    ui->pnCardID->setFont(listFont);
    ui->pnMsg->setFont(listFont);

    // The message panel: raised outside, a band in its own colour, lowered
    // inside.
    SetColours(ui->pnMsg, ActiveCaption, LampWhite);
    QPalette msgPalette = ui->pnMsg->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        msgPalette.setColor(group, QPalette::Mid, ActiveCaption);
    ui->pnMsg->setPalette(msgPalette);

    SetColours(ui->pnVELTA, Purple, LampWhite);
    ui->pnVELTA->setFont(SansFont(11, false));

    ui->lblID->setFont(SansFont(13, false));
    ui->lblBaudRate->setFont(SansFont(13, false));

    ui->btnEng->setFont(SansFont(13, false));
    QPalette engPalette = ui->btnEng->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        engPalette.setColor(group, QPalette::ButtonText, LampRed);
    ui->btnEng->setPalette(engPalette);

    ui->pcDefault->setFont(SansFont(16, false));
    ui->btnFactoryW26->setFont(SansFont(16, true));

    ui->btnScan->setIcon(PictureIcon(QStringLiteral("scan"), QSize(16, 16)));
    ui->btnID->setIcon(PictureIcon(QStringLiteral("device"), QSize(16, 16)));
    ui->btnBaudRate->setIcon(PictureIcon(QStringLiteral("phone"), QSize(16, 16)));
    ui->btnMode->setIcon(PictureIcon(QStringLiteral("reader"), QSize(16, 16)));
    // Its captions take nearly the whole button: the card is drawn as large
    // as fits beside the widest of them, so that it never crosses the
    // button's edge, in any language and at any scale.
    QStringList readCardCaptions;
    for (const MessageRowId row : {RowReadCard, RowCancelReadCard})
        for (int column = 0; column < LanguageCount; ++column)
            readCardCaptions << MessageTable[row][column];
    const int cardSide = IconSideBeside(ui->btnReadCard, readCardCaptions, ReadCardPictureSide);
    ui->btnReadCard->setIcon(PictureIcon(QStringLiteral("card"), QSize(cardSide, cardSide)));
    ui->btnReadCard->setIconSize(QSize(cardSide, cardSide));
    ui->btnFactoryW26->setIcon(PictureIcon(QStringLiteral("factory-w26"), QSize(100, 50)));
    ui->btnExit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui->btnGB->setIcon(LanguageIcon(QStringLiteral("简体"), QSize(34, 16)));
    ui->btnBIG5->setIcon(LanguageIcon(QStringLiteral("繁體"), QSize(34, 16)));
    // The two pictures hold the only text of these buttons.
    ui->btnGB->setAccessibleName(QStringLiteral("简体中文"));
    ui->btnBIG5->setAccessibleName(QStringLiteral("繁體中文"));

    auto* sbStyle = new PagingScrollBarStyle;
    sbStyle->setParent(ui->sbID);
    ui->sbID->setStyle(sbStyle);
    ui->sbID->installEventFilter(new ScrollBarKeys(ui->sbID));
}

void TfrmModule::ConnectHandlers()
{
    // An exception that escapes a handler is shown in the error box and the
    // window goes on; it never unwinds through the toolkit's own code.
    auto guard = [this](void (TfrmModule::*handler)()) {
        return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); };
    };
    // A button can be pressed without any input event: a screen reader's
    // press action, a call of click(). While the window takes no input such a
    // press starts nothing either.
    auto command = [this](void (TfrmModule::*handler)()) {
        return [this, handler] {
            if (inputBlock->isEngaged()) return;
            RunGuarded([this, handler] { (this->*handler)(); });
        };
    };

    connect(ui->btnScan, &QPushButton::clicked, this, command(&TfrmModule::btnScanClick));
    connect(ui->sbID, &QScrollBar::valueChanged, this, guard(&TfrmModule::sbIDChange));
    connect(ui->btnID, &QPushButton::clicked, this, command(&TfrmModule::btnIDClick));
    connect(ui->btnBaudRate, &QPushButton::clicked, this, command(&TfrmModule::btnBaudRateClick));
    connect(ui->btnMode, &QPushButton::clicked, this, command(&TfrmModule::btnModeClick));
    connect(ui->btnFactoryW26, &QToolButton::clicked, this,
            command(&TfrmModule::btnFactoryW26Click));
    connect(ui->btnReadCard, &QPushButton::clicked, this, command(&TfrmModule::btnReadCardClick));
    connect(tmrCard, &QTimer::timeout, this, guard(&TfrmModule::tmrCardTimer));
    connect(ui->btnEng, &QPushButton::clicked, this, command(&TfrmModule::btnEngClick));
    connect(ui->btnGB, &QPushButton::clicked, this, command(&TfrmModule::btnGBClick));
    connect(ui->btnBIG5, &QPushButton::clicked, this, command(&TfrmModule::btnBIG5Click));
    connect(tmrBusy, &QTimer::timeout, this, guard(&TfrmModule::tmrBusyTimer));
    connect(ui->btnExit, &QPushButton::clicked, this, command(&TfrmModule::btnExitClick));
}

void TfrmModule::FormCreate()
{
    LoadSettings();
    // A port stored with an RS485 mode is opened with it by every operation;
    // the window shows nothing of it.
    SetRs485Requests(Rs485Ports);
    language = LanguageOf(LanguageNo);
    // The window menu's Close and the caption's close button are left out by
    // the window flags; closeEvent refuses what the window manager still sends.
    CardReading = false;
    ReaderFound = false;
    // An index outside the list leaves it with no selection.
    ui->cmbBaudRate->setCurrentIndex(ScanBaudRateNo);
    ui->cmbMode->setCurrentIndex(0);
    ui->cmbWiegand->setCurrentIndex(0);
    ui->cmbRS485->setCurrentIndex(1);
}

void TfrmModule::FormShow()
{
    ApplyLanguage();
}

void TfrmModule::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce || event->spontaneous()) return;
    shownOnce = true;
    if (const QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
    FormShow();
    ui->btnScan->setFocus();
}

void TfrmModule::closeEvent(QCloseEvent* event)
{
    if (closeAllowed)
        event->accept();
    else
        event->ignore();
}

void TfrmModule::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Enter on a focused button presses that button; anywhere else it presses
    // the default button btnScan. The push buttons take their own Enter; the
    // tool button does not, so it arrives here.
    QWidget* focus = focusWidget();
    if (auto* button = qobject_cast<QToolButton*>(focus))
        button->click();
    else if (auto* push = qobject_cast<QPushButton*>(focus))
        push->click();
    else
        ui->btnScan->click();
    event->accept();
}

void TfrmModule::SetBusy(bool busy)
{
    if (busy) {
        // Enabling a running timer does not begin its interval again.
        if (!tmrBusy->isActive()) tmrBusy->start();
        inputBlock->engage();
    } else {
        inputBlock->release();
        tmrBusy->stop();
    }
}

void TfrmModule::tmrBusyTimer()
{
    if (busyPhase == 1) {
        busyPhase = 0;
        ui->shComm->setBrushColor(LampYellow);
    } else {
        busyPhase = 1;
        ui->shComm->setBrushColor(LampRed);
    }
}

void TfrmModule::sbIDChange()
{
    ui->pnID->setText(QString::asprintf("%02d", ui->sbID->value()));
}

void TfrmModule::btnExitClick()
{
    closeAllowed = true;
    close();
}

void TfrmModule::SaveScanSettings()
{
    StoreScanSettings();
}

void TfrmModule::SaveLanguage()
{
    StoreLanguage();
}

const QString& TfrmModule::Text(MessageRowId row) const
{
    return MessageRow(row, language);
}

void TfrmModule::ApplyLanguage()
{
    setWindowTitle(Text(RowCaption));
    ui->pnVELTA->setText(Text(RowMaker));
    ui->pnMsg->setText(Text(RowStartScanReader));
    ui->pnSerial->setText(Text(RowSerialNumber) + QStringLiteral(" : ________"));
    ui->pnVersion->setText(Text(RowVersion) + QStringLiteral(" : __.__-__"));
    ui->lblID->setText(Text(RowId) + QStringLiteral(":"));
    ui->lblBaudRate->setText(Text(RowBaudRate) + QStringLiteral(":"));
    ui->pnCardID->setText(Text(RowCardId));
    ui->btnScan->setText(Text(RowScanReader));
    ui->btnID->setText(Text(RowSetReaderId));
    ui->btnBaudRate->setText(Text(RowSetBaudRateButton));
    ui->btnMode->setText(Text(RowSetModeButton));
    ui->btnReadCard->setText(Text(RowReadCard));
    ui->gbDefault->setTitle(Text(RowQuickSetting));
    ui->pcDefault->setTabText(ui->pcDefault->indexOf(ui->tsDefault), Text(RowDefault));
    ui->btnFactoryW26->setText(QStringLiteral("(") + Text(RowFactoryDefault) + QStringLiteral(")"));
    ui->btnExit->setText(Text(RowExit));
}

void TfrmModule::ChooseLanguage(Language chosen)
{
    language = chosen;
    LanguageNo = LanguageNoOf(chosen);
    LanguageFlag = LanguageFlagOf(chosen);
    SaveLanguage();
    ApplyLanguage();
}

void TfrmModule::btnEngClick()
{
    ChooseLanguage(Language::English);
}

void TfrmModule::btnGBClick()
{
    ChooseLanguage(Language::SimplifiedChinese);
}

void TfrmModule::btnBIG5Click()
{
    ChooseLanguage(Language::TraditionalChinese);
}

const QString& MessageRow(MessageRowId row)
{
    return MessageRow(row, frmModule ? frmModule->language : Language::English);
}
