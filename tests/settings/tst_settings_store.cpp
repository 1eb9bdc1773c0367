// The settings store against a real settings file in a temporary
// XDG_CONFIG_HOME: what a load makes of each stored file, what the saves write
// and what they keep, and that nothing is ever reported.
#include "ScopedConfigHome.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace
{

const QString DefaultBaudRate = QStringLiteral("19200,e,8,1");

// Saves each of two copies makes of its member while the other saves its own.
constexpr int SavesPerCopy = 200;
// How long a save waits for the lock that another copy holds.
constexpr int SaveLockWaitMs = 1000;
// A save that gives up has waited most of that: QLockFile counts its wait on a
// deadline it reads in whole (and on some systems coarse) milliseconds, so the
// wait measured here may fall short of the nominal one by a clock tick. Half
// the wait holds on any tick and still tells a wait from a save that gives up
// at once.
constexpr int SaveLockWaitFloorMs = SaveLockWaitMs / 2;
// How long the other copy holds the lock in the case where it lets go in time:
// well inside the wait, so that a busy machine does not turn it into a timeout.
constexpr int ShortHoldMs = 150;

// The helper that plays a second copy of the tool (settings_saver.cpp).
QString saverPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/settings-saver");
}

// A file holding all four values, any of which can be replaced by raw JSON.
QByteArray allFour(const QByteArray& commNo = "3", const QByteArray& baudRate = "\"38400,e,8,1\"",
                   const QByteArray& baudRateNo = "7",
                   const QByteArray& languageFlag = "\"ChineseGB\"")
{
    return "{\"ScanCommNo\": " + commNo + ", \"ScanBaudRate\": " + baudRate +
           ", \"ScanBaudRateNo\": " + baudRateNo + ", \"LanguageFlag\": " + languageFlag + "}";
}

QJsonObject parseObject(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad JSON in the test itself: %s", json.constData());
    return document.object();
}

// Places where a settings file cannot be read or written, even by root.
enum class Obstacle {
    ConfigFolderIsFile, // XDG_CONFIG_HOME names a regular file
    VeltaFolderIsFile,  // .../VELTA is a regular file
    SettingsFileIsFolder,
    SettingsFileIsDanglingLink,
};

} // namespace

Q_DECLARE_METATYPE(Obstacle)

class tst_SettingsStore : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void settingsFilePathFollowsEnvironment();

    void load_data();
    void load();
    void loadWithObstacle_data() { obstacles(); }
    void loadWithObstacle();

    void storeScanSettings_data();
    void storeScanSettings();
    void storeLanguage_data();
    void storeLanguage();
    void storedValuesLoadBack_data();
    void storedValuesLoadBack();
    void storeKeepsDamagedFileAside_data();
    void storeKeepsDamagedFileAside();
    void storeNeverReplacesDamagedFileWithoutCopy();
    void storeReplacesFileInOneStep();
    void storeWithObstacleChangesNothing_data() { obstacles(); }
    void storeWithObstacleChangesNothing();
    void storeThroughLinkWritesTarget_data();
    void storeThroughLinkWritesTarget();
    void twoCopiesSavingKeepEachOthersMembers();
    void rs485Ports_data();
    void rs485Ports();
    void storeRs485PortKeepsTheRest();
    void lockOfASavingCopyIsWaitedForAndALeftOneTakenOver();

  private:
    static void obstacles();
    void setMemory(int32_t commNo, const QString& baudRate, int32_t baudRateNo,
                   const QString& languageFlag, int32_t languageNo);
    void compareMemory(int32_t commNo, const QString& baudRate, int32_t baudRateNo,
                       const QString& languageFlag, int32_t languageNo);
    QString configPath() const { return m_dir->path() + QStringLiteral("/config"); }
    QString veltaPath() const { return configPath() + QStringLiteral("/VELTA"); }
    QString filePath() const { return veltaPath() + QStringLiteral("/ReaderConfig.json"); }
    void writeSettingsFile(const QByteArray& bytes);
    static QByteArray readBytes(const QString& path);
    QJsonObject readSettingsObject() const;
    QStringList veltaEntries() const;
    void placeObstacle(Obstacle obstacle);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScopedConfigHome> m_home;
};

void tst_SettingsStore::init()
{
    m_home.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_home = std::make_unique<ScopedConfigHome>(configPath());
    // Loads and saves report nothing, not even in the log.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // Values no load would give, so that a load that leaves one alone shows.
    setMemory(-77, QStringLiteral("stale"), -77, QStringLiteral("stale"), 2);
}

void tst_SettingsStore::cleanup()
{
    m_home.reset();
    m_dir.reset();
}

void tst_SettingsStore::setMemory(int32_t commNo, const QString& baudRate, int32_t baudRateNo,
                                  const QString& languageFlag, int32_t languageNo)
{
    ScanCommNo = commNo;
    ScanBaudRate = baudRate;
    ScanBaudRateNo = baudRateNo;
    LanguageFlag = languageFlag;
    LanguageNo = languageNo;
}

void tst_SettingsStore::compareMemory(int32_t commNo, const QString& baudRate, int32_t baudRateNo,
                                      const QString& languageFlag, int32_t languageNo)
{
    QCOMPARE(ScanCommNo, commNo);
    QCOMPARE(ScanBaudRate, baudRate);
    QCOMPARE(ScanBaudRateNo, baudRateNo);
    QCOMPARE(LanguageFlag, languageFlag);
    QCOMPARE(LanguageNo, languageNo);
}

void tst_SettingsStore::writeSettingsFile(const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(veltaPath()));
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray tst_SettingsStore::readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

QJsonObject tst_SettingsStore::readSettingsObject() const
{
    return parseObject(readBytes(filePath()));
}

QStringList tst_SettingsStore::veltaEntries() const
{
    return QDir(veltaPath())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

void tst_SettingsStore::settingsFilePathFollowsEnvironment()
{
    QCOMPARE(SettingsFilePath(), filePath());
    const QString other = m_dir->path() + QStringLiteral("/elsewhere");
    qputenv("XDG_CONFIG_HOME", other.toLocal8Bit());
    QCOMPARE(SettingsFilePath(), other + QStringLiteral("/VELTA/ReaderConfig.json"));
}

void tst_SettingsStore::load_data()
{
    QTest::addColumn<QByteArray>("stored"); // a null array: no file at all
    QTest::addColumn<int>("commNo");
    QTest::addColumn<QString>("baudRate");
    QTest::addColumn<int>("baudRateNo");
    QTest::addColumn<QString>("languageFlag");
    QTest::addColumn<int>("languageNo");

    const QString en = QStringLiteral("English");
    const QString gb = QStringLiteral("ChineseGB");
    const QString big5 = QStringLiteral("ChineseBIG5");
    const QString b38400 = QStringLiteral("38400,e,8,1");
    const QString dflt = DefaultBaudRate;

    QTest::newRow("no file") << QByteArray() << 0 << dflt << 5 << en << 0;
    QTest::newRow("empty object") << QByteArray("{}") << 0 << dflt << 5 << en << 0;
    QTest::newRow("all four") << allFour() << 3 << b38400 << 7 << gb << 1;
    QTest::newRow("English") << allFour("3", "\"38400,e,8,1\"", "7", "\"English\"") << 3 << b38400
                             << 7 << en << 0;
    QTest::newRow("only ChineseBIG5")
        << QByteArray(R"({"LanguageFlag": "ChineseBIG5"})") << 0 << dflt << 5 << big5 << 2;
    QTest::newRow("other members ignored")
        << QByteArray(R"({"Other": [1, {"a": 2}], "ScanCommNo": 4, "Zoom": "x"})") << 4 << dflt << 5
        << en << 0;
    QTest::newRow("colons and quotes inside strings")
        << QByteArray(R"({"Note": "a:b \" : c", "Key:\"x\"": ":", "ScanCommNo": 4})") << 4 << dflt
        << 5 << en << 0;
    QTest::newRow("escaped name is the same text")
        << allFour("3", "\"38400,e,8,1\"", "7", R"("Chinese\u0047B")") << 3 << b38400 << 7 << gb
        << 1;

    // Each value missing takes its default; the others are read as usual.
    QTest::newRow("ScanCommNo missing")
        << QByteArray(
               R"({"ScanBaudRate": "38400,e,8,1", "ScanBaudRateNo": 7, "LanguageFlag": "ChineseGB"})")
        << 0 << b38400 << 7 << gb << 1;
    QTest::newRow("ScanBaudRate missing")
        << QByteArray(R"({"ScanCommNo": 3, "ScanBaudRateNo": 7, "LanguageFlag": "ChineseGB"})") << 3
        << dflt << 7 << gb << 1;
    // The two then disagree, and are used as they are.
    QTest::newRow("ScanBaudRateNo missing")
        << QByteArray(
               R"({"ScanCommNo": 3, "ScanBaudRate": "9600,n,8,1", "LanguageFlag": "ChineseBIG5"})")
        << 3 << QStringLiteral("9600,n,8,1") << 5 << big5 << 2;
    QTest::newRow("LanguageFlag missing")
        << QByteArray(R"({"ScanCommNo": 3, "ScanBaudRate": "38400,e,8,1", "ScanBaudRateNo": 7})")
        << 3 << b38400 << 7 << en << 0;

    // A value of the wrong type ends the load: it and every value after it keep
    // their defaults, whatever the file holds for them.
    const QList<QByteArray> notInt32 = {
        "\"3\"", "3.5",  "1e12", "4294967299", "2147483648", "-2147483649", "9007199254740993",
        "null",  "true", "[3]",  "{\"n\": 3}",
    };
    for (const QByteArray& bad : notInt32) {
        QTest::addRow("ScanCommNo %s", bad.constData())
            << allFour(bad) << 0 << dflt << 5 << en << 0;
        QTest::addRow("ScanBaudRateNo %s", bad.constData())
            << allFour("3", "\"38400,e,8,1\"", bad) << 3 << b38400 << 5 << en << 0;
    }
    for (const QByteArray& bad : QList<QByteArray>{"38400", "null", "[\"38400,e,8,1\"]", "false"}) {
        QTest::addRow("ScanBaudRate %s", bad.constData())
            << allFour("3", bad) << 3 << dflt << 5 << en << 0;
        QTest::addRow("LanguageFlag %s", bad.constData())
            << allFour("3", "\"38400,e,8,1\"", "7", bad) << 3 << b38400 << 7 << en << 0;
    }
    // Integral numbers at the ends of the 32-bit range, or written with a
    // fraction of zero, are integers.
    QTest::newRow("ScanCommNo 2147483647")
        << allFour("2147483647") << 2147483647 << b38400 << 7 << gb << 1;
    QTest::newRow("ScanCommNo -2147483648")
        << allFour("-2147483648") << int(-2147483647 - 1) << b38400 << 7 << gb << 1;
    QTest::newRow("ScanCommNo 3.0") << allFour("3.0") << 3 << b38400 << 7 << gb << 1;

    // Only the exact names choose Chinese; the text stays as stored.
    const QList<QByteArray> notNames = {
        "chinesegb",        "CHINESEGB",   "ChineseGb",   "ChineseGB ",     " ChineseGB",
        "ChineseGB\\u0000", "chinesebig5", "ChineseBig5", "ChineseBIG5\\t", "",
    };
    for (const QByteArray& flag : notNames) {
        const QString text = parseObject("{\"v\": \"" + flag + "\"}").value("v").toString();
        QTest::addRow("LanguageFlag \"%s\"", flag.constData())
            << allFour("3", "\"38400,e,8,1\"", "7", '"' + flag + '"') << 3 << b38400 << 7 << text
            << 0;
    }

    // An index outside the twelve line settings is taken as the default; the
    // mode text keeps what was stored.
    for (const QByteArray& out : QList<QByteArray>{"12", "-1", "2147483647"}) {
        QTest::addRow("ScanBaudRateNo out of range %s", out.constData())
            << allFour("3", "\"38400,e,8,1\"", out) << 3 << b38400 << 5 << gb << 1;
    }
    QTest::newRow("ScanBaudRateNo 0")
        << allFour("3", "\"4800,n,8,1\"", "0") << 3 << QStringLiteral("4800,n,8,1") << 0 << gb << 1;
    QTest::newRow("ScanBaudRateNo 11") << allFour("3", "\"115200,e,8,1\"", "11") << 3
                                       << QStringLiteral("115200,e,8,1") << 11 << gb << 1;

    // A file that is not one trustworthy JSON object: all defaults.
    const QList<QPair<const char*, QByteArray>> damaged = {
        {"empty file", ""},
        {"cut short", allFour().left(40)},
        {"not JSON", "ScanCommNo=3"},
        {"array", "[{\"ScanCommNo\": 3}]"},
        {"string", "\"ChineseGB\""},
        {"null", "null"},
        {"trailing garbage", allFour() + " x"},
        {"invalid UTF-8", allFour("3", "\"38400,e,8,1\"", "7", "\"Chinese\xff\"")},
        {"repeated name", R"({"ScanCommNo": 3, "ScanCommNo": 4, "LanguageFlag": "ChineseGB"})"},
        {"repeated name inside another member",
         R"({"Other": {"a": 1, "a": 2}, "ScanCommNo": 3, "LanguageFlag": "ChineseGB"})"},
        {"number beyond double", allFour("1e400")},
    };
    for (const auto& [name, bytes] : damaged)
        QTest::addRow("damaged: %s", name) << bytes << 0 << dflt << 5 << en << 0;
}

void tst_SettingsStore::load()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, commNo);
    QFETCH(QString, baudRate);
    QFETCH(int, baudRateNo);
    QFETCH(QString, languageFlag);
    QFETCH(int, languageNo);

    if (!stored.isNull()) writeSettingsFile(stored);

    LoadSettings();
    compareMemory(commNo, baudRate, baudRateNo, languageFlag, languageNo);

    // A load writes nothing: no file where there was none, and the stored file
    // as it was, even where the values in memory differ from it.
    if (stored.isNull()) {
        QVERIFY(!QFileInfo::exists(configPath()));
    } else {
        QCOMPARE(veltaEntries(), QStringList{QStringLiteral("ReaderConfig.json")});
        QCOMPARE(readBytes(filePath()), stored);
    }
}

void tst_SettingsStore::obstacles()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::newRow("config folder is a file") << Obstacle::ConfigFolderIsFile;
    QTest::newRow("VELTA folder is a file") << Obstacle::VeltaFolderIsFile;
    QTest::newRow("settings file is a folder") << Obstacle::SettingsFileIsFolder;
    QTest::newRow("settings file is a dangling link") << Obstacle::SettingsFileIsDanglingLink;
}

void tst_SettingsStore::placeObstacle(Obstacle obstacle)
{
    const auto writeFile = [](const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(allFour()) > 0);
    };
    switch (obstacle) {
    case Obstacle::ConfigFolderIsFile:
        writeFile(configPath());
        break;
    case Obstacle::VeltaFolderIsFile:
        QVERIFY(QDir().mkpath(configPath()));
        writeFile(veltaPath());
        break;
    case Obstacle::SettingsFileIsFolder:
        QVERIFY(QDir().mkpath(filePath()));
        break;
    case Obstacle::SettingsFileIsDanglingLink:
        QVERIFY(QDir().mkpath(veltaPath()));
        QVERIFY(QFile::link(m_dir->path() + QStringLiteral("/gone/ReaderConfig.json"), filePath()));
        break;
    }
}

void tst_SettingsStore::loadWithObstacle()
{
    QFETCH(Obstacle, obstacle);
    placeObstacle(obstacle);
    LoadSettings();
    compareMemory(0, DefaultBaudRate, 5, QStringLiteral("English"), 0);
}

void tst_SettingsStore::storeScanSettings_data()
{
    QTest::addColumn<QByteArray>("before"); // a null array: no file at all
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("no file") << QByteArray() << QByteArray(R"({"ScanCommNo": 3, "ScanBaudRateNo": 7,
                                          "ScanBaudRate": "38400,e,8,1"})");
    QTest::newRow("replaces the scan values, keeps the language")
        << allFour("1", "\"4800,n,8,1\"", "0", "\"ChineseGB\"") << allFour();
    QTest::newRow("keeps other and wrongly typed members")
        << QByteArray(R"({"LanguageFlag": 5, "Other": {"a": [1, 2.5, "x", null]},
                          "Big": 9007199254740993, "ScanCommNo": "x"})")
        << QByteArray(R"({"LanguageFlag": 5, "Other": {"a": [1, 2.5, "x", null]},
                          "Big": 9007199254740993, "ScanCommNo": 3, "ScanBaudRateNo": 7,
                          "ScanBaudRate": "38400,e,8,1"})");
}

void tst_SettingsStore::storeScanSettings()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    if (!before.isNull()) writeSettingsFile(before);
    setMemory(3, QStringLiteral("38400,e,8,1"), 7, QStringLiteral("ChineseBIG5"), 2);

    StoreScanSettings();

    QCOMPARE(readSettingsObject(), parseObject(after));
    QCOMPARE(veltaEntries(), QStringList{QStringLiteral("ReaderConfig.json")});
    compareMemory(3, QStringLiteral("38400,e,8,1"), 7, QStringLiteral("ChineseBIG5"), 2);
}

void tst_SettingsStore::storeLanguage_data()
{
    QTest::addColumn<QByteArray>("before"); // a null array: no file at all
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("no file") << QByteArray() << QByteArray(R"({"LanguageFlag": "ChineseBIG5"})");
    QTest::newRow("keeps the scan values")
        << allFour() << allFour("3", "\"38400,e,8,1\"", "7", "\"ChineseBIG5\"");
    QTest::newRow("keeps other and out-of-range members as stored")
        << QByteArray(R"({"ScanCommNo": "x", "ScanBaudRateNo": 12, "Other": [true],
                          "LanguageFlag": "chinesegb"})")
        << QByteArray(R"({"ScanCommNo": "x", "ScanBaudRateNo": 12, "Other": [true],
                          "LanguageFlag": "ChineseBIG5"})");
}

void tst_SettingsStore::storeLanguage()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    if (!before.isNull()) writeSettingsFile(before);
    // Scan values in memory that differ from the file; none of them is written.
    setMemory(9, QStringLiteral("4800,n,8,1"), 0, QStringLiteral("ChineseBIG5"), 2);

    StoreLanguage();

    QCOMPARE(readSettingsObject(), parseObject(after));
    QCOMPARE(veltaEntries(), QStringList{QStringLiteral("ReaderConfig.json")});
}

void tst_SettingsStore::storedValuesLoadBack_data()
{
    QTest::addColumn<int>("commNo");
    QTest::addColumn<QString>("baudRate");
    QTest::addColumn<int>("baudRateNo");
    QTest::addColumn<QString>("languageFlag");
    QTest::addColumn<int>("languageNo");

    QTest::newRow("COM3 38400 even, traditional Chinese")
        << 3 << QStringLiteral("38400,e,8,1") << 7 << QStringLiteral("ChineseBIG5") << 2;
    QTest::newRow("range ends, odd language text")
        << 2147483647 << QString() << 11 << QStringLiteral("ChineseGB ") << 0;
    QTest::newRow("lowest integer, non-ASCII text")
        << int(-2147483647 - 1) << QStringLiteral("9600,n,8,1") << 0
        << QStringLiteral("中文 \"x\"\\") << 0;
}

void tst_SettingsStore::storedValuesLoadBack()
{
    QFETCH(int, commNo);
    QFETCH(QString, baudRate);
    QFETCH(int, baudRateNo);
    QFETCH(QString, languageFlag);
    QFETCH(int, languageNo);

    setMemory(commNo, baudRate, baudRateNo, languageFlag, languageNo);
    StoreLanguage();
    StoreScanSettings();

    setMemory(-1, QStringLiteral("x"), -1, QStringLiteral("x"), 1);
    LoadSettings();
    compareMemory(commNo, baudRate, baudRateNo, languageFlag, languageNo);
}

void tst_SettingsStore::storeKeepsDamagedFileAside_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("cut short") << allFour().left(40);
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"LanguageFlag\": \"\xff\xfe\"}");
    QTest::newRow("repeated name") << QByteArray(R"({"ScanCommNo": 3, "ScanCommNo": 4})");
}

void tst_SettingsStore::storeKeepsDamagedFileAside()
{
    QFETCH(QByteArray, damaged);
    const QString bad = filePath() + QStringLiteral(".bad");
    const QString bad1 = filePath() + QStringLiteral(".bad.1");

    writeSettingsFile(damaged);
    setMemory(3, QStringLiteral("38400,e,8,1"), 7, QStringLiteral("ChineseGB"), 1);

    StoreLanguage();
    QCOMPARE(readSettingsObject(), parseObject(R"({"LanguageFlag": "ChineseGB"})"));
    QCOMPARE(readBytes(bad), damaged);

    // The replaced file is sound: the next save keeps what it holds and keeps
    // nothing aside.
    StoreScanSettings();
    QCOMPARE(readSettingsObject(), parseObject(allFour()));
    QCOMPARE(veltaEntries(), (QStringList{QStringLiteral("ReaderConfig.json"),
                                          QStringLiteral("ReaderConfig.json.bad")}));

    // A second damaged file does not overwrite the first one kept aside.
    const QByteArray again = "{ again";
    writeSettingsFile(again);
    StoreScanSettings();
    QCOMPARE(readBytes(bad), damaged);
    QCOMPARE(readBytes(bad1), again);
    QCOMPARE(readSettingsObject(), parseObject(R"({"ScanCommNo": 3, "ScanBaudRateNo": 7,
                                                  "ScanBaudRate": "38400,e,8,1"})"));
}

void tst_SettingsStore::storeNeverReplacesDamagedFileWithoutCopy()
{
    // Every name for a copy is taken by earlier ones: the damaged file stays as
    // it is rather than being replaced without a copy.
    const QByteArray damaged = "{ damaged";
    writeSettingsFile(damaged);
    const QString bad = filePath() + QStringLiteral(".bad");
    for (int n = 0; n < 100; ++n) {
        QFile file(n == 0 ? bad : bad + QLatin1Char('.') + QString::number(n));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("older") == 5);
    }
    const QStringList entries = veltaEntries();

    setMemory(3, QStringLiteral("38400,e,8,1"), 7, QStringLiteral("ChineseGB"), 1);
    StoreLanguage();
    StoreScanSettings();

    QCOMPARE(readBytes(filePath()), damaged);
    QCOMPARE(veltaEntries(), entries);
    QCOMPARE(readBytes(bad), QByteArray("older"));
    QCOMPARE(readBytes(bad + QStringLiteral(".99")), QByteArray("older"));
}

void tst_SettingsStore::storeReplacesFileInOneStep()
{
    // A reader that opened the file before a save still sees the whole old file:
    // the new one is written beside it and renamed over it, never written into
    // it, so there is no moment at which the file is empty or half written.
    const QByteArray before = allFour();
    writeSettingsFile(before);
    QFile earlier(filePath());
    QVERIFY(earlier.open(QIODevice::ReadOnly));

    setMemory(1, QStringLiteral("4800,n,8,1"), 0, QStringLiteral("English"), 0);
    StoreScanSettings();

    QCOMPARE(earlier.readAll(), before);
    QCOMPARE(readSettingsObject(),
             parseObject(allFour("1", "\"4800,n,8,1\"", "0", "\"ChineseGB\"")));
    QCOMPARE(veltaEntries(), QStringList{QStringLiteral("ReaderConfig.json")});
}

void tst_SettingsStore::storeWithObstacleChangesNothing()
{
    QFETCH(Obstacle, obstacle);
    placeObstacle(obstacle);

    const auto snapshot = [this]() {
        QStringList state;
        for (const QString& path : {configPath(), veltaPath(), filePath()}) {
            const QFileInfo info(path);
            state << path + QStringLiteral(": ") +
                         (info.isSymLink() ? QStringLiteral("link to ") + info.symLinkTarget()
                          : info.isDir()   ? QStringLiteral("folder of ") +
                                               QDir(path)
                                                   .entryList(QDir::AllEntries | QDir::Hidden |
                                                              QDir::NoDotAndDotDot)
                                                   .join(QLatin1Char(','))
                          : info.exists() ? QString::fromLatin1(readBytes(path).toHex())
                                          : QStringLiteral("nothing"));
        }
        return state;
    };
    const QStringList before = snapshot();

    setMemory(3, QStringLiteral("38400,e,8,1"), 7, QStringLiteral("ChineseBIG5"), 2);
    StoreScanSettings();
    StoreLanguage();

    QCOMPARE(snapshot(), before);
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/gone")));
    compareMemory(3, QStringLiteral("38400,e,8,1"), 7, QStringLiteral("ChineseBIG5"), 2);
}

void tst_SettingsStore::storeThroughLinkWritesTarget_data()
{
    QTest::addColumn<QByteArray>("target"); // a null array: the link dangles
    QTest::newRow("target present") << QByteArray(R"({"LanguageFlag": "ChineseGB", "X": 1})");
    QTest::newRow("target missing") << QByteArray();
}

void tst_SettingsStore::storeThroughLinkWritesTarget()
{
    // Settings kept elsewhere (a folder of dotfiles) and linked into place: the
    // save updates the file the link points to and leaves the link alone.
    QFETCH(QByteArray, target);
    const QString elsewhere = m_dir->path() + QStringLiteral("/dotfiles");
    const QString targetPath = elsewhere + QStringLiteral("/ReaderConfig.json");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(veltaPath()));
    QVERIFY(QFile::link(targetPath, filePath()));
    if (!target.isNull()) {
        QFile file(targetPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(target), target.size());
    }

    setMemory(3, QStringLiteral("38400,e,8,1"), 7, QStringLiteral("ChineseBIG5"), 2);
    StoreScanSettings();

    QVERIFY(QFileInfo(filePath()).isSymLink());
    QJsonObject expected = parseObject(R"({"ScanCommNo": 3, "ScanBaudRateNo": 7,
                                           "ScanBaudRate": "38400,e,8,1"})");
    if (!target.isNull()) {
        expected.insert(QStringLiteral("LanguageFlag"), QStringLiteral("ChineseGB"));
        expected.insert(QStringLiteral("X"), 1);
    }
    QCOMPARE(parseObject(readBytes(targetPath)), expected);
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("ReaderConfig.json")});

    setMemory(0, QString(), 0, QString(), 0);
    LoadSettings();
    compareMemory(3, QStringLiteral("38400,e,8,1"), 7,
                  target.isNull() ? QStringLiteral("English") : QStringLiteral("ChineseGB"),
                  target.isNull() ? 0 : 1);
}

void tst_SettingsStore::twoCopiesSavingKeepEachOthersMembers()
{
    // Two copies of the tool save different members at the same time, many
    // times over. Each copy watches its own member: once it has seen a value
    // stored, the other copy's saves must never put an older one back. And
    // both last values are in the file at the end.
    QProcess language;
    QProcess scan;
    language.start(saverPath(), {QStringLiteral("language"), QString::number(SavesPerCopy)});
    scan.start(saverPath(), {QStringLiteral("scan"), QString::number(SavesPerCopy)});
    for (QProcess* copy : {&language, &scan}) {
        QVERIFY2(copy->waitForFinished(120000), qPrintable(copy->errorString()));
        QVERIFY2(copy->exitStatus() == QProcess::NormalExit && copy->exitCode() == 0,
                 copy->readAllStandardError().constData());
        qDebug("%s", copy->readAllStandardOutput().trimmed().constData());
    }

    const QJsonObject stored = readSettingsObject();
    QCOMPARE(stored.value(QStringLiteral("LanguageFlag")).toString(),
             QStringLiteral("L%1").arg(SavesPerCopy));
    QCOMPARE(stored.value(QStringLiteral("ScanCommNo")).toInt(), SavesPerCopy);
    QCOMPARE(stored.value(QStringLiteral("ScanBaudRate")).toString(),
             QStringLiteral("S%1").arg(SavesPerCopy));
    QCOMPARE(stored.size(), 4);
    // No lock and no half-written file left behind.
    QCOMPARE(veltaEntries(), QStringList{QStringLiteral("ReaderConfig.json")});
}

void tst_SettingsStore::lockOfASavingCopyIsWaitedForAndALeftOneTakenOver()
{
    const QByteArray before = allFour();
    writeSettingsFile(before);
    QProcess holder;
    holder.start(saverPath(), {QStringLiteral("hold")});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    // Another copy is in the middle of a save that does not end: this save
    // waits for it, then gives up and leaves the file as it was.
    setMemory(3, QStringLiteral("38400,e,8,1"), 7, QStringLiteral("ChineseBIG5"), 2);
    QElapsedTimer timer;
    timer.start();
    StoreLanguage();
    QVERIFY2(timer.elapsed() >= SaveLockWaitFloorMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(readBytes(filePath()), before);

    // The copy dies holding the lock; its lock file stays, and is taken over.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(QFileInfo::exists(SettingsLockFilePath()));
    StoreLanguage();
    QCOMPARE(readSettingsObject(),
             parseObject(allFour("3", "\"38400,e,8,1\"", "7", "\"ChineseBIG5\"")));
    QCOMPARE(veltaEntries(), QStringList{QStringLiteral("ReaderConfig.json")});

    // A copy that lets go of the lock while this save waits: the save waits
    // it out and then writes.
    QProcess shortHolder;
    shortHolder.start(saverPath(), {QStringLiteral("hold"), QString::number(ShortHoldMs)});
    QVERIFY(shortHolder.waitForReadyRead(10000));
    QCOMPARE(shortHolder.readLine().trimmed(), QByteArray("held"));
    setMemory(3, QStringLiteral("38400,e,8,1"), 7, QStringLiteral("English"), 0);
    StoreLanguage();
    QVERIFY(shortHolder.waitForFinished(10000));
    QCOMPARE(shortHolder.exitCode(), 0);
    QCOMPARE(readSettingsObject(),
             parseObject(allFour("3", "\"38400,e,8,1\"", "7", "\"English\"")));
    QCOMPARE(veltaEntries(), QStringList{QStringLiteral("ReaderConfig.json")});
}

void tst_SettingsStore::rs485Ports_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("ports"); // "name=mode", in order
    QTest::addColumn<int>("commNo");
    QTest::addColumn<int>("languageNo");

    const QByteArray four = R"("ScanCommNo": 3, "ScanBaudRate": "38400,e,8,1", )"
                            R"("ScanBaudRateNo": 7, "LanguageFlag": "ChineseGB")";
    QTest::newRow("a file of an older version") << "{" + four + "}" << QStringList() << 3 << 1;
    QTest::newRow("two ports") << "{" + four +
                                      R"(, "Rs485Ports": {"COM3": "on", "/dev/ttyAMA0": "off"}})"
                               << QStringList{"/dev/ttyAMA0=off", "COM3=on"} << 3 << 1;
    // A value other than on or off names no mode: that port is left as found.
    QTest::newRow("odd values passed over")
        << "{" + four + R"(, "Rs485Ports": {"COM1": "ON", "COM2": 1, "COM3": "on"}})"
        << QStringList{"COM3=on"} << 3 << 1;
    QTest::newRow("not an object")
        << "{" + four + R"(, "Rs485Ports": "on"})" << QStringList() << 3 << 1;
    // A wrong type among the tool's four ends their reading, not this one's.
    QTest::newRow("bad ScanCommNo")
        << QByteArray(R"({"ScanCommNo": "x", "Rs485Ports": {"COM3": "on"}})")
        << QStringList{"COM3=on"} << 0 << 0;
}

void tst_SettingsStore::rs485Ports()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, ports);
    QFETCH(int, commNo);
    QFETCH(int, languageNo);
    Rs485Ports = {{QStringLiteral("stale"), QStringLiteral("on")}};
    writeSettingsFile(stored);
    LoadSettings();
    QStringList got;
    for (auto it = Rs485Ports.cbegin(); it != Rs485Ports.cend(); ++it)
        got << it.key() + QLatin1Char('=') + it.value();
    QCOMPARE(got, ports);
    QCOMPARE(ScanCommNo, commNo);
    QCOMPARE(LanguageNo, languageNo);
}

void tst_SettingsStore::storeRs485PortKeepsTheRest()
{
    const QByteArray before = R"({"ScanCommNo": 3, "ScanBaudRate": "38400,e,8,1", )"
                              R"("ScanBaudRateNo": 7, "LanguageFlag": "ChineseGB", "Other": [1]})";
    writeSettingsFile(before);
    LoadSettings();
    QVERIFY(StoreRs485Port(QStringLiteral("COM3"), QStringLiteral("on")));
    QVERIFY(StoreRs485Port(QStringLiteral("/dev/ttyS1"), QStringLiteral("off")));
    QJsonObject expected = parseObject(before);
    expected.insert(QStringLiteral("Rs485Ports"),
                    QJsonObject{{QStringLiteral("COM3"), QStringLiteral("on")},
                                {QStringLiteral("/dev/ttyS1"), QStringLiteral("off")}});
    QCOMPARE(readSettingsObject(), expected);

    // "leave" forgets the port; the last one gone, the member goes too.
    QVERIFY(StoreRs485Port(QStringLiteral("COM3"), QStringLiteral("leave")));
    QVERIFY(StoreRs485Port(QStringLiteral("/dev/ttyS1"), QStringLiteral("leave")));
    QCOMPARE(readSettingsObject(), parseObject(before));
    QVERIFY(Rs485Ports.isEmpty());
    LoadSettings();
    compareMemory(3, QStringLiteral("38400,e,8,1"), 7, QStringLiteral("ChineseGB"), 1);
}

QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settings_store.moc"
