// The main window: its controls, first start, languages, the ID scroll bar,
// closing, Enter, the focus order, the busy lamp and what a screen reader gets.
// The input block of a busy window is tested in tst_ui_inputblock.
#include "Application.h"
#include "CommandSet.h"
#include "InputBlock.h"
#include "LampColours.h"
#include "MessageTable.h"
#include "Module.h"
#include "Settings.h"
#include "WindowFixture.h"
#include "ui_Module.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <memory>

class TestWindow : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void everyControlIsThere_data();
    void everyControlIsThere();
    void geometry_data();
    void geometry();
    void fonts_data();
    void fonts();
    void colours();
    void chinesePicturesShowTheirCharacters();

    void firstStartWithoutSettings();
    void storedLineSetting_data();
    void storedLineSetting();
    void storedLanguageAtFirstShow_data();
    void storedLanguageAtFirstShow();
    void languageButton_data();
    void languageButton();
    void languageButtonOfCurrentLanguageSavesAgain();
    void languageIsTheWindowsOwn_data();
    void languageIsTheWindowsOwn();

    void scrollBarMoves_data();
    void scrollBarMoves();
    void scrollBarSamePositionLeavesPanel();

    void closeRefused();
    void exitButtonEndsTheLoop();
    void windowFlags();
    void centredWithItsIcon();

    void enterKey_data();
    void enterKey();
    void focusOrder();

    void busyPhaseContinues_data();
    void busyPhaseContinues();
    void busyBlinksWhileRunning();

    void accessibleTexts();

  private:
    TfrmModule* openWindow(bool show = true);

    WindowFixture fixture;
    std::unique_ptr<TfrmModule> window;
};

void TestWindow::init()
{
    fixture.setUp();
}

void TestWindow::cleanup()
{
    window.reset();
    fixture.tearDown();
}

TfrmModule* TestWindow::openWindow(bool show)
{
    window = std::make_unique<TfrmModule>();
    if (show) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
    }
    return window.get();
}

void TestWindow::everyControlIsThere_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    const QList<QPair<const char*, const char*>> controls = {
        {"btnScan", "QPushButton"},
        {"pnSerial", "QLabel"},
        {"lblID", "QLabel"},
        {"sbID", "QScrollBar"},
        {"btnID", "QPushButton"},
        {"lblBaudRate", "QLabel"},
        {"cmbBaudRate", "QComboBox"},
        {"btnBaudRate", "QPushButton"},
        {"pnVersion", "QLabel"},
        {"btnReadCard", "QPushButton"},
        {"pnCardID", "QLabel"},
        {"btnMode", "QPushButton"},
        {"cmbMode", "QComboBox"},
        {"cmbWiegand", "QComboBox"},
        {"cmbRS485", "QComboBox"},
        {"pnID", "QLabel"},
        {"shCard", "TShape"},
        {"pnMsg", "TMessagePanel"},
        {"shComm", "TShape"},
        {"tmrBusy", "QTimer"},
        {"gbDefault", "QGroupBox"},
        {"btnExit", "QPushButton"},
        {"tmrCard", "QTimer"},
        {"btnEng", "QPushButton"},
        {"btnGB", "QPushButton"},
        {"btnBIG5", "QPushButton"},
        {"pcDefault", "QTabWidget"},
        {"tsDefault", "QWidget"},
        {"btnFactoryW26", "QToolButton"},
        {"pnVELTA", "QLabel"},
        {"chkLock", "QCheckBox"},
    };
    QCOMPARE(controls.size(), 31);
    for (const auto& [name, className] : controls)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className);
}

void TestWindow::everyControlIsThere()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    TfrmModule* w = openWindow(false);
    const QList<QObject*> found = w->findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
}

void TestWindow::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("btnScan") << "btnScan"
                             << "TfrmModule" << QRect(8, 78, 345, 35);
    QTest::newRow("sbID") << "sbID"
                          << "TfrmModule" << QRect(104, 123, 249, 23);
    QTest::newRow("pnID") << "pnID"
                          << "TfrmModule" << QRect(64, 122, 33, 25);
    QTest::newRow("cmbRS485") << "cmbRS485"
                              << "TfrmModule" << QRect(240, 264, 115, 28);
    QTest::newRow("shCard") << "shCard"
                            << "TfrmModule" << QRect(10, 339, 29, 20);
    QTest::newRow("shComm") << "shComm"
                            << "pnMsg" << QRect(310, 8, 23, 20);
    QTest::newRow("gbDefault") << "gbDefault"
                               << "TfrmModule" << QRect(360, 4, 193, 325);
    QTest::newRow("pcDefault") << "pcDefault"
                               << "gbDefault" << QRect(6, 26, 182, 294);
    QTest::newRow("btnFactoryW26") << "btnFactoryW26"
                                   << "tsDefault" << QRect(4, 6, 165, 243);
    QTest::newRow("btnBIG5") << "btnBIG5"
                             << "TfrmModule" << QRect(492, 336, 62, 24);
    QTest::newRow("pnVELTA") << "pnVELTA"
                             << "TfrmModule" << QRect(0, 405, 561, 21);
    QTest::newRow("chkLock") << "chkLock"
                             << "TfrmModule" << QRect(336, 196, 17, 17);
}

void TestWindow::geometry()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, rect);
    TfrmModule* w = openWindow();
    QCOMPARE(w->size(), QSize(560, 425));
    QCOMPARE(w->minimumSize(), QSize(560, 425));
    QCOMPARE(w->maximumSize(), QSize(560, 425));
    auto* control = w->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(control->geometry(), rect);
    QVERIFY(control->isVisible());
}

void TestWindow::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::newRow("window") << "TfrmModule" << 16 << true;
    QTest::newRow("btnScan") << "btnScan" << 16 << true;
    QTest::newRow("pnMsg") << "pnMsg" << 16 << true;
    QTest::newRow("pnSerial") << "pnSerial" << 16 << true;
    QTest::newRow("cmbBaudRate") << "cmbBaudRate" << 16 << true;
    QTest::newRow("lblID") << "lblID" << 13 << false;
    QTest::newRow("lblBaudRate") << "lblBaudRate" << 13 << false;
    QTest::newRow("btnEng") << "btnEng" << 13 << false;
    QTest::newRow("pcDefault") << "pcDefault" << 16 << false;
    QTest::newRow("btnFactoryW26") << "btnFactoryW26" << 16 << true;
    QTest::newRow("pnVELTA") << "pnVELTA" << 11 << false;
}

void TestWindow::fonts()
{
    QFETCH(QString, name);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    TfrmModule* w = openWindow();
    QWidget* control = name == w->objectName() ? w : w->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->font().pixelSize(), pixelSize);
    QCOMPARE(control->font().bold(), bold);
}

void TestWindow::colours()
{
    TfrmModule* w = openWindow();
    const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    for (QWidget* value :
         {static_cast<QWidget*>(w->ui->pnSerial), static_cast<QWidget*>(w->ui->pnVersion),
          static_cast<QWidget*>(w->ui->pnCardID), static_cast<QWidget*>(w->ui->pnID)}) {
        QCOMPARE(value->palette().color(QPalette::Window), highlight);
        QCOMPARE(value->palette().color(QPalette::WindowText), LampYellow);
        QVERIFY(value->autoFillBackground());
    }
    QCOMPARE(w->ui->cmbWiegand->palette().color(QPalette::Button), highlight);
    QCOMPARE(w->ui->cmbWiegand->palette().color(QPalette::ButtonText), LampYellow);
    QCOMPARE(w->ui->pnMsg->palette().color(QPalette::WindowText), LampWhite);
    QCOMPARE(w->ui->pnVELTA->palette().color(QPalette::Window), QColor(128, 0, 128));
    QCOMPARE(w->ui->pnVELTA->palette().color(QPalette::WindowText), LampWhite);
    QCOMPARE(w->ui->btnEng->palette().color(QPalette::ButtonText), LampRed);

    // What the user sees: the yellow of the text and the panel colour are
    // really painted.
    const QImage image = w->ui->pnVELTA->grab().toImage();
    QCOMPARE(image.pixelColor(3, image.height() / 2), QColor(128, 0, 128));
}

void TestWindow::chinesePicturesShowTheirCharacters()
{
    // A font with Chinese characters must be there, or every Chinese caption
    // and both language pictures turn into boxes.
    QVERIFY(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    QVERIFY(!QFontDatabase::families(QFontDatabase::TraditionalChinese).isEmpty());
    TfrmModule* w = openWindow();
    const QImage gb = w->ui->btnGB->icon().pixmap(QSize(34, 16)).toImage();
    const QImage big5 = w->ui->btnBIG5->icon().pixmap(QSize(34, 16)).toImage();
    int redPixels = 0;
    for (int y = 0; y < gb.height(); ++y)
        for (int x = 0; x < gb.width(); ++x) {
            const QColor c = gb.pixelColor(x, y);
            if (c.alpha() > 128 && c.red() > 180 && c.green() < 80 && c.blue() < 80) ++redPixels;
        }
    QVERIFY2(redPixels > 20, qPrintable(QString::number(redPixels)));
    // Two different names: with a missing font both would be the same boxes.
    QVERIFY(gb != big5);
    QVERIFY(w->ui->btnGB->text().isEmpty());
    QVERIFY(w->ui->btnBIG5->text().isEmpty());
}

void TestWindow::firstStartWithoutSettings()
{
    ReaderFound = true;
    CardReading = true;
    TfrmModule* w = openWindow();
    QCOMPARE(frmModule, w);
    QVERIFY(!ReaderFound);
    QVERIFY(!CardReading);
    QCOMPARE(LanguageNo, 0);

    QCOMPARE(w->ui->cmbBaudRate->count(), 12);
    // The entries are the line settings in the order "A00E" counts them.
    for (int i = 0; i < BaudRateCount; ++i)
        QCOMPARE(w->ui->cmbBaudRate->itemText(i), QString::fromLatin1(BaudRateList[i]));
    QCOMPARE(w->ui->cmbBaudRate->currentText(), QStringLiteral("19200,e,8,1"));
    QCOMPARE(w->ui->cmbMode->currentText(), QStringLiteral("Wiegand"));
    QCOMPARE(w->ui->cmbWiegand->currentText(), QStringLiteral("Wiegand 26"));
    QCOMPARE(w->ui->cmbRS485->currentText(), QStringLiteral("RS485 32"));
    for (QComboBox* list : {w->ui->cmbBaudRate, w->ui->cmbMode, w->ui->cmbWiegand, w->ui->cmbRS485})
        QVERIFY(!list->isEditable());

    QCOMPARE(w->ui->sbID->value(), 1);
    QCOMPARE(w->ui->sbID->minimum(), 1);
    QCOMPARE(w->ui->sbID->maximum(), 99);
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("__"));
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QVERIFY(!w->ui->shComm->rounded());
    QCOMPARE(w->ui->shCard->brushColor(), LampWhite);
    QVERIFY(w->ui->shCard->rounded());
    QVERIFY(w->ui->chkLock->isChecked());
    QVERIFY(!w->tmrBusy->isActive());
    QVERIFY(!w->tmrCard->isActive());
    QCOMPARE(w->tmrBusy->interval(), 200);
    QCOMPARE(w->tmrCard->interval(), 1000);

    QCOMPARE(w->windowTitle(), QStringLiteral("VELTA NXR300 Reader Config V3.20-01"));
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Start Scan Reader!"));
    QCOMPARE(w->ui->pnSerial->text(), QStringLiteral("S/N : ________"));
    QCOMPARE(w->ui->pnVersion->text(), QStringLiteral("VER : __.__-__"));
    QCOMPARE(w->ui->lblID->text(), QStringLiteral("ID:"));
    QCOMPARE(w->ui->lblBaudRate->text(), QStringLiteral("BaudRate:"));
    QCOMPARE(w->ui->pnCardID->text(), QStringLiteral("Card ID"));
    QCOMPARE(w->ui->btnScan->text(), QStringLiteral("Scan Reader"));
    QCOMPARE(w->ui->btnID->text(), QStringLiteral("Set Reader ID"));
    QCOMPARE(w->ui->btnBaudRate->text(), QStringLiteral("Set Reader Baud Rate (Reset)"));
    QCOMPARE(w->ui->btnMode->text(), QStringLiteral("Set Reader Wiegand/RS485 Mode"));
    QCOMPARE(w->ui->btnReadCard->text(), QStringLiteral("Read Card (Change to RS485 Mode)"));
    QCOMPARE(w->ui->gbDefault->title(), QStringLiteral("Quick Setting"));
    QCOMPARE(w->ui->pcDefault->count(), 1);
    QCOMPARE(w->ui->pcDefault->tabText(0), QStringLiteral("Default"));
    QCOMPARE(w->ui->btnFactoryW26->text(), QStringLiteral("(Factory Default)"));
    QCOMPARE(w->ui->btnExit->text(), QStringLiteral("Exit"));
    QCOMPARE(w->ui->btnEng->text(), QStringLiteral("English"));
    QCOMPARE(w->ui->pnVELTA->text(), MessageTable[RowMaker][0]);
    // No caption keeps an access key: Enter is the window's only shortcut.
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        QVERIFY2(!b->text().contains(QLatin1Char('&')), qPrintable(b->objectName()));
    QVERIFY(!w->ui->gbDefault->title().contains(QLatin1Char('&')));
    // The window itself stores nothing at start.
    QVERIFY(!QFile::exists(SettingsFilePath()));
}

void TestWindow::storedLineSetting_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("3") << 3 << "9600,e,8,1";
    QTest::newRow("0") << 0 << "4800,n,8,1";
    QTest::newRow("11") << 11 << "115200,e,8,1";
}

void TestWindow::storedLineSetting()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    fixture.writeSettings({{"ScanCommNo", 2},
                           {"ScanBaudRateNo", stored},
                           {"ScanBaudRate", shown},
                           {"LanguageFlag", "English"}});
    TfrmModule* w = openWindow();
    QCOMPARE(w->ui->cmbBaudRate->currentIndex(), stored);
    QCOMPARE(w->ui->cmbBaudRate->currentText(), shown);
    QCOMPARE(ScanCommNo, 2);
    // The other lists keep their fixed first selections.
    QCOMPARE(w->ui->cmbMode->currentIndex(), 0);
    QCOMPARE(w->ui->cmbWiegand->currentIndex(), 0);
    QCOMPARE(w->ui->cmbRS485->currentIndex(), 1);
}

void TestWindow::storedLanguageAtFirstShow_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("language");
    QTest::newRow("ChineseBIG5") << "ChineseBIG5" << 2;
    QTest::newRow("ChineseGB") << "ChineseGB" << 1;
    QTest::newRow("English") << "English" << 0;
}

void TestWindow::storedLanguageAtFirstShow()
{
    QFETCH(QString, flag);
    QFETCH(int, language);
    fixture.writeSettings({{"LanguageFlag", flag}});
    TfrmModule* w = openWindow(false);
    // Until it is shown, the window holds its design texts.
    QCOMPARE(w->windowTitle(), QStringLiteral("VELTA NXR300 Reader Config V3.20-01"));
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Start Scan Reader"));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(LanguageNo, language);
    QCOMPARE(w->windowTitle(), MessageTable[RowCaption][language]);
    QCOMPARE(w->ui->pnMsg->text(), MessageTable[RowStartScanReader][language]);
    QCOMPARE(w->ui->lblID->text(), MessageTable[RowId][language] + ":");
    QCOMPARE(w->ui->btnFactoryW26->text(), "(" + MessageTable[RowFactoryDefault][language] + ")");
    QCOMPARE(w->ui->pcDefault->tabText(0), MessageTable[RowDefault][language]);
    if (flag == "ChineseBIG5") {
        QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("請先掃描讀卡機!"));
        QCOMPARE(w->windowTitle(), QStringLiteral("VELTA NXR300 讀卡機設定程式 V3.20-01"));
    }
    // The language buttons and the lists are not touched by a language.
    QCOMPARE(w->ui->btnEng->text(), QStringLiteral("English"));
    QCOMPARE(w->ui->cmbMode->itemText(1), QStringLiteral("RS485"));
    // The application title stays in English.
    QCOMPARE(QCoreApplication::applicationName(), ApplicationTitle);
}

void TestWindow::languageButton_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("flag");
    QTest::newRow("English to GB") << "English"
                                   << "btnGB" << 1 << "ChineseGB";
    QTest::newRow("English to BIG5") << "English"
                                     << "btnBIG5" << 2 << "ChineseBIG5";
    QTest::newRow("BIG5 to English") << "ChineseBIG5"
                                     << "btnEng" << 0 << "English";
    QTest::newRow("GB to BIG5") << "ChineseGB"
                                << "btnBIG5" << 2 << "ChineseBIG5";
}

void TestWindow::languageButton()
{
    QFETCH(QString, stored);
    QFETCH(QString, button);
    QFETCH(int, language);
    QFETCH(QString, flag);
    fixture.writeSettings({{"ScanCommNo", 4},
                           {"ScanBaudRateNo", 7},
                           {"ScanBaudRate", "38400,e,8,1"},
                           {"LanguageFlag", stored}});
    TfrmModule* w = openWindow();

    // What a scan and a card leave on display.
    w->ui->sbID->setValue(42);
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("42"));
    w->ui->pnSerial->setText(QStringLiteral("S/N : 00123456"));
    w->ui->pnVersion->setText(QStringLiteral("VER : 01.02-03"));
    w->ui->pnCardID->setText(QStringLiteral("Card ID : 0012345678  00BC614E(H)"));
    w->ui->pnMsg->setText(QStringLiteral("Get Reader Info Ok. (COM : #4)"));
    w->ui->shComm->setBrushColor(LampYellow);
    w->ui->cmbWiegand->setCurrentIndex(2);
    ReaderFound = true;

    QTest::mouseClick(w->findChild<QPushButton*>(button), Qt::LeftButton);

    QCOMPARE(LanguageNo, language);
    QCOMPARE(LanguageFlag, flag);
    const QJsonObject saved = fixture.readSettings();
    QCOMPARE(saved.value("LanguageFlag").toString(), flag);
    // Saving the language leaves the scan settings alone.
    QCOMPARE(saved.value("ScanBaudRateNo").toInt(), 7);
    QCOMPARE(saved.value("ScanCommNo").toInt(), 4);

    QCOMPARE(w->windowTitle(), MessageTable[RowCaption][language]);
    QCOMPARE(w->ui->pnMsg->text(), MessageTable[RowStartScanReader][language]);
    QCOMPARE(w->ui->pnSerial->text(), MessageTable[RowSerialNumber][language] + " : ________");
    QCOMPARE(w->ui->pnVersion->text(), MessageTable[RowVersion][language] + " : __.__-__");
    QCOMPARE(w->ui->pnCardID->text(), MessageTable[RowCardId][language]);
    QCOMPARE(w->ui->btnReadCard->text(), MessageTable[RowReadCard][language]);
    QCOMPARE(w->ui->btnExit->text(), MessageTable[RowExit][language]);
    QCOMPARE(w->ui->gbDefault->title(), MessageTable[RowQuickSetting][language]);
    QCOMPARE(w->ui->pnVELTA->text(), MessageTable[RowMaker][language]);
    // Left alone: the reader ID, the lamps, the lists and the found reader.
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("42"));
    QCOMPARE(w->ui->sbID->value(), 42);
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(w->ui->cmbWiegand->currentIndex(), 2);
    QVERIFY(ReaderFound);
    ReaderFound = false;
}

void TestWindow::languageIsTheWindowsOwn_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("language");
    QTest::newRow("English") << "English" << 0;
    QTest::newRow("ChineseGB") << "ChineseGB" << 1;
    QTest::newRow("ChineseBIG5") << "ChineseBIG5" << 2;
}

// The settings in memory loaded anew with another language (as a second
// window or a reload would) leave the open window's operations in the
// window's language: no text of an operation comes out in another.
void TestWindow::languageIsTheWindowsOwn()
{
    QFETCH(QString, flag);
    QFETCH(int, language);
    fixture.writeSettings({{"LanguageFlag", flag}});
    TfrmModule* w = openWindow();
    LanguageNo = (language + 1) % LanguageCount;
    QTest::mouseClick(w->ui->btnReadCard, Qt::LeftButton);
    LanguageNo = 0;
    QCOMPARE(w->ui->pnMsg->text(), MessageTable[RowStartScanReader][language]);
    QCOMPARE(w->ui->btnReadCard->text(), MessageTable[RowReadCard][language]);
}

void TestWindow::languageButtonOfCurrentLanguageSavesAgain()
{
    fixture.writeSettings({{"LanguageFlag", "ChineseGB"}});
    TfrmModule* w = openWindow();
    QVERIFY(QFile::remove(SettingsFilePath()));
    w->ui->pnMsg->setText(QStringLiteral("something else"));
    QTest::mouseClick(w->ui->btnGB, Qt::LeftButton);
    QCOMPARE(fixture.readSettings().value("LanguageFlag").toString(), QStringLiteral("ChineseGB"));
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("请先扫描读卡机!"));
}

void TestWindow::scrollBarMoves_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shown");
    QTest::newRow("right arrow from 1") << 1 << "addLine"
                                        << "02";
    QTest::newRow("track from 1") << 1 << "addPage"
                                  << "11";
    QTest::newRow("track from 95 towards the end") << 95 << "addPage"
                                                   << "99";
    QTest::newRow("left arrow from 10") << 10 << "subLine"
                                        << "09";
    QTest::newRow("track back from 50") << 50 << "subPage"
                                        << "40";
    QTest::newRow("track back from 5 towards the start") << 5 << "subPage"
                                                         << "01";
    QTest::newRow("Right key from 1") << 1 << "key" + QString::number(Qt::Key_Right) << "02";
    QTest::newRow("Down key from 1") << 1 << "key" + QString::number(Qt::Key_Down) << "02";
    QTest::newRow("Left key from 10") << 10 << "key" + QString::number(Qt::Key_Left) << "09";
    QTest::newRow("Up key from 10") << 10 << "key" + QString::number(Qt::Key_Up) << "09";
    QTest::newRow("Page Down key from 89")
        << 89 << "key" + QString::number(Qt::Key_PageDown) << "99";
    QTest::newRow("Page Up key from 50") << 50 << "key" + QString::number(Qt::Key_PageUp) << "40";
    QTest::newRow("End key from 1") << 1 << "key" + QString::number(Qt::Key_End) << "99";
    QTest::newRow("Home key from 50") << 50 << "key" + QString::number(Qt::Key_Home) << "01";
}

void TestWindow::scrollBarMoves()
{
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(QString, shown);
    TfrmModule* w = openWindow();
    QScrollBar* bar = w->ui->sbID;
    if (start != bar->value()) bar->setValue(start);
    if (start != 1) QCOMPARE(w->ui->pnID->text(), QString::asprintf("%02d", start));

    if (action == "addLine")
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          ScrollBarPoint(bar, QStyle::SC_ScrollBarAddLine));
    else if (action == "subLine")
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          ScrollBarPoint(bar, QStyle::SC_ScrollBarSubLine));
    else if (action == "addPage")
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          ScrollBarPoint(bar, QStyle::SC_ScrollBarAddPage));
    else if (action == "subPage")
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          ScrollBarPoint(bar, QStyle::SC_ScrollBarSubPage));
    else if (action.startsWith("key")) {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        bar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar, Qt::Key(action.mid(3).toInt()));
    }

    QCOMPARE(w->ui->pnID->text(), shown);
    QCOMPARE(bar->value(), shown.toInt());
}

void TestWindow::scrollBarSamePositionLeavesPanel()
{
    TfrmModule* w = openWindow();
    w->ui->sbID->setValue(1);
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("__"));
    // At the end, another click on the arrow is no change either.
    w->ui->sbID->setValue(99);
    w->ui->pnID->setText(QStringLiteral("xx"));
    QTest::mouseClick(w->ui->sbID, Qt::LeftButton, {},
                      ScrollBarPoint(w->ui->sbID, QStyle::SC_ScrollBarAddLine));
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("xx"));
}

void TestWindow::closeRefused()
{
    TfrmModule* w = openWindow();
    // A close from the window manager (the title bar, Alt+F4, the task bar)
    // arrives as a close of the platform window.
    QVERIFY(w->windowHandle());
    w->windowHandle()->close();
    QVERIFY(w->isVisible());
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QApplication::closeAllWindows();
    QVERIFY(w->isVisible());
    QCloseEvent event;
    QApplication::sendEvent(w, &event);
    QVERIFY(!event.isAccepted());
}

void TestWindow::exitButtonEndsTheLoop()
{
    TfrmModule* w = openWindow();
    bool visibleAfterRefusal = false;
    QTimer::singleShot(0, w, [&] {
        w->windowHandle()->close();
        visibleAfterRefusal = w->isVisible();
        QTest::mouseClick(w->ui->btnExit, Qt::LeftButton);
    });
    // A safety net: the loop must end long before this.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
    const int result = QCoreApplication::exec();
    QVERIFY(visibleAfterRefusal);
    QCOMPARE(result, 0);
    QVERIFY(!w->isVisible());
    // Nothing is saved at exit.
    QVERIFY(!QFile::exists(SettingsFilePath()));
}

void TestWindow::windowFlags()
{
    TfrmModule* w = openWindow();
    const Qt::WindowFlags flags = w->windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(w->windowHandle()->flags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!w->windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint));
}

void TestWindow::centredWithItsIcon()
{
    TfrmModule* w = openWindow();
    const QRect screen = w->screen()->availableGeometry();
    const QPoint offset = w->frameGeometry().center() - screen.center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    QVERIFY(!w->windowIcon().isNull());
    QVERIFY(!w->windowIcon().pixmap(32, 32).isNull());
}

void TestWindow::enterKey_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<int>("key");
    QTest::newRow("scroll bar") << "sbID"
                                << "btnScan" << int(Qt::Key_Return);
    QTest::newRow("scroll bar, keypad Enter") << "sbID"
                                              << "btnScan" << int(Qt::Key_Enter);
    QTest::newRow("list") << "cmbMode"
                          << "btnScan" << int(Qt::Key_Return);
    QTest::newRow("check box") << "chkLock"
                               << "btnScan" << int(Qt::Key_Return);
    QTest::newRow("page tabs") << "pcDefault"
                               << "btnScan" << int(Qt::Key_Return);
    QTest::newRow("btnScan") << "btnScan"
                             << "btnScan" << int(Qt::Key_Return);
    QTest::newRow("btnID") << "btnID"
                           << "btnID" << int(Qt::Key_Return);
    QTest::newRow("btnFactoryW26") << "btnFactoryW26"
                                   << "btnFactoryW26" << int(Qt::Key_Return);
    QTest::newRow("btnEng") << "btnEng"
                            << "btnEng" << int(Qt::Key_Enter);
}

void TestWindow::enterKey()
{
    QFETCH(QString, focus);
    QFETCH(QString, pressed);
    QFETCH(int, key);
    TfrmModule* w = openWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));

    QMap<QString, std::shared_ptr<QSignalSpy>> spies;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        spies[b->objectName()] = std::make_shared<QSignalSpy>(b, &QAbstractButton::clicked);

    QWidget* target = w->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus(Qt::TabFocusReason);
    QVERIFY(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

    for (auto it = spies.cbegin(); it != spies.cend(); ++it)
        QCOMPARE(it.value()->count(), it.key() == pressed ? 1 : 0);
    if (pressed == "btnScan") {
        // The scan handler itself ran: it replaced the start message (with no
        // port to try, by its outcome) and reported with a beep.
        QVERIFY(w->ui->pnMsg->text() != MessageRow(RowStartScanReader));
        QVERIFY(!fixture.beeps.isEmpty());
    }
    // Nothing was shown in an error box: every handler ran to its end.
    QVERIFY(w->isVisible());
}

void TestWindow::focusOrder()
{
    TfrmModule* w = openWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(QApplication::focusWidget(), w->ui->btnScan);

    const QStringList expected = {
        "sbID",     "btnID",   "cmbBaudRate", "btnBaudRate", "cmbMode",   "cmbWiegand",
        "cmbRS485", "btnMode", "btnReadCard", "btnExit",     "pcDefault", "btnFactoryW26",
        "btnEng",   "btnGB",   "btnBIG5",     "chkLock",     "btnScan"};
    for (const QString& name : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // The page control takes the focus with its tab row.
        if (qobject_cast<QTabBar*>(focus)) focus = focus->parentWidget();
        QCOMPARE(focus->objectName(), name);
    }
    for (QWidget* quiet :
         {static_cast<QWidget*>(w->ui->pnMsg), static_cast<QWidget*>(w->ui->lblID),
          static_cast<QWidget*>(w->ui->pnID), static_cast<QWidget*>(w->ui->shComm),
          static_cast<QWidget*>(w->ui->shCard), static_cast<QWidget*>(w->ui->pnVELTA)})
        QCOMPARE(quiet->focusPolicy(), Qt::NoFocus);
}

void TestWindow::busyPhaseContinues_data()
{
    QTest::addColumn<int>("firstTicks");
    QTest::addColumn<QColor>("lastOfFirst");
    QTest::addColumn<QColor>("firstOfSecond");
    // The first tick after start paints red; each tick flips the colour, and
    // the second period picks up where the first stopped.
    QTest::newRow("one tick") << 1 << LampRed << LampYellow;
    QTest::newRow("two ticks") << 2 << LampYellow << LampRed;
    QTest::newRow("five ticks") << 5 << LampRed << LampYellow;
}

void TestWindow::busyPhaseContinues()
{
    QFETCH(int, firstTicks);
    QFETCH(QColor, lastOfFirst);
    QFETCH(QColor, firstOfSecond);
    TfrmModule* w = openWindow();
    w->ui->shComm->setBrushColor(LampWhite);

    w->SetBusy(true);
    for (int i = 0; i < firstTicks; ++i)
        w->tmrBusyTimer();
    w->SetBusy(false);
    QCOMPARE(w->ui->shComm->brushColor(), lastOfFirst);

    w->ui->shComm->setBrushColor(LampWhite); // the outcome colour of the operation
    w->SetBusy(true);
    QCOMPARE(w->ui->shComm->brushColor(), LampWhite);
    w->tmrBusyTimer();
    QCOMPARE(w->ui->shComm->brushColor(), firstOfSecond);
    w->SetBusy(false);
}

void TestWindow::busyBlinksWhileRunning()
{
    TfrmModule* w = openWindow();
    QList<QColor> seen;
    w->SetBusy(true);
    QVERIFY(w->tmrBusy->isActive());
    QElapsedTimer clock;
    clock.start();
    QColor last = w->ui->shComm->brushColor();
    while (seen.size() < 3 && clock.elapsed() < 10000) {
        QTest::qWait(20);
        if (w->ui->shComm->brushColor() != last) {
            last = w->ui->shComm->brushColor();
            seen.append(last);
        }
    }
    const qint64 elapsed = clock.elapsed();
    w->SetBusy(false);
    QVERIFY(!w->tmrBusy->isActive());
    // Lamp red at start; the timer's first tick paints red (no change), then
    // yellow, red, yellow: three changes take at least 3 x 200 ms.
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen.at(0), LampYellow);
    QCOMPARE(seen.at(1), LampRed);
    QCOMPARE(seen.at(2), LampYellow);
    QVERIFY2(elapsed >= 550, qPrintable(QString::number(elapsed)));
    // The lamp keeps the colour of the last tick.
    QTest::qWait(450);
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
}

void TestWindow::accessibleTexts()
{
    TfrmModule* w = openWindow();
    auto name = [](QObject* o) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
        return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    QCOMPARE(name(w->ui->pnMsg), QStringLiteral("Start Scan Reader!"));
    w->ui->pnMsg->setText(QStringLiteral("Scan COM : 3"));
    QCOMPARE(name(w->ui->pnMsg), QStringLiteral("Scan COM : 3"));
    QCOMPARE(name(w->ui->btnScan), QStringLiteral("Scan Reader"));
    QCOMPARE(name(w->ui->pnSerial), QStringLiteral("S/N : ________"));
    QCOMPARE(name(w->ui->lblBaudRate), QStringLiteral("BaudRate:"));
    QCOMPARE(name(w->ui->btnFactoryW26), QStringLiteral("(Factory Default)"));
    QCOMPARE(name(w->ui->btnEng), QStringLiteral("English"));
    QVERIFY(!name(w->ui->btnGB).isEmpty());
    QVERIFY(!name(w->ui->btnBIG5).isEmpty());
    QCOMPARE(name(w), w->windowTitle());

    QTest::mouseClick(w->ui->btnBIG5, Qt::LeftButton);
    QCOMPARE(name(w->ui->pnMsg), QStringLiteral("請先掃描讀卡機!"));
    QCOMPARE(name(w->ui->btnExit), MessageTable[RowExit][2]);

    QAccessibleInterface* lamp = QAccessible::queryAccessibleInterface(w->ui->shComm);
    QVERIFY(lamp);
    QCOMPARE(lamp->text(QAccessible::Description), QStringLiteral("red"));
    w->ui->shComm->setBrushColor(LampYellow);
    QCOMPARE(lamp->text(QAccessible::Description), QStringLiteral("yellow"));
}

int main(int argc, char* argv[])
{
    FillMessageTable();
    TApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_window.moc"
