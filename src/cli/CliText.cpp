/*
 * Keeps the command line's messages in English, simplified Chinese and traditional Chinese, picks
 * a language from the system locale and quotes words for a shell. LocaleLanguage yields one of the
 * Language values that CliText takes together with an id to find a message; the caller then fills
 * the numbered markers, as TargetsOf in CliSurvey.cpp does for a port given twice. The table rows
 * carry no id of their own, so their order must follow CliTextId in CliText.h: a new id and its
 * row go in at the same position. The two CountForms stand outside the table because their English
 * wording changes with a number.
 */
#include "CliText.h"

#include "Language.h"
#include "TextTable.h"

#include <QLocale>
#include <QRegularExpression>

namespace
{

// English, simplified Chinese, traditional Chinese.
// clang-format off
const TextTable<CliTextId, CliTextCount> Texts{{
    {u"Port", u"串口", u"串口"},
    {u"Output mode", u"输出模式", u"輸出模式"},
    {u"No reader is known yet: run \"nxr300 scan\" first, or give --port.",
     u"尚无已知的读卡机: 请先执行 \"nxr300 scan\", 或指定 --port.",
     u"尚無已知的讀卡機: 請先執行 \"nxr300 scan\", 或指定 --port."},
    {u"Interrupted", u"已中断", u"已中斷"},
    {u"Reading cards on %1 at %2; Ctrl-C stops.",
     u"在 %1 以 %2 读取卡片; 按 Ctrl-C 停止.",
     u"在 %1 以 %2 讀取卡片; 按 Ctrl-C 停止."},
    {u"The settings file still names %1: give %2 to reach the reader from now on.",
     u"设定档仍记录 %1: 此后请用 %2 连线读卡机.",
     u"設定檔仍記錄 %1: 此後請用 %2 連線讀卡機."},
    {u"Not saved: only a COM port is remembered, not %1.",
     u"未储存: 只记录 COM 串口, 不记录 %1.",
     u"未儲存: 只記錄 COM 串口, 不記錄 %1."},
    {u"The reader took: %1.",
     u"读卡机已接受: %1.",
     u"讀卡機已接受: %1."},
    {u"unknown command \"%1\"", u"未知的命令 \"%1\"", u"未知的命令 \"%1\""},
    {u"a command is needed", u"需要一个命令", u"需要一個命令"},
    {u"the reader ID must be a number from 1 to 99, not \"%1\"",
     u"读卡机编号须为 1 到 99 的数字, 而非 \"%1\"",
     u"讀卡機編號須為 1 到 99 的數字, 而非 \"%1\""},
    {u"unknown line setting \"%1\": give one of %2, or its index 0-11",
     u"未知的通讯速度 \"%1\": 请指定 %2 之一, 或其序号 0-11",
     u"未知的通訊速度 \"%1\": 請指定 %2 之一, 或其序號 0-11"},
    {u"unknown output mode \"%1\": give one of %2, or three digits (0-1, 0-2, 0-2)",
     u"未知的输出模式 \"%1\": 请指定 %2 之一, 或三个数字 (0-1, 0-2, 0-2)",
     u"未知的輸出模式 \"%1\": 請指定 %2 之一, 或三個數字 (0-1, 0-2, 0-2)"},
    {u"unknown port \"%1\": give COM1 to COM255, a device path or rfc2217://host:port",
     u"未知的串口 \"%1\": 请指定 COM1 到 COM255, 设备路径或 rfc2217://host:port",
     u"未知的串口 \"%1\": 請指定 COM1 到 COM255, 裝置路徑或 rfc2217://host:port"},
    {u"--count needs a whole number from 1 up, not \"%1\"",
     u"--count 须为 1 以上的整数, 而非 \"%1\"",
     u"--count 須為 1 以上的整數, 而非 \"%1\""},
    {u"--timeout needs a number of seconds above 0, not \"%1\"",
     u"--timeout 须为大于 0 的秒数, 而非 \"%1\"",
     u"--timeout 須為大於 0 的秒數, 而非 \"%1\""},
    {u"--format must be text, csv or json, not \"%1\"",
     u"--format 须为 text, csv 或 json, 而非 \"%1\"",
     u"--format 須為 text, csv 或 json, 而非 \"%1\""},
    {u"--%1 does not go with %2", u"--%1 不能用于 %2", u"--%1 不能用於 %2"},
    {u"%1 needs %2", u"%1 需要 %2", u"%1 需要 %2"},
    {u"unexpected argument \"%1\"", u"多余的参数 \"%1\"", u"多餘的參數 \"%1\""},
    {u"--%1 and --%2 do not go together", u"--%1 与 --%2 不能同时使用", u"--%1 與 --%2 不能同時使用"},
    {u"see nxr300 --help", u"参见 nxr300 --help", u"參見 nxr300 --help"},
    {u"No COM port could be opened: \"nxr300 ports\" lists the serial ports of this machine and what keeps each from use.",
     u"没有任何 COM 串口能开启: \"nxr300 ports\" 会列出本机的串口及无法使用的原因.",
     u"沒有任何 COM 串口能開啟: \"nxr300 ports\" 會列出本機的串口及無法使用的原因."},
    {u"standard output could not be written, the result is lost",
     u"无法写入标准输出, 结果已遗失",
     u"無法寫入標準輸出, 結果已遺失"},
    {u"The reader may talk at another line setting: try \"%1\", or give --line SETTING.",
     u"读卡机可能使用其他通讯速度: 请试 \"%1\", 或指定 --line SETTING.",
     u"讀卡機可能使用其他通訊速度: 請試 \"%1\", 或指定 --line SETTING."},
    {u"%1, where the last scan found the reader: %2. Run \"nxr300 scan\" to find the reader again.",
     u"%1 (上次扫描找到读卡机的串口): %2. 请执行 \"nxr300 scan\" 重新寻找读卡机.",
     u"%1 (上次掃描找到讀卡機的串口): %2. 請執行 \"nxr300 scan\" 重新尋找讀卡機."},
    {u"The reader did not answer on %1 at %2.",
     u"读卡机在 %1 以 %2 没有回应.",
     u"讀卡機在 %1 以 %2 沒有回應."},
    {u"--lost-after needs a whole number of polls from 1 up, not \"%1\"",
     u"--lost-after 须为 1 以上的整数, 而非 \"%1\"",
     u"--lost-after 須為 1 以上的整數, 而非 \"%1\""},
    {u"did you mean \"%1\"?", u"您是否要用 \"%1\"?", u"您是否要用 \"%1\"?"},
    {u"Nothing answered on %1 at %2.",
     u"在 %1 以 %2 没有任何回应.",
     u"在 %1 以 %2 沒有任何回應."},
    {u"%1 is a raw TCP port (socket://), which cannot carry the line setting: set the serial server's own line to %2 too (an rfc2217:// port carries it).",
     u"%1 是原始 TCP 端口 (socket://), 无法传送通讯设定: 请将串口服务器本身的线路也设为 %2 (rfc2217:// 端口可传送).",
     u"%1 是原始 TCP 連接埠 (socket://), 無法傳送通訊設定: 請將串列伺服器本身的線路也設為 %2 (rfc2217:// 連接埠可傳送)."},
    {u"the connection to the serial server dropped",
     u"与串口服务器的连线已中断",
     u"與串列伺服器的連線已中斷"},
    {u"--ids needs reader IDs from 1 to 99 such as 1-40 or 1-10,20-29, each once, not \"%1\"",
     u"--ids 须为 1 到 99 的读卡机编号, 例如 1-40 或 1-10,20-29, 每个只能出现一次, 而非 \"%1\"",
     u"--ids 須為 1 到 99 的讀卡機編號, 例如 1-40 或 1-10,20-29, 每個只能出現一次, 而非 \"%1\""},
    {u"provision needs the IDs to hand out: --ids RANGES, --plan FILE, or both",
     u"provision 需要要分配的编号: --ids RANGES, --plan FILE, 或两者",
     u"provision 需要要分配的編號: --ids RANGES, --plan FILE, 或兩者"},
    {u"port %1 is given twice: one worker talks to each port",
     u"串口 %1 指定了两次: 每个串口只能有一个工作者",
     u"串口 %1 指定了兩次: 每個串口只能有一個工作者"},
    {u"unknown option \"%1\"", u"未知的选项 \"%1\"", u"未知的選項 \"%1\""},
    {u"%1 takes no value", u"%1 不接受值", u"%1 不接受值"},
    {u"No line setting is stored, so a run without --line opens the port at %1: give %2 to reach the reader from now on.",
     u"设定档未记录通讯速度, 未指定 --line 时以 %1 开启串口: 此后请用 %2 连线读卡机.",
     u"設定檔未記錄通訊速度, 未指定 --line 時以 %1 開啟串口: 此後請用 %2 連線讀卡機."},
    {u"%1 is a raw TCP port (socket://): the serial server's own line setting decides, so %2 is only the line setting given, not one the reader was found at.",
     u"%1 是原始 TCP 端口 (socket://): 通讯设定由串口服务器本身决定, 因此 %2 只是指定的设定, 并非读卡机实际的设定.",
     u"%1 是原始 TCP 連接埠 (socket://): 通訊設定由串列伺服器本身決定, 因此 %2 只是指定的設定, 並非讀卡機實際的設定."},
    {u"%1 (as given; the serial server's own line setting decides)",
     u"%1 (指定值; 由串口服务器本身的设定决定)",
     u"%1 (指定值; 由串列伺服器本身的設定決定)"},
    {u"%1 is a raw TCP port (socket://): the serial server's own line setting decides, and --line cannot change it. Set the server's line to the reader's, or use an rfc2217:// port.",
     u"%1 是原始 TCP 端口 (socket://): 通讯设定由串口服务器本身决定, --line 无法改变. 请将服务器的线路设为读卡机的设定, 或改用 rfc2217:// 端口.",
     u"%1 是原始 TCP 連接埠 (socket://): 通訊設定由串列伺服器本身決定, --line 無法改變. 請將伺服器的線路設為讀卡機的設定, 或改用 rfc2217:// 連接埠."},
    {u"--rs485 takes on, off or leave, not \"%1\"",
     u"--rs485 须为 on, off 或 leave, 而非 \"%1\"",
     u"--rs485 須為 on, off 或 leave, 而非 \"%1\""},
    {u"--keep-rs485 needs --rs485 and one --port",
     u"--keep-rs485 须与 --rs485 及一个 --port 一起使用",
     u"--keep-rs485 須與 --rs485 及一個 --port 一起使用"},
    {u"%1 is opened with the RS485 mode %2 from now on (window and nxr300).",
     u"今后 %1 开启时 RS485 模式为 %2 (窗口及 nxr300).",
     u"今後 %1 開啟時 RS485 模式為 %2 (視窗及 nxr300)."},
    {u"The RS485 mode of %1 could not be stored.",
     u"无法储存 %1 的 RS485 模式.",
     u"無法儲存 %1 的 RS485 模式."},
    {u"Saved: the reader on %1 talks at %2 now, and later commands reach it there (--no-save leaves the settings file as it was).",
     u"已储存: %1 上的读卡机现以 %2 通讯, 之后的命令以此连线 (--no-save 则不变更设定档).",
     u"已儲存: %1 上的讀卡機現以 %2 通訊, 之後的命令以此連線 (--no-save 則不變更設定檔)."},
    {u"%1, where the last scan found the reader: %2.",
     u"%1 (上次扫描找到读卡机的串口): %2.",
     u"%1 (上次掃描找到讀卡機的串口): %2."},
    {u"\"nxr300 scan --all-ports\" searches every port of the map.",
     u"\"nxr300 scan --all-ports\" 会扫描对应表中的所有串口.",
     u"\"nxr300 scan --all-ports\" 會掃描對應表中的所有串口."},
    {u"Searched %1 at %2.", u"已搜寻 %1, 通讯设定 %2.", u"已搜尋 %1, 通訊設定 %2."},
    {u"all twelve line settings", u"全部十二种通讯设定", u"全部十二種通訊設定"},
    {u"%1: the port vanished during the exchange.",
     u"%1: 通讯期间串口已消失.",
     u"%1: 通訊期間串口已消失."},
    {u"%1: the driver refused %2, so the port stayed at its earlier line setting.",
     u"%1: 驱动程序拒绝了 %2, 串口仍为原先的通讯设定.",
     u"%1: 驅動程式拒絕了 %2, 串口仍為原先的通訊設定."},
}};
// clang-format on

} // namespace

// Only the first interface language counts: with German first and Chinese second the result is
// English. Nothing is cached, so each call asks the system locale again.
Language LocaleLanguage()
{
    // value(0) gives an empty string when the list is empty, where at(0) would be out of range.
    // QLocale turns an empty name into the C locale, whose language is not Chinese, so that case
    // ends at English.
    const QString first = QLocale::system().uiLanguages().value(0);
    // Parsing the name lets Qt supply the script when the name leaves it out: zh_TW becomes
    // traditional Han and zh_CN simplified Han, while zh-Hant states its script itself. Comparing
    // name strings would have to cover all these spellings.
    const QLocale locale(first);
    if (locale.language() != QLocale::Chinese) return Language::English;
    // The script decides here, not the territory. Chinese in a script other than traditional Han
    // falls to simplified.
    return locale.script() == QLocale::TraditionalHanScript ? Language::TraditionalChinese
                                                            : Language::SimplifiedChinese;
}

// The text comes back with its markers still in it. Each arg() call fills the lowest-numbered
// marker left, so values are passed in the order of the numbers and not of their place in the
// sentence; a translation may therefore move %2 ahead of %1. For TextPortTwice, arg("COM3") gives
// "port COM3 is given twice: one worker talks to each port".
QString CliText(CliTextId id, Language language)
{
    return Texts(id, language);
}

// clang-format off
const CountForms CardsBeforeTimeoutText{
    u"%1 of %2 card read before the time-out.",
    u"%1 of %2 cards read before the time-out.",
    u"逾时前读到 %1 张卡片 (共需 %2 张).",
    u"逾時前讀到 %1 張卡片 (共需 %2 張)."};
// The forms stand in a fixed order: English for one, English for more, simplified Chinese,
// traditional Chinese. Chinese needs a single form each, as its nouns do not change with the
// number. All four use the same markers, so a caller fills them alike whichever form is chosen.
// The extern declaration in CliText.h is what lets other sources link to this constant, since a
// const at namespace scope is otherwise local to its own source.
const CountForms ReaderLostAfterText{
    u"The reader stopped answering on %1 at %2: %3 poll went unanswered.",
    u"The reader stopped answering on %1 at %2: %3 polls in a row went unanswered.",
    u"读卡机在 %1 以 %2 停止回应: 连续 %3 次查询没有回应.",
    u"讀卡機在 %1 以 %2 停止回應: 連續 %3 次查詢沒有回應."};
// clang-format on

QString ShellWord(const QString& word)
{
    // Built once, on the first call, and reused. The plus sign demands at least one character, so
    // an empty word does not pass and is quoted. The hyphen stands last in the brackets to mean
    // itself and not a range. Letters are ASCII only, so a path with Chinese characters is quoted
    // too.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/.:,@%+=_-]+$"));
    // A word such as /dev/ttyUSB0 or COM3 returns here as it came, which keeps suggested commands
    // easy to read.
    if (plain.match(word).hasMatch()) return word;
    QString quoted = word;
    // Inside single quotes a POSIX shell gives no character a special meaning, and a single quote
    // cannot be escaped there. Each one therefore closes the quoting, adds an escaped quote and
    // opens the quoting again.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    // The outer quotes go on after the replacement, or they would be replaced as well. The word
    // it's becomes 'it'\''s', and an empty word becomes '', which a shell still counts as an
    // argument.
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
