// The settings live in one JSON object, one member per value: "ScanCommNo" and
// "ScanBaudRateNo" are integers, "ScanBaudRate" and "LanguageFlag" strings.
// Loading and saving never report anything: a load that fails leaves the
// defaults, a save that fails leaves the file as it was.
#include "Settings.h"

#include "Language.h"
#include "SettingsValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <utility>

namespace
{

constexpr QLatin1String ScanCommNoName("ScanCommNo");
constexpr QLatin1String ScanBaudRateName("ScanBaudRate");
constexpr QLatin1String ScanBaudRateNoName("ScanBaudRateNo");
constexpr QLatin1String LanguageFlagName("LanguageFlag");
constexpr QLatin1String Rs485PortsName("Rs485Ports");
constexpr QLatin1String Rs485On("on");
constexpr QLatin1String Rs485Off("off");

// Names tried in turn for keeping a damaged file aside; an older one is never
// overwritten.
constexpr int KeptAsideNames = 100;

// How long a save waits for another copy of the tool to finish its own. A
// save holds the lock for a few milliseconds; one that cannot get it in this
// time fails like any other failed save.
constexpr int SaveLockTimeoutMs = 1000;

enum class FileState {
    Missing,    // no file: nothing stored yet
    Object,     // a JSON object
    Damaged,    // readable, but not a JSON object we can trust
    Unreadable, // there, but cannot be read (a folder in its place, an I/O error)
};

struct StoredFile {
    FileState state = FileState::Missing;
    QByteArray bytes;
    QJsonObject object;
};

// Every member of every object in a syntactically valid JSON text is followed by
// exactly one ':' outside a string.
qsizetype MembersInText(const QByteArray& json)
{
    qsizetype count = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ':') {
            ++count;
        }
    }
    return count;
}

qsizetype MembersInValue(const QJsonValue& value)
{
    qsizetype count = 0;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        count += object.size();
        for (auto it = object.begin(); it != object.end(); ++it)
            count += MembersInValue(it.value());
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
            count += MembersInValue(element);
    }
    return count;
}

StoredFile ReadStoredFile(const QString& path)
{
    StoredFile stored;
    if (path.isEmpty()) return stored;
    const QFileInfo info(path);
    // A link whose target is missing counts as a missing file, to be created there.
    if (!info.exists()) return stored;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        stored.state = FileState::Unreadable;
        return stored;
    }
    stored.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        stored.state = FileState::Unreadable;
        return stored;
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored.bytes, &error);
    // The parser lets the last of two members with the same name win without a
    // word. Such a file is ambiguous, and rewriting it would drop the other one
    // silently, so it counts as damaged.
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        MembersInText(stored.bytes) != MembersInValue(document.object())) {
        stored.state = FileState::Damaged;
        return stored;
    }
    stored.state = FileState::Object;
    stored.object = document.object();
    return stored;
}

// An integer value is a JSON number with an integral value in the 32-bit signed
// range. Anything else (3.5, 1e12, 4294967299, a string) is of the wrong type;
// in particular nothing is truncated or wrapped into range.
bool ReadInteger(const QJsonValue& value, int32_t* result)
{
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    if (!(number >= std::numeric_limits<int32_t>::min() &&
          number <= std::numeric_limits<int32_t>::max()) ||
        std::trunc(number) != number)
        return false;
    *result = static_cast<int32_t>(number);
    return true;
}

bool ReadText(const QJsonValue& value, QString* result)
{
    if (!value.isString()) return false;
    *result = value.toString();
    return true;
}

// Writes the damaged file's bytes to the first free name beside it. Returns that
// name, or an empty string when nothing could be kept.
QString KeepAside(const QString& path, const QByteArray& bytes)
{
    for (int n = 0; n < KeptAsideNames; ++n) {
        const QString name = path + QStringLiteral(".bad") +
                             (n == 0 ? QString() : QLatin1Char('.') + QString::number(n));
        const QFileInfo info(name);
        if (info.exists() || info.isSymLink()) continue;
        QSaveFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return QString();
        return name;
    }
    return QString();
}

// Changes the stored object with change and keeps all else. The file is
// replaced in one step (write a new file, then rename it over the old one), so
// it is either the old or the new file, never a mix or an empty file.
bool StoreChange(const std::function<void(QJsonObject&)>& change)
{
    const QString path = SettingsFilePath();
    if (path.isEmpty()) return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;

    // Two copies of the tool may save at the same moment (a language change in
    // one window, a search in the other). Each reads the file, changes its
    // members and renames its new file into place; without the lock the later
    // rename would drop the other's change. A lock left by a copy that died is
    // taken over (QLockFile finds its process gone).
    QLockFile lock(SettingsLockFilePath());
    if (!lock.tryLock(SaveLockTimeoutMs)) return false;

    StoredFile stored = ReadStoredFile(path);
    // What cannot be read cannot be kept aside either: leave it alone.
    if (stored.state == FileState::Unreadable) return false;

    QString keptAside;
    if (stored.state == FileState::Damaged) {
        keptAside = KeepAside(path, stored.bytes);
        if (keptAside.isEmpty()) return false;
        stored.object = QJsonObject();
    }
    change(stored.object);

    const QByteArray json = QJsonDocument(stored.object).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.commit())
        return true;
    // The damaged file is still in place, so its copy is not needed.
    if (!keptAside.isEmpty()) QFile::remove(keptAside);
    return false;
}

// Sets the given members of the stored object and keeps all others.
void StoreValues(std::initializer_list<std::pair<QLatin1String, QJsonValue>> values)
{
    StoreChange([&](QJsonObject& object) {
        for (const auto& [name, value] : values)
            object.insert(name, value);
    });
}

// The ports' RS485 modes as stored: an object of port names and "on" or
// "off". Anything else in it, or a member of another type, is passed over.
QMap<QString, QString> ReadRs485Ports(const QJsonValue& value)
{
    QMap<QString, QString> ports;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString mode = it.value().toString();
        if (mode == Rs485On || mode == Rs485Off) ports.insert(it.key(), mode);
    }
    return ports;
}

// The four values as members of the file's object.
class JsonValues : public StoredValues
{
  public:
    explicit JsonValues(const QJsonObject& stored) : object(stored) {}
    bool contains(StoredValue value) const override
    {
        return object.contains(StoredValueName(value));
    }
    bool readInteger(StoredValue value, int32_t* result) const override
    {
        return ReadInteger(object.value(StoredValueName(value)), result);
    }
    bool readText(StoredValue value, QString* result) const override
    {
        return ReadText(object.value(StoredValueName(value)), result);
    }

  private:
    const QJsonObject& object;
};

} // namespace

QString SettingsFilePath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty()) return QString();
    return config + QStringLiteral("/VELTA/ReaderConfig.json");
}

QString SettingsLockFilePath()
{
    const QString path = SettingsFilePath();
    return path.isEmpty() ? QString() : path + QStringLiteral(".lock");
}

void LoadSettings()
{
    ResetSettingsValues();

    // Nothing is created here; only a save creates the file.
    const StoredFile stored = ReadStoredFile(SettingsFilePath());
    if (stored.state != FileState::Object) return;
    // The values are read in this order, and a value of the wrong type ends the
    // reading: the values before it keep what was read, it and all after it keep
    // their defaults. The ports' RS485 modes are apart from them: neither
    // ends the reading of the other.
    ReadScanAndLanguage(JsonValues(stored.object));
    Rs485Ports = ReadRs485Ports(stored.object.value(Rs485PortsName));
}

void StoreScanSettings()
{
    ScanBaudRateStored = true;
    StoreValues({
        {ScanCommNoName, QJsonValue(qint64(ScanCommNo))},
        {ScanBaudRateNoName, QJsonValue(qint64(ScanBaudRateNo))},
        {ScanBaudRateName, QJsonValue(ScanBaudRate)},
    });
}

void StoreLanguage()
{
    StoreValues({{LanguageFlagName, QJsonValue(LanguageFlag)}});
}

bool StoreRs485Port(const QString& port, const QString& value)
{
    const bool keep = value == Rs485On || value == Rs485Off;
    if (keep)
        Rs485Ports.insert(port, value);
    else
        Rs485Ports.remove(port);
    return StoreChange([&](QJsonObject& object) {
        // The stored member as it is in the file now (another copy of the tool
        // may have changed it), with this one port changed.
        QJsonObject ports = object.value(Rs485PortsName).toObject();
        if (keep)
            ports.insert(port, value);
        else
            ports.remove(port);
        if (ports.isEmpty())
            object.remove(Rs485PortsName);
        else
            object.insert(Rs485PortsName, ports);
    });
}
