// The message table: every text present, the Chinese columns writable in their
// code pages, a few rows character for character, the column that a language
// picks, and the one mapping between language, number and stored name. The
// program links the texts without the settings: a text that reached back for
// the window's language there would not link.
#include "MessageTable.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

class tst_MessageTable : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();

    void everyTextPresent();
    void englishIsPlainAscii();
    void columnFitsCodePage_data();
    void columnFitsCodePage();
    void exactRows_data();
    void exactRows();
    void portMessagesAreOpen_data();
    void portMessagesAreOpen();
    void repeatedRows();
    void makerLine();
    void messageRowFollowsLanguage_data();
    void messageRowFollowsLanguage();
    void languageMapping_data();
    void languageMapping();
    void storedNamesAreExact_data();
    void storedNamesAreExact();

  private:
    // Writes text in a code page and reads it back; false when any character
    // does not exist in that code page.
    static bool roundTrips(const char* codePage, const QString& text);
};

void tst_MessageTable::initTestCase()
{
    FillMessageTable();
}

#ifdef Q_OS_WIN
// The Windows Qt carries no code pages of its own (no ICU): the system's,
// the ones a Chinese console writes in: 936 for simplified (GBK, which takes
// GB2312 in and traditional characters too; Wine has no GB2312 alone) and 950
// for Big5.
namespace
{
UINT WindowsCodePage(const char* name)
{
    return qstricmp(name, "GB2312") == 0 ? 936 : qstricmp(name, "Big5") == 0 ? 950 : 0;
}
} // namespace

bool tst_MessageTable::roundTrips(const char* codePage, const QString& text)
{
    const UINT page = WindowsCodePage(codePage);
    if (page == 0 || text.isEmpty()) return page != 0;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), nullptr,
                                      0, nullptr, &lost);
    if (n <= 0 || lost) return false;
    QByteArray bytes(n, Qt::Uninitialized);
    WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), bytes.data(), n,
                        nullptr, &lost);
    const int m = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.constData(), n, nullptr, 0);
    if (lost || m <= 0) return false;
    std::wstring back(size_t(m), L'\0');
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.constData(), n, back.data(), m);
    return QString::fromStdWString(back) == text;
}
#else
bool tst_MessageTable::roundTrips(const char* codePage, const QString& text)
{
    QStringEncoder encoder(codePage);
    QStringDecoder decoder(codePage);
    if (!encoder.isValid() || !decoder.isValid()) return false;
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) return false;
    const QString back = decoder.decode(bytes);
    return !decoder.hasError() && back == text;
}
#endif

void tst_MessageTable::everyTextPresent()
{
    // Rows 12 and 36 to 46 are shown nowhere, but are part of the table all the same.
    for (int row = 0; row < MessageRowCount; ++row)
        for (int language = 0; language < LanguageCount; ++language) {
            const QString& text = MessageTable[row][language];
            QVERIFY2(!text.isEmpty(),
                     qPrintable(QStringLiteral("row %1 language %2").arg(row).arg(language)));
            // No accelerator marks, and nothing hidden at either end.
            QVERIFY2(!text.contains(QLatin1Char('&')), qPrintable(text));
            QCOMPARE(text.trimmed(), text);
        }
}

void tst_MessageTable::englishIsPlainAscii()
{
    static const QRegularExpression printableAscii(QStringLiteral("^[\\x20-\\x7e]+$"));
    for (int row = 0; row < MessageRowCount; ++row)
        QVERIFY2(printableAscii.match(MessageTable[row][0]).hasMatch(),
                 qPrintable(MessageTable[row][0]));
}

void tst_MessageTable::columnFitsCodePage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("codePage");
    QTest::newRow("simplified Chinese in GB2312") << 1 << QByteArray("GB2312");
    QTest::newRow("traditional Chinese in BIG5") << 2 << QByteArray("Big5");
}

void tst_MessageTable::columnFitsCodePage()
{
    QFETCH(int, language);
    QFETCH(QByteArray, codePage);

    QVERIFY2(roundTrips(codePage.constData(), QStringLiteral("A")), "no such code page here");
    // The check itself catches a character outside the code page: simplified
    // characters are not in BIG5, traditional ones not in GB2312.
    QVERIFY(!roundTrips("Big5", QStringLiteral("读卡机")));
#ifndef Q_OS_WIN
    QVERIFY(!roundTrips("GB2312", QStringLiteral("讀卡機")));
#endif

    bool anyChinese = false;
    for (int row = 0; row < MessageRowCount; ++row) {
        const QString& text = MessageTable[row][language];
        QVERIFY2(roundTrips(codePage.constData(), text),
                 qPrintable(QStringLiteral("row %1: %2").arg(row).arg(text)));
        for (const QChar c : text)
            anyChinese |= c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff;
    }
    QVERIFY(anyChinese);
}

// The rows keep the numbers they have always had.
static_assert(RowCaption == 1 && RowStartScanReader == 2 && RowId == 4 &&
              RowSetBaudRateButton == 6 && RowSetModeButton == 7 && RowReadCard == 8 &&
              RowQuickSetting == 10 && RowOther == 12 && RowExit == 13 && RowCardId == 14 &&
              RowSerialNumber == 18 && RowVersion == 19 && RowReaderInfoOk == 21 &&
              RowReaderInfoError == 22 && RowReaderNotFound == 23 && RowSetDefaultWiegand == 33 &&
              RowSetDefaultWiegand26Error == 35 && RowSetDefaultRs485 == 40 &&
              RowSetDefaultRs485_115200Error == 46 && RowPortsCom == 47);

void tst_MessageTable::exactRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("simplified");
    QTest::addColumn<QString>("traditional");

    QTest::newRow("1 title") << int(RowCaption)
                             << QStringLiteral("VELTA NXR300 Reader Config V3.20-01")
                             << QStringLiteral("VELTA NXR300 读卡机设定程式 V3.20-01")
                             << QStringLiteral("VELTA NXR300 讀卡機設定程式 V3.20-01");
    QTest::newRow("2 start") << int(RowStartScanReader) << QStringLiteral("Start Scan Reader!")
                             << QStringLiteral("请先扫描读卡机!")
                             << QStringLiteral("請先掃描讀卡機!");
    QTest::newRow("4 ID") << int(RowId) << QStringLiteral("ID") << QStringLiteral("编号")
                          << QStringLiteral("編號");
    QTest::newRow("6 baud rate") << int(RowSetBaudRateButton)
                                 << QStringLiteral("Set Reader Baud Rate (Reset)")
                                 << QStringLiteral("设定通讯速度(重置)")
                                 << QStringLiteral("設定通訊速度(重置)");
    QTest::newRow("7 mode") << int(RowSetModeButton)
                            << QStringLiteral("Set Reader Wiegand/RS485 Mode")
                            << QStringLiteral("设定 Wiegand/RS485 模式")
                            << QStringLiteral("設定 Wiegand/RS485 模式");
    QTest::newRow("8 read card") << int(RowReadCard)
                                 << QStringLiteral("Read Card (Change to RS485 Mode)")
                                 << QStringLiteral("读取卡片(自动设定为RS485模式)")
                                 << QStringLiteral("讀取卡片(自動設定為RS485模式)");
    QTest::newRow("10 quick setting") << int(RowQuickSetting) << QStringLiteral("Quick Setting")
                                      << QStringLiteral("快速设定") << QStringLiteral("快速設定");
    QTest::newRow("12 other") << int(RowOther) << QStringLiteral("Other") << QStringLiteral("其他")
                              << QStringLiteral("其他");
    QTest::newRow("13 exit") << int(RowExit) << QStringLiteral("Exit") << QStringLiteral("结束")
                             << QStringLiteral("結束");
    QTest::newRow("14 card ID") << int(RowCardId) << QStringLiteral("Card ID")
                                << QStringLiteral("卡片ID") << QStringLiteral("卡片ID");
    QTest::newRow("18 serial number") << int(RowSerialNumber) << QStringLiteral("S/N")
                                      << QStringLiteral("序号") << QStringLiteral("序號");
    QTest::newRow("19 version") << int(RowVersion) << QStringLiteral("VER")
                                << QStringLiteral("版本") << QStringLiteral("版本");
    QTest::newRow("21 found") << int(RowReaderInfoOk) << QStringLiteral("Get Reader Info Ok. (COM")
                              << QStringLiteral("读取读卡机资讯完成. (串口")
                              << QStringLiteral("讀取讀卡機資訊完成. (串口");
    QTest::newRow("22 not read") << int(RowReaderInfoError)
                                 << QStringLiteral("Get Reader Info Error. (COM")
                                 << QStringLiteral("读取读卡机资讯错误. (串口")
                                 << QStringLiteral("讀取讀卡機資訊錯誤. (串口");
    QTest::newRow("23 not found") << int(RowReaderNotFound) << QStringLiteral("Reader Not Find")
                                  << QStringLiteral("读卡机没有连线")
                                  << QStringLiteral("讀卡機沒有連線");
    QTest::newRow("33 default") << int(RowSetDefaultWiegand)
                                << QStringLiteral("Set Default Wiegand")
                                << QStringLiteral("设定预设Wiegand模式")
                                << QStringLiteral("設定預設Wiegand模式");
    QTest::newRow("35 default error")
        << int(RowSetDefaultWiegand26Error) << QStringLiteral("Set Default Wiegand 26 Error")
        << QStringLiteral("设定预设Wiegand 26 模式错误")
        << QStringLiteral("設定預設Wiegand 26 模式錯誤");
    QTest::newRow("40 RS485") << int(RowSetDefaultRs485) << QStringLiteral("Set Default RS485")
                              << QStringLiteral("设定预设RS485模式")
                              << QStringLiteral("設定預設RS485模式");
    QTest::newRow("46 last") << int(RowSetDefaultRs485_115200Error)
                             << QStringLiteral("Set Default RS485 115200 Error")
                             << QStringLiteral("设定预设RS485 115200 模式错误")
                             << QStringLiteral("設定預設RS485 115200 模式錯誤");
}

void tst_MessageTable::exactRows()
{
    QFETCH(int, row);
    QFETCH(QString, english);
    QFETCH(QString, simplified);
    QFETCH(QString, traditional);

    QCOMPARE(MessageTable[row][0], english);
    QCOMPARE(MessageTable[row][1], simplified);
    QCOMPARE(MessageTable[row][2], traditional);
}

void tst_MessageTable::portMessagesAreOpen_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("21 found") << int(RowReaderInfoOk);
    QTest::newRow("22 not read") << int(RowReaderInfoError);
}

void tst_MessageTable::portMessagesAreOpen()
{
    // The scan appends " : #", the port number and ")" in every language.
    QFETCH(int, row);
    QVERIFY(MessageTable[row][0].endsWith(QStringLiteral(". (COM")));
    QVERIFY(MessageTable[row][1].endsWith(QStringLiteral(". (串口")));
    QVERIFY(MessageTable[row][2].endsWith(QStringLiteral(". (串口")));
}

void tst_MessageTable::repeatedRows()
{
    for (int language = 0; language < LanguageCount; ++language) {
        QCOMPARE(MessageTable[RowSetDefaultWiegand26OkAgain][language],
                 MessageTable[RowSetDefaultWiegand26Ok][language]);
        QCOMPARE(MessageTable[RowSetDefaultWiegand26ErrorAgain][language],
                 MessageTable[RowSetDefaultWiegand26Error][language]);
    }
}

void tst_MessageTable::makerLine()
{
    // Company name, three blanks, web address; the address is the same in every
    // language and lies in a reserved domain.
    static const QRegularExpression line(QStringLiteral("^(\\S.*\\S)   (www\\.[a-z]+\\.example)$"));
    QString address;
    for (int language = 0; language < LanguageCount; ++language) {
        const QRegularExpressionMatch match = line.match(MessageTable[RowMaker][language]);
        QVERIFY2(match.hasMatch(), qPrintable(MessageTable[RowMaker][language]));
        QVERIFY(!match.captured(1).contains(QStringLiteral("   ")));
        if (language == 0) address = match.captured(2);
        QCOMPARE(match.captured(2), address);
    }
    QVERIFY(MessageTable[RowMaker][0].startsWith(QStringLiteral("VELTA")));
    QVERIFY(MessageTable[RowMaker][1] != MessageTable[RowMaker][2]);
}

void tst_MessageTable::messageRowFollowsLanguage_data()
{
    QTest::addColumn<int>("languageNo");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("row2");
    QTest::newRow("English") << 0 << 0 << QStringLiteral("Start Scan Reader!");
    QTest::newRow("simplified Chinese") << 1 << 1 << QStringLiteral("请先扫描读卡机!");
    QTest::newRow("traditional Chinese") << 2 << 2 << QStringLiteral("請先掃描讀卡機!");
    QTest::newRow("below the table: English") << -1 << 0 << QStringLiteral("Start Scan Reader!");
    QTest::newRow("above the table: English") << 3 << 0 << QStringLiteral("Start Scan Reader!");
}

// A row asked for in a language is that language's, from the row of its
// column; a language number outside the three is English.
void tst_MessageTable::messageRowFollowsLanguage()
{
    QFETCH(int, languageNo);
    QFETCH(int, column);
    QFETCH(QString, row2);

    const Language language = LanguageOf(languageNo);
    QCOMPARE(MessageRow(RowStartScanReader, language), row2);
    for (int row = 0; row < MessageRowCount; ++row)
        QCOMPARE(&MessageRow(MessageRowId(row), language), &MessageTable[row][column]);
}

void tst_MessageTable::languageMapping_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<int>("languageNo");
    QTest::addColumn<QString>("flag");
    QTest::newRow("English") << Language::English << 0 << QStringLiteral("English");
    QTest::newRow("simplified Chinese")
        << Language::SimplifiedChinese << 1 << QStringLiteral("ChineseGB");
    QTest::newRow("traditional Chinese")
        << Language::TraditionalChinese << 2 << QStringLiteral("ChineseBIG5");
}

// Each language has its number and its stored name, and both lead back to it.
void tst_MessageTable::languageMapping()
{
    QFETCH(Language, language);
    QFETCH(int, languageNo);
    QFETCH(QString, flag);
    QCOMPARE(LanguageNoOf(language), languageNo);
    QVERIFY(LanguageOf(languageNo) == language);
    QCOMPARE(LanguageFlagOf(language), flag);
    QVERIFY(LanguageOfFlag(flag) == language);
}

void tst_MessageTable::storedNamesAreExact_data()
{
    QTest::addColumn<QString>("flag");
    QTest::newRow("letter case") << QStringLiteral("chinesegb");
    QTest::newRow("trailing blank") << QStringLiteral("ChineseBIG5 ");
    QTest::newRow("a language's own name") << QStringLiteral("中文");
    QTest::newRow("empty") << QString();
}

// Anything but an exact stored name is English, the language the tool falls back to.
void tst_MessageTable::storedNamesAreExact()
{
    QFETCH(QString, flag);
    QVERIFY(LanguageOfFlag(flag) == Language::English);
}

QTEST_GUILESS_MAIN(tst_MessageTable)
#include "tst_text_messagetable.moc"
