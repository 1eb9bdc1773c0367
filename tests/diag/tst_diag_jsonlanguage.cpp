// The ports list of both programs, run as programs, with the window's stored
// language set to simplified Chinese: JSON is English whoever prints it; the
// window's table is in its stored language, nxr300's in the locale's.
#include "ConfigExitCodes.h"
#include "ExitCodes.h"
#include "MessageTable.h"
#include "ProgramRun.h"
#include "PtyPeer.h"
#include "ScopedConfigHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

namespace
{

constexpr int FinishMs = 20000;

enum class Program { Config, Cli };

ProgramRun RunProgram(Program program, const QStringList& args, const QString& lang)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), lang);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(program == Program::Config ? NXR_CONFIG_PROGRAM : NXR300_PROGRAM),
            args);
    return FinishProgram(p, FinishMs);
}

// Any character of the CJK ranges: a text that is not English.
const QRegularExpression
    Cjk(QStringLiteral("[\\x{2e80}-\\x{9fff}\\x{f900}-\\x{faff}\\x{ff00}-\\x{ffef}]"));

} // namespace

class TestJsonLanguage : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void portsList_data();
    void portsList();
};

void TestJsonLanguage::initTestCase()
{
    FillMessageTable();
}

void TestJsonLanguage::portsList_data()
{
    QTest::addColumn<Program>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("languageNo"); // of the table's texts

    QTest::newRow("nxr300-config --ports --json")
        << Program::Config << QStringList{"--ports", "--json"} << "C.UTF-8" << true << 0;
    QTest::newRow("nxr300 ports --json, Chinese locale")
        << Program::Cli << QStringList{"ports", "--json"} << "zh_CN.UTF-8" << true << 0;
    QTest::newRow("nxr300-config --ports: the stored language")
        << Program::Config << QStringList{"--ports"} << "C.UTF-8" << false << 1;
    QTest::newRow("nxr300 ports: the locale's language, not the stored one")
        << Program::Cli << QStringList{"ports"} << "C.UTF-8" << false << 0;
}

void TestJsonLanguage::portsList()
{
    QFETCH(Program, program);
    QFETCH(QStringList, args);
    QFETCH(QString, lang);
    QFETCH(bool, json);
    QFETCH(int, languageNo);

    ScopedConfigHome config;
    QVERIFY(config.isValid());
    QVERIFY(QDir().mkpath(QFileInfo(config.settingsPath()).path()));
    QFile settings(config.settingsPath());
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"LanguageFlag": "ChineseGB"})");
    settings.close();
    const QString ports = config.makePortsDir();
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), ports + QStringLiteral("/COM1")));
    QVERIFY(QFile::link(ports + QStringLiteral("/gone"), ports + QStringLiteral("/COM2")));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), ports + QStringLiteral("/com4")));
    PtyPeer free;
    QVERIFY(QFile::link(free.slavePath(), ports + QStringLiteral("/COM3")));

    const ProgramRun r = RunProgram(program, args, lang);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, program == Program::Cli ? ExitDone : ConfigExitOk);

    if (!json) {
        const Language language = LanguageOf(languageNo);
        for (const MessageRowId row :
             {RowPortsState, RowPortNotSerial, RowPortDanglingLink, RowPortFree})
            QVERIFY2(r.out.contains(MessageRow(row, language)), qPrintable(r.out));
        QCOMPARE(r.out.contains(Cjk), language != Language::English);
        return;
    }
    QJsonParseError error{};
    const QJsonObject top = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY2(!r.out.contains(Cjk), qPrintable(r.out));
    const QJsonArray list = top.value(QStringLiteral("ports")).toArray();
    QCOMPARE(list.size(), 3);
    const auto text = [&list](int i, const char* key) {
        return list.at(i).toObject().value(QLatin1String(key)).toString();
    };
    QCOMPARE(text(0, "stateText"), QStringLiteral("not a serial device"));
    QCOMPARE(text(0, "advice"), QStringLiteral("Point %1/COM1 at a serial device").arg(ports));
    QCOMPARE(text(1, "stateText"), QStringLiteral("link to a missing device"));
    QCOMPARE(
        text(1, "advice"),
        QStringLiteral("Plug the adapter in, or point %1/COM2 at the right device").arg(ports));
    QCOMPARE(text(2, "stateText"), QStringLiteral("free"));
    QCOMPARE(text(2, "what"), QStringLiteral("pseudo-terminal"));
    const QJsonObject ignored = top.value(QStringLiteral("ignored")).toArray().at(0).toObject();
    QCOMPARE(
        ignored.value(QStringLiteral("text")).toString(),
        QStringLiteral("com4: not a COM name (COM1 to COM16, capital letters, no leading zero)"));
}

QTEST_GUILESS_MAIN(TestJsonLanguage)
#include "tst_diag_jsonlanguage.moc"
