// libFuzzer target: arbitrary bytes as ReaderConfig.json, a file users can
// edit by hand.
//
// Each input is written as the settings file beside an older kept copy of a
// damaged file (ReaderConfig.json.bad), then loaded and saved over. The load
// gives values the tool can use or the defaults; the save keeps every member
// of a trusted file, puts a damaged one aside under a new name, and never
// touches a copy kept before. Each invariant that breaks aborts.
#include "CommandSet.h"
#include "Settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

const QByteArray OlderCopy = QByteArrayLiteral("an older damaged file, kept aside");
const QString SavedLanguage = QStringLiteral("ChineseBIG5");

QTemporaryDir* Config = nullptr;

void Require(bool ok)
{
    if (!ok) abort();
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Require(file.write(bytes) == bytes.size());
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The members read before the language are an integer, a text and an integer;
// an integer is a whole number in the 32-bit signed range.
bool ReadsUpToLanguage(const QJsonObject& values)
{
    auto integer = [&](const char* name) {
        const QJsonValue v = values.value(QLatin1String(name));
        if (v.isUndefined()) return true;
        const double d = v.toDouble(0.5);
        return v.isDouble() && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0;
    };
    const QJsonValue text = values.value(QLatin1String("ScanBaudRate"));
    return integer("ScanCommNo") && (text.isUndefined() || text.isString()) &&
           integer("ScanBaudRateNo");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // On a memory file system where there is one: every run writes files.
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm/nxr-fuzz-settings-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/nxr-fuzz-settings-XXXXXX");
    Config = new QTemporaryDir(base);
    Require(Config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config->path()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = SettingsFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    const QString kept = path + QStringLiteral(".bad");

    // A fresh folder: the file, and the copy of an earlier damaged one.
    QDir(folder).removeRecursively();
    Require(QDir().mkpath(folder));
    WriteAll(path, input);
    WriteAll(kept, OlderCopy);

    // The load: defaults or values the tool can use, the file untouched.
    LoadSettings();
    Require(ScanBaudRateNo >= 0 && ScanBaudRateNo < BaudRateCount);
    Require(LanguageNo >= 0 && LanguageNo <= 2);
    Require(LanguageNo == (LanguageFlag == QLatin1String("ChineseGB")     ? 1
                           : LanguageFlag == QLatin1String("ChineseBIG5") ? 2
                                                                          : 0));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(input, &error);
    const bool object = error.error == QJsonParseError::NoError && document.isObject();
    if (!object) {
        Require(ScanCommNo == 0 && ScanBaudRateNo == DefaultLineSetting);
        Require(ScanBaudRate == QLatin1String(BaudRateList[DefaultLineSetting]));
        Require(LanguageFlag == QLatin1String("English"));
    }
    Require(ReadAll(path) == input);
    Require(Entries(folder) == QStringList({QStringLiteral("ReaderConfig.json"),
                                            QStringLiteral("ReaderConfig.json.bad")}));

    // The save.
    LanguageFlag = SavedLanguage;
    StoreLanguage();
    Require(ReadAll(kept) == OlderCopy);
    QStringList added = Entries(folder);
    added.removeOne(QStringLiteral("ReaderConfig.json"));
    added.removeOne(QStringLiteral("ReaderConfig.json.bad"));
    const QJsonDocument saved = QJsonDocument::fromJson(ReadAll(path), &error);
    Require(error.error == QJsonParseError::NoError && saved.isObject());
    const QJsonObject after = saved.object();
    Require(after.value(QStringLiteral("LanguageFlag")).toString() == SavedLanguage);
    if (added.isEmpty()) {
        // A trusted file: every other member is kept as it was.
        Require(object);
        QJsonObject expected = document.object();
        expected.insert(QStringLiteral("LanguageFlag"), SavedLanguage);
        Require(after == expected);
    } else {
        // A damaged one: aside, whole, under the next free name; the new file
        // holds the saved member alone.
        Require(added == QStringList{QStringLiteral("ReaderConfig.json.bad.1")});
        Require(ReadAll(path + QStringLiteral(".bad.1")) == input);
        Require(after.size() == 1);
    }

    // What was saved loads back, unless a value read before it has the wrong
    // type: the reading stops there.
    LoadSettings();
    if (ReadsUpToLanguage(after))
        Require(LanguageFlag == SavedLanguage && LanguageNo == 2);
    else
        Require(LanguageFlag == QLatin1String("English") && LanguageNo == 0);
    return 0;
}
