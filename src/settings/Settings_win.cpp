// The settings on Windows live in the registry, under the key
// Software\VELTA\ReaderConfig of the current user: "ScanCommNo" and
// "ScanBaudRateNo" as REG_DWORD, "ScanBaudRate" and "LanguageFlag" as REG_SZ,
// so that other tools can read them. The machine's hive (HKEY_LOCAL_MACHINE)
// may be written only with administrator rights on today's Windows; values an
// older installation left there under the same key are taken over into the
// user's key once, at the first start that finds the user's key without any.
// Loading and saving never report anything: a load that fails leaves the
// defaults, a save that fails stops at the value that failed.
#include "Settings.h"

#include "SettingsValues.h"
#include "Language.h"

#include <initializer_list>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

const wchar_t* const KeyPath = L"Software\\VELTA\\ReaderConfig";
const wchar_t* const ScanCommNoName = L"ScanCommNo";
const wchar_t* const ScanBaudRateName = L"ScanBaudRate";
const wchar_t* const ScanBaudRateNoName = L"ScanBaudRateNo";
const wchar_t* const LanguageFlagName = L"LanguageFlag";
const wchar_t* const ValueNames[] = {ScanCommNoName, ScanBaudRateName, ScanBaudRateNoName,
                                     LanguageFlagName};

// Two copies of the tool may load and save at the same moment (a language
// change in one window, a search in the other). Each value is written whole by
// the registry, but a save writes three; the session's named mutex keeps a
// load from seeing half of another copy's save, and two saves apart. A copy
// that died holding it hands it on (WAIT_ABANDONED), and a wait that takes
// longer than this leaves the load or save out, like any that fails.
const wchar_t* const MutexName = L"Local\\VELTA.ReaderConfig.Settings";
constexpr DWORD LockTimeoutMs = 1000;

// The longest text value read; a longer one is of no use to the tool and
// counts as a read that fails.
constexpr DWORD MaxTextChars = 1024;

class SettingsLock
{
  public:
    SettingsLock() : mutex(CreateMutexW(nullptr, FALSE, MutexName))
    {
        if (!mutex) return;
        const DWORD r = WaitForSingleObject(mutex, LockTimeoutMs);
        held = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    ~SettingsLock()
    {
        if (held) ReleaseMutex(mutex);
        if (mutex) CloseHandle(mutex);
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    bool isHeld() const { return held; }

  private:
    HANDLE mutex;
    bool held = false;
};

class Key
{
  public:
    Key() = default;
    ~Key()
    {
        if (key) RegCloseKey(key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    bool open(HKEY root, REGSAM access)
    {
        return RegOpenKeyExW(root, KeyPath, 0, access, &key) == ERROR_SUCCESS;
    }
    bool create(HKEY root)
    {
        return RegCreateKeyExW(root, KeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                               nullptr) == ERROR_SUCCESS;
    }
    HKEY get() const { return key; }

  private:
    HKEY key = nullptr;
};

bool ValueExists(HKEY key, const wchar_t* name)
{
    return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool HasAnyValue(HKEY key)
{
    for (const wchar_t* name : ValueNames)
        if (ValueExists(key, name)) return true;
    return false;
}

// A REG_DWORD value; any other type fails.
bool ReadInteger(HKEY key, const wchar_t* name, int32_t* result)
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return false;
    *result = static_cast<int32_t>(value);
    return true;
}

// A text value (REG_SZ, or REG_EXPAND_SZ taken as it is); any other type fails.
bool ReadText(HKEY key, const wchar_t* name, QString* result)
{
    DWORD type = 0;
    wchar_t text[MaxTextChars + 1] = {};
    DWORD size = MaxTextChars * sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The stored terminator, where there is one, is no part of the text.
    QString value = QString::fromWCharArray(text, static_cast<int>(size / sizeof(wchar_t)));
    if (value.endsWith(QChar(0))) value.chop(1);
    *result = value;
    return true;
}

bool WriteInteger(HKEY key, const wchar_t* name, int32_t value)
{
    const DWORD data = static_cast<DWORD>(value);
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof data) == ERROR_SUCCESS;
}

bool WriteText(HKEY key, const wchar_t* name, const QString& value)
{
    const std::wstring text = value.toStdWString();
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Copies each of the four values the machine's key holds, type and data as
// they are, into the user's key. The 64-bit view is asked first, then the
// 32-bit one, where a 32-bit program's writes land on 64-bit Windows.
void TakeOverMachineValues()
{
    {
        Key user;
        if (user.open(HKEY_CURRENT_USER, KEY_QUERY_VALUE) && HasAnyValue(user.get())) return;
    }
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        Key machine;
        if (!machine.open(HKEY_LOCAL_MACHINE, KEY_QUERY_VALUE | view) ||
            !HasAnyValue(machine.get()))
            continue;
        Key user;
        if (!user.create(HKEY_CURRENT_USER)) return;
        for (const wchar_t* name : ValueNames) {
            DWORD type = 0;
            BYTE data[(MaxTextChars + 1) * sizeof(wchar_t)] = {};
            DWORD size = sizeof data;
            if (RegQueryValueExW(machine.get(), name, nullptr, &type, data, &size) != ERROR_SUCCESS)
                continue;
            RegSetValueExW(user.get(), name, 0, type, data, size);
        }
        return;
    }
}

// The four values as values of the key.
class KeyValues : public StoredValues
{
  public:
    explicit KeyValues(HKEY opened) : key(opened) {}
    bool contains(StoredValue value) const override
    {
        return ValueExists(key, NameOf(StoredValueName(value)));
    }
    bool readInteger(StoredValue value, int32_t* result) const override
    {
        return ReadInteger(key, NameOf(StoredValueName(value)), result);
    }
    bool readText(StoredValue value, QString* result) const override
    {
        return ReadText(key, NameOf(StoredValueName(value)), result);
    }

  private:
    // The name as the registry takes it; lives to the end of the call it is
    // handed to.
    static const wchar_t* NameOf(const QString& name)
    {
        return reinterpret_cast<const wchar_t*>(name.utf16());
    }

    HKEY key;
};

} // namespace

// The kernel's RS485 mode is a Linux matter: on Windows the driver switches
// the transceiver, so no per-port mode is kept or stored.
bool StoreRs485Port(const QString&, const QString&)
{
    return false;
}

QString SettingsFilePath()
{
    return QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromWCharArray(KeyPath);
}

QString SettingsLockFilePath()
{
    return QString::fromWCharArray(MutexName);
}

void LoadSettings()
{
    ResetSettingsValues();

    const SettingsLock lock;
    if (!lock.isHeld()) return;
    TakeOverMachineValues();
    // Nothing is created here unless the machine's values were taken over;
    // otherwise only a save creates the key.
    Key key;
    if (key.open(HKEY_CURRENT_USER, KEY_QUERY_VALUE)) ReadScanAndLanguage(KeyValues(key.get()));
}

void StoreScanSettings()
{
    ScanBaudRateStored = true;
    const SettingsLock lock;
    Key key;
    if (!lock.isHeld() || !key.create(HKEY_CURRENT_USER)) return;
    // In this order; a write that fails ends the save, the values before it
    // stay written.
    if (!WriteInteger(key.get(), ScanCommNoName, ScanCommNo)) return;
    if (!WriteInteger(key.get(), ScanBaudRateNoName, ScanBaudRateNo)) return;
    WriteText(key.get(), ScanBaudRateName, ScanBaudRate);
}

void StoreLanguage()
{
    const SettingsLock lock;
    Key key;
    if (!lock.isHeld() || !key.create(HKEY_CURRENT_USER)) return;
    WriteText(key.get(), LanguageFlagName, LanguageFlag);
}
