// nxr300's results rendered in-process: a typed value in, its words in each
// language and its JSON (English) out, with no program and no port.
#include "CliLinkFault.h"
#include "CliCardResult.h"
#include "CliResults.h"
#include "CliScanResult.h"
#include "CommandSet.h"
#include "MessageTable.h"
#include "PortTrouble.h"
#include "ProvisionText.h"
#include "ProvisionWords.h"

#include <QJsonDocument>
#include <QTest>

// Table-driven checks that compare the words and the JSON built from hand-filled result values
// with fixed expectations. Each *_data() slot lists rows of input, language and expected output;
// the slot of the same name fetches one row at a time, calls the rendering functions and compares.
// Small helpers build a result in a typical state, and a row then changes only the fields its case
// turns on. The four types declared here as metatypes are used as column types, which Qt Test can
// store and QFETCH only if the metatype system knows them. The rows share no mutable state of
// their own, but the message table has to be filled before the first one renders.
Q_DECLARE_METATYPE(reader::LinkFault)
Q_DECLARE_METATYPE(SettingCommandResult)
Q_DECLARE_METATYPE(ScanCommandResult)
Q_DECLARE_METATYPE(CardRunEndResult)

namespace
{

// Builds a fault from its kind alone unless a row needs more. An empty line means that nothing was
// read back, and a default port leaves the naming of the port to the caller of LinkFaultText().
reader::LinkFault Fault(reader::LinkFault::Kind kind, const QString& line = QString(),
                        const reader::ReaderPort& port = reader::ReaderPort())
{
    reader::LinkFault fault;
    fault.kind = kind;
    fault.lineSetting = line;
    fault.port = port;
    return fault;
}

// The result is compared as text, so its form matters: QJsonObject keeps its keys sorted and
// Compact writes no spaces. An expected string must list its keys alphabetically, as in
// {"linkFailure":...,"refusedLine":...}, whatever order they were inserted in.
QString Compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Kept as int because the language column is an int, which needs no metatype of its own; the test
// slots cast it back with Language(language).
constexpr int En = int(Language::English);
constexpr int Gb = int(Language::SimplifiedChinese);
constexpr int Big5 = int(Language::TraditionalChinese);

// The columns of a results table: a result, the language, its lines as
// Shown() gives them, its JSON.
template <typename Result>
void RenderColumns()
{
    // The order here is a contract with the rows: every row must stream its values in this order
    // and with these types, since Qt Test checks each value against the column it lands in. A
    // string literal is stored as a QString, so it fits the json column.
    QTest::addColumn<Result>("result");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("json");
}

// The lines as "out: ", "err: " and "hint: " texts, for a table.
QStringList Shown(const CliLines& lines)
{
    QStringList shown;
    for (const CliLine& l : lines) {
        // The prefix makes the kind part of the comparison, so a text that moves from failure to
        // hint fails a row even when its words are unchanged. Any kind other than Result or
        // Failure is shown as a hint.
        const char* where = l.kind == CliLine::Kind::Result    ? "out: "
                            : l.kind == CliLine::Kind::Failure ? "err: "
                                                               : "hint: ";
        shown << QLatin1String(where) + l.text;
    }
    return shown;
}

// A setting command on /dev/ttyUSB0 at 19200,e,8,1.
SettingCommandResult Setting(const QString& command, std::optional<reader::SettingValue> value,
                             reader::SettingOutcome outcome)
{
    // Fields not set here keep their defaults, among them kept, nothingAnswered and the link
    // fault; rows change those on their own copy.
    SettingCommandResult r;
    r.command = command;
    r.value = value;
    r.port = reader::ReaderPort::path(QStringLiteral("/dev/ttyUSB0"));
    r.line = reader::LineSetting::ofIndex(DefaultLineSetting);
    r.setting.outcome = outcome;
    // The stored setting equals the one in use, so the set-line row on a path can expect the hint
    // that the settings file still names 19200,e,8,1.
    r.storedLineSetting = r.line.text();
    // Only a line-setting value changes how the reader is reached afterwards. For example
    // lineSetting(2) gives newLineIndex 2, which the JSON shows as 9600,n,8,1, while id(7) leaves
    // newLineIndex unset.
    if (value && value->setting == reader::ReaderSetting::LineSetting)
        r.newLineIndex = value->lineIndex;
    // A missing value stands for the factory command, which carries none and moves the reader to
    // the factory line setting. The index is set whatever the outcome, so the renderer has to look
    // at the outcome before reporting it.
    if (!value) r.newLineIndex = reader::FactoryLineSetting;
    return r;
}

} // namespace

// Qt Test finds the tests through the private slots and pairs them by name: linkFault_data() runs
// before linkFault(), which is then called once for each row. Renaming one of a pair without the
// other leaves the test without its data.
class TestCliRender : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs this once ahead of the other slots, data functions included, so the table is
    // ready for every rendered row.
    void initTestCase() { FillMessageTable(); }
    void linkFault_data();
    void linkFault();
    void portTrouble_data();
    void portTrouble();
    void workerEnd_data();
    void workerEnd();
    void settingCommand_data();
    void settingCommand();
    void scanCommand_data();
    void scanCommand();
    void cardRunEnd_data();
    void cardRunEnd();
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

    // A default fault means nothing went wrong: it has no sentence, and it adds no key to the JSON
    // object.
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
    // With no setting in the fault, both the sentence and refusedLine fall back to the setting
    // asked for, 19200,e,8,1. The two refused rows above carry 115200,e,8,1 and must show that
    // instead.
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
    // This port is only the fallback: rows whose fault has no port read COM3, and the row that
    // carries /dev/ttyUSB1 must name that one.
    const reader::ReaderPort port = reader::ReaderPort::com(3);
    const QString asked = QStringLiteral("19200,e,8,1");
    QCOMPARE(LinkFaultText(fault, port, asked, Language(language)), text);
    // AddLinkFaultJson() adds to an object it is given rather than returning one, so starting from
    // an empty object shows exactly which keys it contributes.
    QJsonObject o;
    AddLinkFaultJson(o, fault, asked);
    QCOMPARE(Compact(o), json);
}

// A port's trouble as a value: the words come in the language asked for,
// the same value giving each; the advice kind decides the advice.
void TestCliRender::portTrouble_data()
{
    QTest::addColumn<int>("error");  // PortError
    QTest::addColumn<int>("advice"); // PortTrouble::Advice
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sentence"); // PortTroubleSentence
    const int en = int(Language::English);
    const int gb = int(Language::SimplifiedChinese);
    const int big5 = int(Language::TraditionalChinese);
    const int notSerial = int(PortError::NotSerial);
    const int noLink = int(PortError::NoLink);
    using A = PortTrouble::Advice;
    // The reason is a fixed key that stays the same in each language, here not-serial in both the
    // English and the simplified row; only the sentence is translated.
    QTest::newRow("not serial, English")
        << notSerial << int(A::NotSerialGiven) << en << "not-serial"
        << "not a serial device. Give --port a serial device, such as /dev/ttyUSB0, or a COM "
           "number: /tmp/plain is not one.";
    QTest::newRow("not serial, simplified")
        << notSerial << int(A::NotSerialGiven) << gb << "not-serial"
        << "不是串口设备. 请为 --port 指定串口设备, 例如 /dev/ttyUSB0, 或 COM 编号: /tmp/plain "
           "不是串口设备.";
    QTest::newRow("no link, numbers that exist, traditional")
        << noLink << int(A::ComNumbersThatExist) << big5 << "no-link"
        << "沒有連結. 現有的 COM 編號: COM1, COM4 (\"nxr300 ports\" 可查看詳情).";
    // This row has the same error as the one above and differs in advice, so the sentence must
    // leave out COM1 and COM4 even though the test supplies them.
    QTest::newRow("no link, beyond the map, English")
        << noLink << int(A::BeyondComMap) << en << "no-link"
        << "no link. The ports folder holds COM1 to COM16; a device beyond them is reached by its "
           "path: --port PATH, such as --port /dev/ttyUSB20.";
}

void TestCliRender::portTrouble()
{
    QFETCH(int, error);
    QFETCH(int, advice);
    QFETCH(int, language);
    QFETCH(QString, reason);
    QFETCH(QString, sentence);
    PortTrouble trouble;
    trouble.diagnosis.open.error = PortError(error);
    // The port state has to agree with the error: a missing link has no device behind it, while
    // the other error used here, NotSerial, means that a device was found but is of the wrong
    // sort.
    trouble.diagnosis.port.state =
        PortError(error) == PortError::NoLink ? ComState::NoLink : ComState::Device;
    // The device and the COM numbers are filled for every row, whether its advice uses them or
    // not. That way a row also fails if the sentence picks up a detail belonging to another kind
    // of advice.
    trouble.diagnosis.port.device = QStringLiteral("/tmp/plain");
    trouble.advice = PortTrouble::Advice(advice);
    trouble.comNumbers = {QStringLiteral("COM1"), QStringLiteral("COM4")};
    QCOMPARE(trouble.reason(), reason);
    QCOMPARE(PortTroubleSentence(trouble, Language(language)), sentence);
}

// Why a worker ended, as a value, in each language; the log's note alike.
void TestCliRender::workerEnd_data()
{
    QTest::addColumn<int>("end"); // WorkerEnd
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("note"); // a PtNoIdLeft note of 1-10
    const int en = int(Language::English);
    const int gb = int(Language::SimplifiedChinese);
    const int big5 = int(Language::TraditionalChinese);
    QTest::newRow("IDs used up, English") << int(WorkerEnd::IdsUsedUp) << en
                                          << "COM3: no ID left of 1-10: this port is done"
                                          << "no ID left of 1-10";
    QTest::newRow("IDs used up, simplified")
        << int(WorkerEnd::IdsUsedUp) << gb << "COM3: 1-10 中已无可用编号: 此串口结束"
        << "1-10 中已无可用编号";
    // The note column does not follow the end: the test renders the same PtNoIdLeft note for each
    // row, so this one expects the "no ID left" words in traditional Chinese beside a text about
    // swapped readers.
    QTest::newRow("swapped, traditional")
        << int(WorkerEnd::Swapped) << big5
        << "COM3: 處理 AB000001 時改由序號 CD000002 的讀卡機回應: 此串口已停止, 未做任何猜測"
        << "1-10 中已無可用編號";
    QTest::newRow("stopped: nothing of its own to tell")
        << int(WorkerEnd::Stopped) << en << QString() << "no ID left of 1-10";
}

void TestCliRender::workerEnd()
{
    QFETCH(int, end);
    QFETCH(int, language);
    QFETCH(QString, text);
    QFETCH(QString, note);
    // All the details are supplied for each end, and the end selects among them: IdsUsedUp shows
    // the port and the ranges, Swapped shows the port and both serials, and Stopped gives an empty
    // text.
    WorkerEndDetail detail;
    detail.port = QStringLiteral("COM3");
    detail.idRanges = QStringLiteral("1-10");
    // serial is the reader being worked on and otherSerial the one that answered in its place.
    // Exchanging the two would still give a plausible sentence, so the swapped row fixes their
    // order.
    detail.otherSerial = QStringLiteral("CD000002");
    detail.serial = QStringLiteral("AB000001");
    QCOMPARE(WorkerEndText(WorkerEnd(end), detail, Language(language)), text);
    const ProvisionNote n{PtNoIdLeft, QStringLiteral("1-10"), QString()};
    QCOMPARE(ProvisionNoteText(n, Language(language)), note);
    // A default note has to render as nothing in each language, so an unset note yields no words.
    QVERIFY(ProvisionNoteText(ProvisionNote(), Language(language)).isEmpty());
}

// A setting command's result: its lines (where each goes) in each
// language, and its JSON.
void TestCliRender::settingCommand_data()
{
    using O = reader::SettingOutcome;
    RenderColumns<SettingCommandResult>();
    const int en = En, gb = Gb, big5 = Big5;
    // The keys common to the rows, without braces or outer commas, so that each row can splice
    // them between its own. The default line setting appears here as index 5.
    const QString port = QStringLiteral(
        R"("commNo":null,"device":"/dev/ttyUSB0","lineIndex":5,"lineSetting":"19200,e,8,1")");

    // The ID shows up twice in the JSON: as the number 7 under id and as the two-digit text "07"
    // under value.
    const SettingCommandResult idDone =
        Setting("set-id", reader::SettingValue::id(7), O::Done);
    QTest::newRow("set-id done, English")
        << idDone << en << QStringList{"out: Set Reader ID Ok"}
        << R"({"command":"set-id","commands":[],)" + port +
               R"(,"id":7,"message":"Set Reader ID Ok","port":"/dev/ttyUSB0","result":"done","value":"07"})";

    // Nothing answered: the reader may talk at another line setting.
    SettingCommandResult idSilent = Setting("set-id", reader::SettingValue::id(7), O::NotAnswered);
    // This flag is separate from the outcome. It brings the hint to try other speeds, which the
    // factory row below does not get although its outcome is NotAnswered too.
    idSilent.nothingAnswered = true;
    QTest::newRow("set-id not answered, simplified")
        << idSilent << gb
        << QStringList{"err: 设定读卡机编号错误", "err: 读卡机在 /dev/ttyUSB0 以 19200,e,8,1 没有回应.",
                       "hint: 读卡机可能使用其他通讯速度: 请试 \"nxr300 --port /dev/ttyUSB0 scan "
                       "--all-speeds\", 或指定 --line SETTING."}
        << R"({"command":"set-id","commands":[],)" + port +
               R"(,"id":7,"message":"Set Reader ID Error","port":"/dev/ttyUSB0","result":"not-answered","value":"07"})";

    // The port vanished after the information command was answered.
    SettingCommandResult factoryGone = Setting("factory", std::nullopt, O::NotAnswered);
    // Only the kind is set, so the sentence takes its port from the result. The helper has already
    // filled newLineIndex for this command, yet the expected JSON has no newLineIndex key, because
    // the reader never confirmed the change; saved is still reported, as false.
    factoryGone.setting.linkFault.kind = reader::LinkFault::Kind::PortVanished;
    QTest::newRow("factory, port vanished, traditional")
        << factoryGone << big5
        << QStringList{"err: 設定預設Wiegand 26 模式錯誤", "err: /dev/ttyUSB0: 通訊期間串口已消失.",
                       "err: 讀卡機在 /dev/ttyUSB0 以 19200,e,8,1 沒有回應."}
        << R"({"command":"factory","commands":[],)" + port +
               R"(,"linkFailure":"port-vanished","message":"Set Default Wiegand 26 Error","port":"/dev/ttyUSB0","result":"not-answered","saved":false})";

    // A path is not saved: the next run needs --port and --line.
    const SettingCommandResult lineDone =
        Setting("set-line", reader::SettingValue::lineSetting(2), O::Done);
    QTest::newRow("set-line done on a path, English")
        << lineDone << en
        << QStringList{"out: Set Reader BaudRate Ok",
                       "hint: Not saved: only a COM port is remembered, not /dev/ttyUSB0.",
                       "hint: The settings file still names 19200,e,8,1: give --port /dev/ttyUSB0 "
                       "--line 9600,n,8,1 to reach the reader from now on."}
        << R"({"command":"set-line","commands":[],)" + port +
               R"(,"message":"Set Reader BaudRate Ok","newLineIndex":2,"newLineSetting":"9600,n,8,1","port":"/dev/ttyUSB0","result":"done","saved":false,"value":"9600,n,8,1"})";

    // Copied from the finished row, so the new index 2 carries over and the hint names 9600,n,8,1;
    // only the port and what was kept differ.
    SettingCommandResult lineSaved = lineDone;
    lineSaved.port = reader::ReaderPort::com(3);
    lineSaved.kept = SettingCommandResult::LineKept::Saved;
    // The empty last column makes settingCommand() skip its JSON comparison. scanCommand() and
    // cardRunEnd() have no such skip, so their rows must give JSON.
    QTest::newRow("set-line done and saved, simplified")
        << lineSaved << gb
        << QStringList{"out: 设定读卡机通讯速度完成",
                       "hint: 已储存: COM3 上的读卡机现以 9600,n,8,1 通讯, 之后的命令以此连线 "
                       "(--no-save 则不变更设定档)."}
        << QString();
}

void TestCliRender::settingCommand()
{
    QFETCH(SettingCommandResult, result);
    QFETCH(int, language);
    QFETCH(QStringList, lines);
    QFETCH(QString, json);
    // The list comparison covers the order and the number of lines as well as their words: results
    // and failures come before hints in these rows.
    QCOMPARE(Shown(SettingLines(result, Language(language))), lines);
    // A COM port's device is the machine's: its JSON is not compared here.
    if (!json.isEmpty())
        QCOMPARE(SettingJson(result), QJsonDocument::fromJson(json.toUtf8()).object());
}

namespace
{

// info on /dev/ttyUSB0 at 19200,e,8,1, the reader found there.
ScanCommandResult Info(reader::ScanOutcome outcome)
{
    ScanCommandResult r;
    r.command = QStringLiteral("info");
    r.onePort = true;
    r.infoPort = reader::ReaderPort::path(QStringLiteral("/dev/ttyUSB0"));
    r.infoLine = reader::LineSetting::ofIndex(DefaultLineSetting);
    r.storedCheck = true;
    // Reads the port through infoPort, so it has to come after the assignment above.
    r.storedPort = *r.infoPort;
    r.oneLineSetting = true;
    r.portsOpened = 1;
    // Set ahead of the early return, so a NotFound result carries its outcome while found and the
    // reader's fields keep their defaults. The port and line asked for are set by then too, and
    // the "not found" hint takes its words from them.
    r.scan.outcome = outcome;
    if (outcome == reader::ScanOutcome::NotFound) return r;
    r.scan.found = true;
    r.scan.reader.port = *r.infoPort;
    r.scan.reader.line = r.infoLine;
    r.scan.reader.serial = "12345678";
    r.scan.reader.id = reader::ReaderId::ofValue(7);
    r.scan.versionRead = true;
    r.scan.version = "03.20-01";
    // Only a complete scan has a mode. An incomplete one stops after the version, so its lines end
    // at VER and its JSON has none of the mode keys. The digits 0, 0, 1 come out as modeDigits
    // "001" and as Wiegand 26.
    if (outcome == reader::ScanOutcome::Complete) {
        r.scan.modeRead = true;
        r.scan.mode = reader::OutputMode{0, 0, 1};
    }
    return r;
}

} // namespace

// info's result: the reader's fields in each language, or why it was not
// found, and the JSON.
void TestCliRender::scanCommand_data()
{
    using O = reader::ScanOutcome;
    RenderColumns<ScanCommandResult>();
    const int en = En, gb = Gb, big5 = Big5;
    // Keys shared by the two rows in which a reader was found. The name hides the namespace only
    // for plain use: before "::" the compiler looks for namespaces and types, so reader::LinkFault
    // further down still resolves.
    const QString reader = QStringLiteral(
        R"("command":"info","commNo":null,"device":"/dev/ttyUSB0","port":"/dev/ttyUSB0","lineIndex":5,"lineSetting":"19200,e,8,1","lineCarried":true,"serial":"12345678","idText":"07","id":7,"version":"03.20-01")");

    // The raw string needs the j delimiter because the message ends in a bracket followed by a
    // quote, which would close a plain R"( string early. The row for the incomplete scan needs it
    // for the same reason.
    QTest::newRow("found, English")
        << Info(O::Complete) << en
        << QStringList{"out: Get Reader Info Ok. (COM : /dev/ttyUSB0)",
                       "out: Port : /dev/ttyUSB0", "out: BaudRate : 19200,e,8,1",
                       "out: S/N : 12345678", "out: ID : 07",
                       "out: VER : 03.20-01", "out: Output mode : Wiegand 26 (001)"}
        << "{" + reader +
               R"j(,"outputMode":"wiegand26","wiegandFormat":"wiegand26","rs485Format":"rs485-32","modeDigits":"001","result":"found","message":"Get Reader Info Ok. (COM : /dev/ttyUSB0)"})j";

    // Gone after its version: the information is incomplete, and why is named.
    ScanCommandResult gone = Info(O::Incomplete);
    // What was read before the port went is still printed as results, after the two failure lines;
    // a fault does not discard the fields already known.
    gone.scan.linkFault.kind = reader::LinkFault::Kind::PortVanished;
    gone.scan.linkFault.port = gone.scan.reader.port;
    QTest::newRow("incomplete, port vanished, simplified")
        << gone << gb
        << QStringList{"err: 读取读卡机资讯错误. (串口 : /dev/ttyUSB0)",
                       "err: /dev/ttyUSB0: 通讯期间串口已消失.", "out: 串口 : /dev/ttyUSB0",
                       "out: 通讯速度 : 19200,e,8,1", "out: 序号 : 12345678", "out: 编号 : 07",
                       "out: 版本 : 03.20-01"}
        << "{" + reader +
               R"j(,"linkFailure":"port-vanished","result":"incomplete","message":"Get Reader Info Error. (COM : /dev/ttyUSB0)"})j";

    // No reader was identified, so the JSON has only the command, the result and the message. The
    // message stays English although the lines are in traditional Chinese.
    QTest::newRow("not found, traditional")
        << Info(O::NotFound) << big5
        << QStringList{"err: 讀卡機沒有連線", "hint: 讀卡機在 /dev/ttyUSB0 以 19200,e,8,1 沒有回應.",
                       "hint: 讀卡機可能使用其他通訊速度: 請試 \"nxr300 --port /dev/ttyUSB0 scan "
                       "--all-speeds\", 或指定 --line SETTING."}
        << R"({"command":"info","result":"not-found","message":"Reader Not Find"})";
}

void TestCliRender::scanCommand()
{
    QFETCH(ScanCommandResult, result);
    QFETCH(int, language);
    QFETCH(QStringList, lines);
    QFETCH(QString, json);
    QCOMPARE(Shown(ScanLines(result, Language(language))), lines);
    // Comparing objects rather than text makes the key order in the expected strings irrelevant.
    // Expected text that fails to parse becomes an empty object, so a typing slip fails the row
    // instead of passing unnoticed.
    QCOMPARE(ScanJson(result), QJsonDocument::fromJson(json.toUtf8()).object());
}

namespace
{

CardRunEndResult CardEnd(CardRunEndResult::End end)
{
    CardRunEndResult r;
    r.end = end;
    r.port = reader::ReaderPort::path(QStringLiteral("/dev/ttyUSB0"));
    r.line = reader::LineSetting::ofIndex(DefaultLineSetting);
    // Taken from the port so that the two agree. The traditional row for a vanished port prints
    // both, the port first and the device in brackets, hence the path appearing twice there.
    r.device = r.port.device;
    // Set for each end, but only a lost reader whose port is still there mentions it, as "3 polls
    // in a row".
    r.lostAfterPolls = 3;
    return r;
}

} // namespace

// How a card run ended: its lines in each language and its end keys.
void TestCliRender::cardRunEnd_data()
{
    using E = CardRunEndResult::End;
    RenderColumns<CardRunEndResult>();
    const int en = En, gb = Gb, big5 = Big5;
    const QString port = QStringLiteral(
        R"("commNo":null,"device":"/dev/ttyUSB0","port":"/dev/ttyUSB0","lineIndex":5,"lineSetting":"19200,e,8,1")");

    // Reaching the count is the normal end: no lines at all, and no message or portGone key in the
    // JSON.
    QTest::newRow("count reached") << CardEnd(E::Count) << en << QStringList()
                                   << "{" + port + R"(,"end":"count"})";
    // A timeout is a failure only in relation to what was asked: 1 card read out of 3 gives the
    // error line. The counts appear in that line and not among the end keys.
    CardRunEndResult fewer = CardEnd(E::Timeout);
    fewer.cardsAsked = 3;
    fewer.cards = 1;
    QTest::newRow("fewer than asked, simplified")
        << fewer << gb << QStringList{"err: 逾时前读到 1 张卡片 (共需 3 张)."}
        << "{" + port + R"(,"end":"timeout"})";
    QTest::newRow("reader lost, English")
        << CardEnd(E::ReaderLost) << en
        << QStringList{"err: Reader Not Find",
                       "err: The reader stopped answering on /dev/ttyUSB0 at 19200,e,8,1: 3 "
                       "polls in a row went unanswered."}
        << "{" + port + R"(,"end":"reader-lost","message":"Reader Not Find","portGone":false})";
    // The device went and the line said so: the vanished port is the story.
    CardRunEndResult gone = CardEnd(E::ReaderLost);
    // With these flags and the fault set, the line about unanswered polls gives way to the
    // vanished port and the missing device. Only portGone reaches the JSON under its own name; the
    // fault adds linkFailure.
    gone.portGone = true;
    gone.lineGone = true;
    gone.linkFault.kind = reader::LinkFault::Kind::PortVanished;
    QTest::newRow("port vanished, traditional")
        << gone << big5
        << QStringList{"err: 讀卡機沒有連線", "err: /dev/ttyUSB0: 通訊期間串口已消失.",
                       "err: /dev/ttyUSB0 (/dev/ttyUSB0): 設備不存在"}
        << "{" + port +
               R"(,"end":"reader-lost","message":"Reader Not Find","portGone":true,"linkFailure":"port-vanished"})";
    // The fault has no setting of its own, so the sentence and refusedLine both use the run's
    // line, 19200,e,8,1. The silence is still reported after the refusal, followed by the hint
    // about other speeds.
    CardRunEndResult refused = CardEnd(E::NoReader);
    refused.linkFault.kind = reader::LinkFault::Kind::LineRefused;
    QTest::newRow("nothing answered, line refused, English")
        << refused << en
        << QStringList{"err: Reader Not Find",
                       "err: /dev/ttyUSB0: the driver refused 19200,e,8,1, so the port stayed at "
                       "its earlier line setting.",
                       "err: Nothing answered on /dev/ttyUSB0 at 19200,e,8,1.",
                       "hint: The reader may talk at another line setting: try \"nxr300 --port "
                       "/dev/ttyUSB0 scan --all-speeds\", or give --line SETTING."}
        << "{" + port +
               R"(,"end":"no-reader","message":"Reader Not Find","portGone":false,"linkFailure":"line-refused","refusedLine":"19200,e,8,1"})";
}

void TestCliRender::cardRunEnd()
{
    QFETCH(CardRunEndResult, result);
    QFETCH(int, language);
    QFETCH(QStringList, lines);
    QFETCH(QString, json);
    QCOMPARE(Shown(CardRunEndLines(result, Language(language))), lines);
    // Starts empty, so the comparison covers precisely the keys that AddCardRunEndJson() adds, the
    // port's included.
    QJsonObject end;
    AddCardRunEndJson(end, result);
    QCOMPARE(end, QJsonDocument::fromJson(json.toUtf8()).object());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include that follows
// is required because the Q_OBJECT class is declared in a .cpp file, and it must come after the
// class.
QTEST_GUILESS_MAIN(TestCliRender)
#include "tst_cli_render.moc"
