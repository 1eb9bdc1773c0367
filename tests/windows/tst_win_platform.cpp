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
#include "MessageTable.h"
#include "ModeText.h"
#include "PortMap.h"
#include "PortReport.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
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
    QCOMPARE(applied.baud, 19200);
    QCOMPARE(applied.parity, 'e');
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

// The ports SERIALCOMM lists, each once, in number order, within COM1 to
// COM16; other entries are no ports. Nothing is opened for the list.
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
        {L"\\Device\\NxrTest4", QStringLiteral("COM40")}, // beyond COM16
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
        if (p.commNo == 9 || p.commNo == 11 || p.commNo == 12) listed << p.commNo;
        QVERIFY(p.commNo >= 1 && p.commNo <= HighestCommNo);
    }
    QCOMPARE(listed, (QList<int>{9, 11, 12}));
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
    QCOMPARE(run.exitCode(), 0);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    const QJsonObject end = QJsonDocument::fromJson(lines.last()).object();
    QCOMPARE(end.value(QStringLiteral("end")).toString(), QStringLiteral("interrupted"));
    CommPort port;
    QVERIFY2(port.OpenComm(CommNoOf(com), QString::fromLatin1(ReaderLine)),
             "the port is free once the run has ended");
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
