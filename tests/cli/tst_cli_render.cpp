// nxr300's results rendered in-process: a typed value in, its words in each
// language and its JSON (English) out, with no program and no port.
#include "CliLinkFault.h"

#include <QJsonDocument>
#include <QTest>

Q_DECLARE_METATYPE(reader::LinkFault)

namespace
{

reader::LinkFault Fault(reader::LinkFault::Kind kind, const QString& line = QString(),
                        const reader::ReaderPort& port = reader::ReaderPort())
{
    reader::LinkFault fault;
    fault.kind = kind;
    fault.lineSetting = line;
    fault.port = port;
    return fault;
}

QString Compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

class TestCliRender : public QObject
{
    Q_OBJECT

  private slots:
    void linkFault_data();
    void linkFault();
};

void TestCliRender::linkFault_data()
{
    using Kind = reader::LinkFault::Kind;
    QTest::addColumn<reader::LinkFault>("fault");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("text"); // for COM3 asked at 19200,e,8,1
    QTest::addColumn<QString>("json");
    const int en = int(Language::English);
    const int gb = int(Language::SimplifiedChinese);
    const int big5 = int(Language::TraditionalChinese);
    const QString vanishedJson = QStringLiteral(R"({"linkFailure":"port-vanished"})");

    QTest::newRow("none") << reader::LinkFault() << en << QString() << "{}";
    QTest::newRow("vanished, English") << Fault(Kind::PortVanished) << en
                                       << "COM3: the port vanished during the exchange."
                                       << vanishedJson;
    QTest::newRow("vanished, simplified")
        << Fault(Kind::PortVanished) << gb << "COM3: 通讯期间串口已消失." << vanishedJson;
    QTest::newRow("vanished, traditional")
        << Fault(Kind::PortVanished) << big5 << "COM3: 通訊期間串口已消失." << vanishedJson;
    // The scan's fault names the port of the search it happened on.
    QTest::newRow("vanished on a port of the search")
        << Fault(Kind::PortVanished, QString(), reader::ReaderPort::path("/dev/ttyUSB1")) << en
        << "/dev/ttyUSB1: the port vanished during the exchange." << vanishedJson;
    // What the driver was handed, read back, wins over what was asked.
    QTest::newRow("refused, English")
        << Fault(Kind::LineRefused, "115200,e,8,1") << en
        << "COM3: the driver refused 115200,e,8,1, so the port stayed at its earlier line setting."
        << R"({"linkFailure":"line-refused","refusedLine":"115200,e,8,1"})";
    QTest::newRow("refused, simplified")
        << Fault(Kind::LineRefused, "115200,e,8,1") << gb
        << "COM3: 驱动程序拒绝了 115200,e,8,1, 串口仍为原先的通讯设定."
        << R"({"linkFailure":"line-refused","refusedLine":"115200,e,8,1"})";
    QTest::newRow("refused, traditional, nothing read back")
        << Fault(Kind::LineRefused) << big5
        << "COM3: 驅動程式拒絕了 19200,e,8,1, 串口仍為原先的通訊設定."
        << R"({"linkFailure":"line-refused","refusedLine":"19200,e,8,1"})";
}

void TestCliRender::linkFault()
{
    QFETCH(reader::LinkFault, fault);
    QFETCH(int, language);
    QFETCH(QString, text);
    QFETCH(QString, json);
    const reader::ReaderPort port = reader::ReaderPort::com(3);
    const QString asked = QStringLiteral("19200,e,8,1");
    QCOMPARE(LinkFaultText(fault, port, asked, Language(language)), text);
    QJsonObject o;
    AddLinkFaultJson(o, fault, asked);
    QCOMPARE(Compact(o), json);
}

QTEST_GUILESS_MAIN(TestCliRender)
#include "tst_cli_render.moc"
