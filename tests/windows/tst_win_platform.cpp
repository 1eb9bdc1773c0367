// What is Windows' own in the tool: the comm device's time-out record and
// line state, a port held by another process, a COM number with no port, the
// COM list from SERIALCOMM, the settings in the registry, and Ctrl-C ending a
// card run. Runs on Windows or under Wine.
//
// The cases that need a reader take its COM number from NXR_TEST_READER_COM
// (a simulated reader at "19200,e,8,1" behind it) and are skipped without it;
// NXR_TEST_EMPTY_COM names a port with no reader, which the held case uses.
// The cases that write under HKEY_LOCAL_MACHINE are skipped where this user
// may not (Windows without administrator rights); every key and value they
// change is put back as it was.
#include "Comm.h"
#include "CommDevice.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "ExitCodes.h"
#include "LocaleCharset.h"
#include "MessageTable.h"
#include "ModeText.h"
#include "PortMap.h"
#include "PortReport.h"
#include "Settings.h"
#include "UsbDevices_win.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <optional>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

constexpr int ChildStartMs = 20000;
constexpr int ChildEndMs = 30000;
// A COM number that no test setup maps.
constexpr int AbsentCommNo = 16;
const char* const ReaderLine = "19200,e,8,1";
const wchar_t* const SettingsKey = L"Software\\VELTA\\ReaderConfig";
const wchar_t* const SerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// "COM3" for NXR_TEST_READER_COM=3; empty when it names no port.
QString TestCom(const char* variable = "NXR_TEST_READER_COM")
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(variable, &ok);
    return ok && n > 0 ? QStringLiteral("COM%1").arg(n) : QString();
}

int CommNoOf(const QString& com)
{
    return com.mid(3).toInt();
}

std::wstring DevicePath(const QString& com)
{
    return (QStringLiteral("\\\\.\\") + com).toStdWString();
}

// One registry key's values, kept to be put back whole.
struct SavedKey {
    HKEY root = nullptr;
    std::wstring path;
    REGSAM view = 0;
    bool existed = false;
    struct Value {
        std::wstring name;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    std::vector<Value> values;
};

SavedKey SaveKey(HKEY root, const wchar_t* path, REGSAM view = 0)
{
    SavedKey saved;
    saved.root = root;
    saved.path = path;
    saved.view = view;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return saved;
    saved.existed = true;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameChars = 256;
        DWORD type = 0;
        std::vector<BYTE> data(4096);
        DWORD size = static_cast<DWORD>(data.size());
        if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS)
            break;
        data.resize(size);
        saved.values.push_back({name, type, data});
    }
    RegCloseKey(key);
    return saved;
}

// Whether this program runs under Wine rather than on Windows: Wine's ntdll
// has wine_get_version.
bool RunsUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Puts the key's values back as they were, in the key itself: a key under
// HARDWARE is volatile, and one deleted there could only be made again
// volatile, so the key stays and only its values are replaced.
void RestoreKey(const SavedKey& saved)
{
    if (!saved.existed) {
        RegDeleteKeyExW(saved.root, saved.path.c_str(), saved.view, 0);
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(saved.root, saved.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | saved.view,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    for (;;) {
        wchar_t name[16384];
        DWORD nameChars = sizeof name / sizeof name[0];
        if (RegEnumValueW(key, 0, name, &nameChars, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS ||
            RegDeleteValueW(key, name) != ERROR_SUCCESS)
            break;
    }
    for (const SavedKey::Value& v : saved.values)
        RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(),
                       static_cast<DWORD>(v.data.size()));
    RegCloseKey(key);
}

bool SetDword(HKEY key, const wchar_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

bool SetText(HKEY key, const wchar_t* name, const QString& value)
{
    const std::wstring text = value.toStdWString();
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::optional<DWORD> UserDword(const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, SettingsKey, name, RRF_RT_ANY, &type, &value, &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

std::optional<QString> UserText(const wchar_t* name)
{
    wchar_t text[512] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, SettingsKey, name, RRF_RT_ANY, &type, text, &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return QString::fromWCharArray(text);
}

bool SameRecord(const COMMTIMEOUTS& t, const CommTimeoutRecord& r)
{
    return t.ReadIntervalTimeout == r.readInterval &&
           t.ReadTotalTimeoutMultiplier == r.readTotalMultiplier &&
           t.ReadTotalTimeoutConstant == r.readTotalConstant &&
           t.WriteTotalTimeoutMultiplier == r.writeTotalMultiplier &&
           t.WriteTotalTimeoutConstant == r.writeTotalConstant;
}

QString ProgramPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// The child's part of heldPortIsNamedHeld: opens the port as another copy of
// the tool does and keeps it until killed.
int HoldPort(const QString& com)
{
    PortDevice held = OpenPortDevice(com);
    if (!held.isOpen()) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::Sleep(static_cast<DWORD>(60000));
}

} // namespace

class tst_WinPlatform : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void timeoutRecordSavedSetAndPutBack();
    void openedPortAnswers();
    void heldPortIsNamedHeld();
    void absentPortIsNoDevice();
    void comListFromSerialComm();
    void settingsWrittenAndReadBack();
    void settingsOfWrongTypeStopTheLoad_data();
    void settingsOfWrongTypeStopTheLoad();
    void machineValuesTakenOverOnce();
    void twoCopiesSavingLeaveTheValuesWhole();
    void saveWaitsForAnotherCopy_data();
    void saveWaitsForAnotherCopy();
    void ctrlCEndsReadCards();
    void consoleIsTold();
    void adviceInWindowsWords_data();
    void adviceInWindowsWords();
    void adaptersWindowsCannotUse_data();
    void adaptersWindowsCannotUse();
    void adaptersNamedInThePortList();
    void systemDeviceListReads();
    void printingOptionsReachTheParentConsole();

  private:
    std::vector<SavedKey> savedKeys;
    void keep(HKEY root, const wchar_t* path, REGSAM view = 0)
    {
        savedKeys.push_back(SaveKey(root, path, view));
    }
};

void tst_WinPlatform::init()
{
    FillMessageTable();
    keep(HKEY_CURRENT_USER, SettingsKey);
    keep(HKEY_LOCAL_MACHINE, SettingsKey, KEY_WOW64_64KEY);
    keep(HKEY_LOCAL_MACHINE, SettingsKey, KEY_WOW64_32KEY);
    RegDeleteKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, 0);
}

void tst_WinPlatform::cleanup()
{
    for (auto it = savedKeys.rbegin(); it != savedKeys.rend(); ++it)
        RestoreKey(*it);
    savedKeys.clear();
}

// The device's own record is saved at the opening, the working one is in
// force while the port is open, and the saved one is back after the closing;
// the line state likewise. Read through a second handle on the same opening
// (DuplicateHandle), since no other opening may exist beside it.
void tst_WinPlatform::timeoutRecordSavedSetAndPutBack()
{
    const QString com = TestCom();
    if (com.isEmpty()) QSKIP("NXR_TEST_READER_COM names no port with a reader");
    const HANDLE h = CreateFileW(DevicePath(com).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    QVERIFY2(h != INVALID_HANDLE_VALUE, qPrintable(com));
    const CommTimeoutRecord before{7, 3, 11, 5, 13};
    COMMTIMEOUTS t{before.readInterval, before.readTotalMultiplier, before.readTotalConstant,
                   before.writeTotalMultiplier, before.writeTotalConstant};
    QVERIFY(SetCommTimeouts(h, &t));
    DCB oldDcb{};
    oldDcb.DCBlength = sizeof oldDcb;
    QVERIFY(GetCommState(h, &oldDcb));
    oldDcb.BaudRate = 4800;
    oldDcb.Parity = NOPARITY;
    oldDcb.fParity = FALSE;
    oldDcb.fOutX = TRUE; // flow control the opening must switch off
    QVERIFY(SetCommState(h, &oldDcb));

    HANDLE dup = nullptr;
    QVERIFY(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, FALSE,
                            DUPLICATE_SAME_ACCESS));
    std::unique_ptr<CommChannel> channel = ChannelOnDevice(PortDevice(dup));
    QVERIFY(channel);
    QVERIFY(GetCommTimeouts(h, &t));
    QVERIFY2(SameRecord(t, WorkingTimeouts), "the working record is in force");
    const AppliedLine applied = channel->applyLine(ParseModeText(QString::fromLatin1(ReaderLine)));
    QCOMPARE(applied.line.baud, 19200);
    QCOMPARE(applied.line.parity, 'e');
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    QVERIFY(GetCommState(h, &dcb));
    QCOMPARE(dcb.BaudRate, DWORD(19200));
    // Wine reads the line back from the Linux device behind the COM port; a
    // pseudo-terminal keeps no parity, so even parity asked reads back as none.
    if (RunsUnderWine()) QEXPECT_FAIL("", "a pseudo-terminal behind Wine keeps no parity", Continue);
    QCOMPARE(dcb.Parity, BYTE(EVENPARITY));
    QCOMPARE(dcb.ByteSize, BYTE(8));
    QCOMPARE(dcb.StopBits, BYTE(ONESTOPBIT));
    QVERIFY(!dcb.fOutX && !dcb.fInX && !dcb.fOutxCtsFlow && !dcb.fOutxDsrFlow);

    channel->close();
    QVERIFY(GetCommTimeouts(h, &t));
    QVERIFY2(SameRecord(t, before), "the record the port had is back");
    QVERIFY(GetCommState(h, &dcb));
    QCOMPARE(dcb.BaudRate, DWORD(4800));
    QCOMPARE(dcb.Parity, BYTE(NOPARITY));
    CloseHandle(h);
}

// Through the port as the operations open it: the reader answers its
// "A00B", and an idle read gives up after about a millisecond.
void tst_WinPlatform::openedPortAnswers()
{
    const QString com = TestCom();
    if (com.isEmpty()) QSKIP("NXR_TEST_READER_COM names no port with a reader");
    CommPort port;
    QVERIFY2(port.OpenComm(CommNoOf(com), QString::fromLatin1(ReaderLine)),
             qPrintable(port.LastOpenResult().osText));
    QVERIFY(SendCommand(port, CmdReaderInfo));
    // The reader's information: "B", its ID, "-", its serial number.
    QVERIFY2(port.LastReply.contains("B01-12345678"), port.LastReply.constData());
    QElapsedTimer idle;
    idle.start();
    uint8_t b = 0;
    QVERIFY(!port.ReadCommByte(b));
    QVERIFY2(idle.elapsed() < 1000, "an idle read does not wait for long");
}

void tst_WinPlatform::heldPortIsNamedHeld()
{
    const QString com = TestCom("NXR_TEST_EMPTY_COM");
    if (com.isEmpty()) QSKIP("NXR_TEST_EMPTY_COM names no port");
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("hold"), com});
    QVERIFY(holder.waitForReadyRead(ChildStartMs));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    CommPort port;
    QVERIFY(!port.OpenComm(CommNoOf(com), QString::fromLatin1(ReaderLine)));
    QCOMPARE(port.LastOpenResult().error, PortError::Held);
    const PortDiagnosis d = DiagnoseFailure(ResolveComPort(CommNoOf(com)), port.LastOpenResult());
    QCOMPARE(StateText(d, Language::English), MessageRow(RowPortHeld, Language::English));
    QVERIFY(!AdviceText(d, Language::English).isEmpty());

    holder.kill();
    holder.waitForFinished(ChildEndMs);
    QVERIFY2(port.OpenComm(CommNoOf(com), QString::fromLatin1(ReaderLine)),
             "free again once the other process has gone");
}

void tst_WinPlatform::absentPortIsNoDevice()
{
    const ComPort resolved = ResolveComPort(AbsentCommNo);
    QCOMPARE(resolved.state, ComState::NoDevice);
    CommPort port;
    QVERIFY(!port.OpenComm(AbsentCommNo, QString::fromLatin1(ReaderLine)));
    QCOMPARE(port.LastOpenResult().error, PortError::NoDevice);
    QVERIFY(!port.isOpen());
    const PortDiagnosis d = DiagnoseFailure(resolved, port.LastOpenResult());
    QCOMPARE(AdviceText(d, Language::English), MessageRow(RowAdviceWinNoDevice, Language::English));
    for (const ComPort& p : ComMap())
        QVERIFY(p.commNo != AbsentCommNo);
}

// The ports SERIALCOMM lists, each once, in number order, COM16 and beyond;
// other entries are no ports. Nothing is opened for the list.
void tst_WinPlatform::comListFromSerialComm()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SerialCommKey, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        QSKIP("SERIALCOMM cannot be written by this user");
    keep(HKEY_LOCAL_MACHINE, SerialCommKey);
    const std::vector<std::pair<const wchar_t*, QString>> entries = {
        {L"\\Device\\NxrTest0", QStringLiteral("COM12")},
        {L"\\Device\\NxrTest1", QStringLiteral("COM9")},
        {L"\\Device\\NxrTest2", QStringLiteral("com11")},
        {L"\\Device\\NxrTest3", QStringLiteral("COM12")}, // twice
        {L"\\Device\\NxrTest4", QStringLiteral("COM40")}, // beyond COM16: a port too
        {L"\\Device\\NxrTest5", QStringLiteral("COM0")},  // no COM number
        {L"\\Device\\NxrTest6", QStringLiteral("LPT1")},  // no COM port
        {L"\\Device\\NxrTest7", QStringLiteral("COM 7")}, // no COM name
    };
    for (const auto& [name, port] : entries)
        QVERIFY(SetText(key, name, port));
    QVERIFY(SetDword(key, L"\\Device\\NxrTest8", 5)); // not text
    RegCloseKey(key);

    QList<int> listed;
    for (const ComPort& p : ComMap()) {
        QCOMPARE(p.state, ComState::Device);
        QCOMPARE(p.device, QStringLiteral("\\\\.\\COM%1").arg(p.commNo));
        if (p.commNo == 9 || p.commNo == 11 || p.commNo == 12 || p.commNo == 40)
            listed << p.commNo;
        QVERIFY(p.commNo >= 1);
    }
    QCOMPARE(listed, (QList<int>{9, 11, 12, 40}));
    QCOMPARE(ResolveComPort(40).state, ComState::Device);
    // Beyond the search of COM1 to COM16, and named so.
    QList<int> beyond;
    for (const ComPort& p : PortsBeyondSearch(ComMap()))
        beyond << p.commNo;
    QVERIFY2(beyond.contains(40), qPrintable(QString::number(beyond.size())));
    const QStringList lines = BeyondSearchLines(PortsBeyondSearch(ComMap()), Language::English);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(QStringLiteral("COM40")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).contains(QStringLiteral("Device Manager")), qPrintable(lines.at(1)));
    QCOMPARE(ResolveComPort(12).state, ComState::Device);
    QCOMPARE(ComDevicePath(9), QStringLiteral("\\\\.\\COM9"));

    // The list as nxr300 ports shows it: listed, and told absent without an
    // opening (no device stands behind these entries).
    const PortsReport report = DiagnoseAllPorts(false);
    QVERIFY(!report.probed);
    bool seen = false;
    for (const PortDiagnosis& d : report.ports) {
        if (d.port.commNo != 12) continue;
        seen = true;
        QVERIFY(!d.opened);
    }
    QVERIFY(seen);
}

void tst_WinPlatform::settingsWrittenAndReadBack()
{
    LoadSettings();
    QCOMPARE(ScanCommNo, 0);
    QCOMPARE(ScanBaudRateNo, DefaultLineSetting);
    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, KEY_READ, &key),
             LONG(ERROR_FILE_NOT_FOUND)); // loading creates nothing

    ScanCommNo = 3;
    ScanBaudRateNo = 7;
    ScanBaudRate = QString::fromLatin1(BaudRateList[7]);
    StoreScanSettings();
    QCOMPARE(UserDword(L"ScanCommNo"), std::optional<DWORD>(3));
    QCOMPARE(UserDword(L"ScanBaudRateNo"), std::optional<DWORD>(7));
    QCOMPARE(UserText(L"ScanBaudRate"),
             std::optional<QString>(QString::fromLatin1(BaudRateList[7])));
    QCOMPARE(UserText(L"LanguageFlag"), std::nullopt); // a scan's save leaves the language alone

    LanguageFlag = QStringLiteral("ChineseBIG5");
    StoreLanguage();
    QCOMPARE(UserText(L"LanguageFlag"), std::optional<QString>(QStringLiteral("ChineseBIG5")));

    ScanCommNo = 0;
    ScanBaudRate.clear();
    LanguageNo = 0;
    LoadSettings();
    QCOMPARE(ScanCommNo, 3);
    QCOMPARE(ScanBaudRateNo, 7);
    QCOMPARE(ScanBaudRate, QString::fromLatin1(BaudRateList[7]));
    QCOMPARE(LanguageNo, 2);
    LanguageNo = 0;
}

// A value of the wrong type ends the load: what was read before it stays,
// it and all after it keep their defaults.
void tst_WinPlatform::settingsOfWrongTypeStopTheLoad_data()
{
    QTest::addColumn<bool>("commNoAsText");
    QTest::addColumn<bool>("lineAsNumber");
    QTest::addColumn<int>("commNo");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("languageNo");
    QTest::newRow("all well") << false << false << 4 << "9600,n,8,1" << 1;
    QTest::newRow("ScanCommNo as text")
        << true << false << 0 << BaudRateList[DefaultLineSetting] << 0;
    QTest::newRow("ScanBaudRate as number")
        << false << true << 4 << BaudRateList[DefaultLineSetting] << 0;
}

void tst_WinPlatform::settingsOfWrongTypeStopTheLoad()
{
    QFETCH(bool, commNoAsText);
    QFETCH(bool, lineAsNumber);
    QFETCH(int, commNo);
    QFETCH(QString, line);
    QFETCH(int, languageNo);
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
             LONG(ERROR_SUCCESS));
    QVERIFY(commNoAsText ? SetText(key, L"ScanCommNo", QStringLiteral("4"))
                         : SetDword(key, L"ScanCommNo", 4));
    QVERIFY(lineAsNumber ? SetDword(key, L"ScanBaudRate", 2)
                         : SetText(key, L"ScanBaudRate", QStringLiteral("9600,n,8,1")));
    QVERIFY(SetDword(key, L"ScanBaudRateNo", 2));
    QVERIFY(SetText(key, L"LanguageFlag", QStringLiteral("ChineseGB")));
    RegCloseKey(key);
    LoadSettings();
    QCOMPARE(ScanCommNo, commNo);
    QCOMPARE(ScanBaudRate, line);
    QCOMPARE(LanguageNo, languageNo);
    LanguageNo = 0;
}

// Values an older installation left under the machine's key are taken over
// into the user's key at the first start that finds the user's key empty,
// and never again: what the user saved afterwards stays.
void tst_WinPlatform::machineValuesTakenOverOnce()
{
    HKEY machine = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &machine,
                        nullptr) != ERROR_SUCCESS)
        QSKIP("HKEY_LOCAL_MACHINE cannot be written by this user");
    QVERIFY(SetDword(machine, L"ScanCommNo", 5));
    QVERIFY(SetDword(machine, L"ScanBaudRateNo", 2));
    QVERIFY(SetText(machine, L"ScanBaudRate", QString::fromLatin1(BaudRateList[2])));
    QVERIFY(SetText(machine, L"LanguageFlag", QStringLiteral("ChineseGB")));
    RegCloseKey(machine);

    LoadSettings();
    QCOMPARE(ScanCommNo, 5);
    QCOMPARE(ScanBaudRateNo, 2);
    QCOMPARE(ScanBaudRate, QString::fromLatin1(BaudRateList[2]));
    QCOMPARE(LanguageNo, 1);
    QCOMPARE(UserDword(L"ScanCommNo"), std::optional<DWORD>(5));
    QCOMPARE(UserText(L"LanguageFlag"), std::optional<QString>(QStringLiteral("ChineseGB")));

    LanguageFlag = QStringLiteral("English");
    StoreLanguage();
    LoadSettings();
    QCOMPARE(LanguageNo, 0);
    QCOMPARE(ScanCommNo, 5);
}

// Two copies save at once, one the scan's values, the other the language,
// while this one loads again and again: every load sees the three scan values
// of one save (never two of one and one of another), and neither copy ever
// finds its own member gone back.
void tst_WinPlatform::twoCopiesSavingLeaveTheValuesWhole()
{
    constexpr int Saves = 300;
    QProcess scan;
    QProcess language;
    scan.start(ProgramPath(QStringLiteral("settings-saver")),
               {QStringLiteral("scan"), QString::number(Saves)});
    language.start(ProgramPath(QStringLiteral("settings-saver")),
                   {QStringLiteral("language"), QString::number(Saves)});
    QVERIFY(scan.waitForStarted(ChildStartMs));
    QVERIFY(language.waitForStarted(ChildStartMs));
    int loads = 0;
    while (scan.state() != QProcess::NotRunning || language.state() != QProcess::NotRunning) {
        LoadSettings();
        ++loads;
        if (ScanCommNo != 0) {
            QCOMPARE(ScanBaudRate, QStringLiteral("S%1").arg(ScanCommNo));
            QCOMPARE(ScanBaudRateNo, ScanCommNo % BaudRateCount);
        }
        scan.waitForFinished(1);
        language.waitForFinished(1);
    }
    QCOMPARE(scan.exitCode(), 0);
    QCOMPARE(language.exitCode(), 0);
    QVERIFY(loads > 0);
    LoadSettings();
    QCOMPARE(ScanCommNo, Saves);
    QCOMPARE(LanguageFlag, QStringLiteral("L%1").arg(Saves));
    LanguageNo = 0;
}

// Another copy holding the settings' lock: a save waits for it up to a
// second, then is left out, like any save that fails.
void tst_WinPlatform::saveWaitsForAnotherCopy_data()
{
    QTest::addColumn<QStringList>("holdArgs");
    QTest::addColumn<bool>("stored");
    QTest::newRow("let go after 100 ms")
        << QStringList{QStringLiteral("hold"), QStringLiteral("100")} << true;
    QTest::newRow("held for good") << QStringList{QStringLiteral("hold")} << false;
}

void tst_WinPlatform::saveWaitsForAnotherCopy()
{
    QFETCH(QStringList, holdArgs);
    QFETCH(bool, stored);
    QProcess holder;
    holder.start(ProgramPath(QStringLiteral("settings-saver")), holdArgs);
    QVERIFY(holder.waitForReadyRead(ChildStartMs));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    LanguageFlag = QStringLiteral("ChineseGB");
    QElapsedTimer waited;
    waited.start();
    StoreLanguage();
    const qint64 ms = waited.elapsed();
    holder.kill();
    holder.waitForFinished(ChildEndMs);
    QCOMPARE(UserText(L"LanguageFlag").has_value(), stored);
    if (!stored) QVERIFY2(ms >= 900, "the save waited about a second before it gave up");
    LanguageFlag = QStringLiteral("English");
}

// Ctrl-C to a card run: it ends as on the other systems, normally (exit 0)
// with the end "interrupted", and its port is free again at once.
void tst_WinPlatform::ctrlCEndsReadCards()
{
    const QString com = TestCom();
    if (com.isEmpty()) QSKIP("NXR_TEST_READER_COM names no port with a reader");
    // The event goes to the processes of this console: without a console
    // window of its own (Wine without a terminal, a service) this process
    // makes one, which the card run shares.
    if (!GetConsoleWindow()) {
        FreeConsole();
        QVERIFY(AllocConsole());
    }
    QProcess run;
    // A group of its own, so that the event reaches the card run alone; the
    // program takes Ctrl-C back, which a new group starts without.
    run.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NEW_PROCESS_GROUP; });
    run.start(ProgramPath(QStringLiteral("nxr300.exe")),
              {QStringLiteral("--port"), com, QStringLiteral("--line"),
               QString::fromLatin1(ReaderLine), QStringLiteral("--json"),
               QStringLiteral("read-cards")});
    QVERIFY(run.waitForStarted(ChildStartMs));
    // Let it poll the reader a while before the event comes.
    QTest::qWait(1500);
    QCOMPARE(run.state(), QProcess::Running);
    QVERIFY(GenerateConsoleCtrlEvent(CTRL_C_EVENT, static_cast<DWORD>(run.processId())));
    QVERIFY(run.waitForFinished(ChildEndMs));
    const QByteArray out = run.readAllStandardOutput();
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    // Ctrl-C ends a card run as asked for, not as a failure.
    QCOMPARE(run.exitCode(), ExitDone);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    const QJsonObject end = QJsonDocument::fromJson(lines.last()).object();
    QCOMPARE(end.value(QStringLiteral("end")).toString(), QStringLiteral("interrupted"));
    CommPort port;
    QVERIFY2(port.OpenComm(CommNoOf(com), QString::fromLatin1(ReaderLine)),
             "the port is free once the run has ended");
}

// Whether a descriptor is a console, asked of its handle: a file, a pipe and
// the NUL device are none (the C runtime's isatty() calls NUL one too), a
// console is one (isatty() gives it a value other than 1).
void tst_WinPlatform::consoleIsTold()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path =
        QDir::toNativeSeparators(dir.filePath(QStringLiteral("out.txt"))).toLocal8Bit();
    const int file = _open(path.constData(), _O_CREAT | _O_WRONLY, _S_IREAD | _S_IWRITE);
    QVERIFY(file >= 0);
    QVERIFY(!IsTerminal(file));
    _close(file);
    int ends[2] = {-1, -1};
    QCOMPARE(_pipe(ends, 256, _O_BINARY), 0);
    QVERIFY(!IsTerminal(ends[0]));
    QVERIFY(!IsTerminal(ends[1]));
    _close(ends[0]);
    _close(ends[1]);
    const int nul = _open("NUL", _O_WRONLY);
    QVERIFY(nul >= 0);
    QVERIFY(!IsTerminal(nul));
    _close(nul);

    if (!GetConsoleWindow()) {
        FreeConsole();
        QVERIFY(AllocConsole());
    }
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    QVERIFY(out != INVALID_HANDLE_VALUE);
    const int console = _open_osfhandle(reinterpret_cast<intptr_t>(out), _O_WRONLY);
    QVERIFY(console >= 0);
    QVERIFY(IsTerminal(console));
    _close(console);
}

// Each reason a COM port cannot be used gets advice in Windows' own terms:
// nothing of groups, udev, /dev or the ports folder.
void tst_WinPlatform::adviceInWindowsWords_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("says");
    QTest::newRow("no device") << int(PortError::NoDevice) << "Device Manager";
    QTest::newRow("no permission") << int(PortError::NoPermission) << "Windows refused";
    QTest::newRow("held") << int(PortError::Held) << "Close the other program";
    QTest::newRow("not serial") << int(PortError::NotSerial) << "COM7 is no serial port";
}

void tst_WinPlatform::adviceInWindowsWords()
{
    QFETCH(int, error);
    QFETCH(QString, says);
    ComPort port;
    port.commNo = 7;
    port.state = ComState::Device;
    port.device = QStringLiteral("\\\\.\\COM7");
    PortOpenResult open;
    open.error = static_cast<PortError>(error);
    open.device = port.device;
    const PortDiagnosis d = DiagnoseFailure(port, open);
    const QString advice = AdviceText(d, Language::English);
    QVERIFY2(advice.contains(says), qPrintable(advice));
    for (const char* word : {"sudo", "udev", "/dev/", "ports folder", "group", "ln -s"})
        QVERIFY2(!advice.contains(QLatin1String(word)), qPrintable(advice));
    for (const Language language : {Language::SimplifiedChinese, Language::TraditionalChinese})
        QVERIFY(!AdviceText(d, language).isEmpty());
}

namespace
{

UsbDeviceNode Node(const QString& instanceId, const QString& hardwareId, const QString& service,
                   unsigned long problem)
{
    UsbDeviceNode node;
    node.instanceId = instanceId;
    node.hardwareId = hardwareId;
    node.description = QStringLiteral("USB Serial");
    node.manufacturer = QStringLiteral("(Standard USB Host Controller)");
    node.service = service;
    node.hasProblem = problem != 0;
    node.problemCode = problem;
    return node;
}

// Beside the case's own device: an adapter that works (it has its COMn) and
// a device that is no serial bridge; neither is named.
QList<UsbDeviceNode> WithBystanders(const UsbDeviceNode& node)
{
    return {Node(QStringLiteral("USB\\VID_1A86&PID_7523\\5&11111111&0&1"),
                 QStringLiteral("USB\\VID_1A86&PID_7523&REV_0264"), QStringLiteral("CH341SER_A64"),
                 0),
            node,
            Node(QStringLiteral("USB\\VID_046D&PID_C52B\\6&22222222&0&3"),
                 QStringLiteral("USB\\VID_046D&PID_C52B&REV_1211"), QString(), 28)};
}

// Puts the system's device list back when the case ends.
struct FakeUsbDevices {
    explicit FakeUsbDevices(const QList<UsbDeviceNode>& nodes)
    {
        SetUsbDeviceSource([nodes] { return nodes; });
    }
    ~FakeUsbDevices() { SetUsbDeviceSource({}); }
    FakeUsbDevices(const FakeUsbDevices&) = delete;
    FakeUsbDevices& operator=(const FakeUsbDevices&) = delete;
};

} // namespace

// Each problem code the configuration manager gives a known bridge, in words
// with what to do, and as the JSON's stable name and code.
void tst_WinPlatform::adaptersWindowsCannotUse_data()
{
    QTest::addColumn<QString>("instanceId");
    QTest::addColumn<QString>("hardwareId");
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("problem");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QString>("advice"); // a part of it
    QTest::newRow("CH340 without its driver")
        << "USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2" << "USB\\VID_1A86&PID_7523&REV_0264" << ""
        << 28 << "CH340" << "" << "no-driver" << "no driver installed (code 28)"
        << "Install the driver of the chip's maker (WCH)";
    QTest::newRow("PL2303 its driver does not start")
        << "USB\\VID_067B&PID_2303\\6&1F2E3D4C&0&1" << "USB\\VID_067B&PID_2303&REV_0300"
        << "Ser2pl" << 10 << "PL2303" << "" << "driver-not-started"
        << "its driver does not start this chip (code 10)"
        << "The installed driver refuses this PL2303 chip";
    QTest::newRow("CP210x disabled")
        << "USB\\VID_10C4&PID_EA60\\0001" << "USB\\VID_10C4&PID_EA60&REV_0100" << "silabser" << 22
        << "CP210x" << "0001" << "disabled" << "disabled (code 22)"
        << "Enable it in Device Manager";
    QTest::newRow("FT232R stopped after problems")
        << "USB\\VID_0403&PID_6001\\A50285BI" << "USB\\VID_0403&PID_6001&REV_0600" << "FTDIBUS"
        << 43 << "FT232R" << "A50285BI" << "stopped"
        << "stopped by Windows after it reported problems (code 43)"
        << "Unplug it and plug it in again";
    QTest::newRow("FT230X on FTDI's bus, another code")
        << "FTDIBUS\\VID_0403+PID_6015+DN01ABCDA\\0000" << "" << "" << 31 << "FT230X" << ""
        << "device-problem" << "Windows reports a problem with it (code 31)"
        << "Device Manager tells what it is";
}

void tst_WinPlatform::adaptersWindowsCannotUse()
{
    QFETCH(QString, instanceId);
    QFETCH(QString, hardwareId);
    QFETCH(QString, service);
    QFETCH(int, problem);
    QFETCH(QString, chip);
    QFETCH(QString, serial);
    QFETCH(QString, state);
    QFETCH(QString, stateText);
    QFETCH(QString, advice);
    FakeUsbDevices fake(
        WithBystanders(Node(instanceId, hardwareId, service, static_cast<unsigned long>(problem))));

    const QList<AdapterDiagnosis> found = DiagnoseAdapters(ComMap(), false);
    QCOMPARE(found.size(), 1);
    const AdapterDiagnosis& d = found.first();
    QCOMPARE(d.adapter.chip, chip);
    QCOMPARE(d.adapter.serial, serial);
    QCOMPARE(d.adapter.busPath, instanceId);
    QCOMPARE(d.adapter.problemCode, static_cast<unsigned long>(problem));
    QCOMPARE(AdapterProblemName(d.problem), state);
    QCOMPARE(AdapterStateText(d, Language::English), stateText);
    QVERIFY2(AdapterAdvice(d, Language::English).startsWith(advice),
             qPrintable(AdapterAdvice(d, Language::English)));
    for (const Language language : {Language::SimplifiedChinese, Language::TraditionalChinese}) {
        QVERIFY(!AdapterAdvice(d, language).isEmpty());
        QVERIFY(AdapterStateText(d, language) != stateText);
    }

    PortsReport report;
    report.adapters = found;
    const QJsonObject json = QJsonDocument::fromJson(PortsJson(report)).object();
    const QJsonObject adapter =
        json.value(QStringLiteral("adapters")).toArray().first().toObject();
    QCOMPARE(adapter.value(QStringLiteral("state")).toString(), state);
    QCOMPARE(adapter.value(QStringLiteral("problemCode")).toInt(), problem);
    QCOMPARE(adapter.value(QStringLiteral("usbPath")).toString(), instanceId);
    QCOMPARE(adapter.value(QStringLiteral("chip")).toString(), chip);
    QCOMPARE(adapter.value(QStringLiteral("driver")).toString(), service);
    QCOMPARE(adapter.value(QStringLiteral("stateText")).toString(), stateText);
}

// The port list and the scan's tooltip name the adapter, by its instance ID
// as Device Manager shows it, and the port list says nothing of users and
// groups.
void tst_WinPlatform::adaptersNamedInThePortList()
{
    const QString instanceId = QStringLiteral("USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2");
    FakeUsbDevices fake(WithBystanders(
        Node(instanceId, QStringLiteral("USB\\VID_1A86&PID_7523&REV_0264"), QString(), 28)));
    const PortsReport report = DiagnoseAllPorts(false);
    QCOMPARE(report.adapters.size(), 1);
    const QString table = PortsTable(report, Language::English);
    QVERIFY2(table.contains(instanceId + QStringLiteral("  CH340, 1a86:7523")), qPrintable(table));
    QVERIFY2(table.contains(QStringLiteral("no driver installed (code 28)")), qPrintable(table));
    QVERIFY2(!table.contains(QStringLiteral("This user")), qPrintable(table));
    const QJsonObject json = QJsonDocument::fromJson(PortsJson(report)).object();
    QVERIFY(json.value(QStringLiteral("user")).isNull());
    QVERIFY(json.value(QStringLiteral("portsFolder")).isNull());

    const QStringList tip =
        FailedPortsText({}, report.adapters, Language::English).split(QLatin1Char('\n'));
    QCOMPARE(tip.size(), 2);
    QCOMPARE(tip.at(0), MessageRow(RowAdaptersTitle, Language::English));
    QVERIFY2(tip.at(1).startsWith(instanceId + QStringLiteral(" CH340, 1a86:7523")),
             qPrintable(tip.at(1)));
}

// The configuration manager's own list, read for real: it returns, and what
// it gives names a USB vendor and product.
void tst_WinPlatform::systemDeviceListReads()
{
    SetUsbDeviceSource({});
    const QList<UsbDeviceNode> nodes = SystemUsbDevices();
    for (const UsbDeviceNode& node : nodes)
        QVERIFY2(node.instanceId.contains(QStringLiteral("VID_"), Qt::CaseInsensitive),
                 qPrintable(node.instanceId));
    const QList<UsbSerialAdapter> adapters = UsbSerialAdapters();
    for (const UsbSerialAdapter& a : adapters)
        QVERIFY(a.problemCode != 0 && !a.chip.isEmpty());
    qInfo("USB devices: %d, adapters Windows cannot use: %d", int(nodes.size()),
          int(adapters.size()));
}

namespace
{

// The characters of this console's screen buffer, row after row.
QString ConsoleText()
{
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (out == INVALID_HANDLE_VALUE) return QString();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    QString text;
    if (GetConsoleScreenBufferInfo(out, &info)) {
        const DWORD cells = DWORD(info.dwSize.X) * DWORD(info.dwSize.Y);
        std::vector<wchar_t> buffer(cells);
        DWORD read = 0;
        if (ReadConsoleOutputCharacterW(out, buffer.data(), cells, COORD{0, 0}, &read))
            text = QString::fromWCharArray(buffer.data(), static_cast<int>(read));
    }
    CloseHandle(out);
    return text;
}

HANDLE InheritableHandle(const wchar_t* path, DWORD creation)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, creation, 0, nullptr);
}

// Starts the window's program as cmd starts a windowed program: without
// standard handles, or with the ones given; its exit code.
DWORD RunConfigProgram(const QString& arguments, HANDLE out = nullptr, HANDLE err = nullptr)
{
    std::wstring command =
        (QStringLiteral("\"%1\" ").arg(QDir::toNativeSeparators(ProgramPath(
             QStringLiteral("nxr300-config.exe")))) +
         arguments)
            .toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const BOOL inherit = out || err;
    if (inherit) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = err;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr,
                        &startup, &process))
        return ~DWORD(0);
    DWORD code = ~DWORD(0);
    if (WaitForSingleObject(process.hProcess, ChildEndMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

} // namespace

// nxr300-config.exe is a windowed program: started from a console without
// standard handles (as cmd starts it), its help is written into that
// console; a redirected standard output stays where it goes, while a usage
// error still reaches the console.
void tst_WinPlatform::printingOptionsReachTheParentConsole()
{
    if (!GetConsoleWindow()) {
        FreeConsole();
        QVERIFY(AllocConsole());
    }
    QCOMPARE(RunConfigProgram(QStringLiteral("--help")), DWORD(0));
    QVERIFY2(ConsoleText().contains(QStringLiteral("Usage: nxr300-config")),
             qPrintable(ConsoleText().simplified().left(400)));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("version.txt")));
    const HANDLE file = InheritableHandle(reinterpret_cast<const wchar_t*>(path.utf16()),
                                          CREATE_ALWAYS);
    const HANDLE console = InheritableHandle(L"CONOUT$", OPEN_EXISTING);
    QVERIFY(file != INVALID_HANDLE_VALUE);
    QVERIFY(console != INVALID_HANDLE_VALUE);
    QCOMPARE(RunConfigProgram(QStringLiteral("--version"), file, console), DWORD(0));
    QCOMPARE(RunConfigProgram(QStringLiteral("--no-such-option"), file, console), DWORD(2));
    CloseHandle(file);
    CloseHandle(console);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray version = written.readAll();
    QVERIFY2(version.startsWith("nxr300-config "), version.constData());
    QVERIFY2(!version.contains("no-such-option"), version.constData());
    QVERIFY2(ConsoleText().contains(QStringLiteral("no-such-option")),
             qPrintable(ConsoleText().simplified().left(400)));
}

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "hold")
        return HoldPort(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    tst_WinPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_win_platform.moc"
