/*
 * Holds the messages of provisioning in English, simplified and traditional Chinese, and hands out
 * the one asked for by id and language. The rows carry no id: the enum value is the position, so
 * row 0 is PtLogNew and row 2 is PtWaiting, and a message must be added, moved or removed in the
 * enum and here together. The result still has its %1, %2 markers, which the caller fills with
 * arg; a marker's number must therefore mean the same value in all three languages. LogResumedText
 * stands apart because its English wording depends on a count.
 */
#include "ProvisionText.h"

#include "TextTable.h"

namespace
{

// English, simplified Chinese, traditional Chinese.
// clang-format off
const TextTable<ProvisionTextId, ProvisionTextCount> Texts{{
    {u"Log: %1 (new)", u"记录档: %1 (新建)", u"記錄檔: %1 (新建)"},
    {u"The log's last line was cut off by a run that ended while writing it, and is left out: %1",
     u"记录档的最后一行在写入时被中断, 已略去: %1",
     u"記錄檔的最後一行在寫入時被中斷, 已略去: %1"},
    {u"waiting for a reader", u"等待读卡机", u"等待讀卡機"},
    {u"reading %1", u"读取 %1", u"讀取 %1"},
    {u"%1: setting the output mode", u"%1: 设定输出模式", u"%1: 設定輸出模式"},
    {u"%1: setting ID %2", u"%1: 设定编号 %2", u"%1: 設定編號 %2"},
    {u"%1: setting the line setting", u"%1: 设定通讯速度", u"%1: 設定通訊速度"},
    {u"%1: verifying", u"%1: 验证中", u"%1: 驗證中"},
    {u"%1 %2 %3: unplug it", u"%1 %2 %3: 请拔下", u"%1 %2 %3: 請拔下"},
    {u"ended: %1", u"已结束: %1", u"已結束: %1"},
    {u"%1 %2 ID %3, %4, %5: done %6 unplug it",
     u"%1 %2 编号 %3, %4, %5: 完成 %6 请拔下",
     u"%1 %2 編號 %3, %4, %5: 完成 %6 請拔下"},
    {u"%1 %2 ID %3, %4, %5: already done %6 unplug it",
     u"%1 %2 编号 %3, %4, %5: 先前已完成 %6 请拔下",
     u"%1 %2 編號 %3, %4, %5: 先前已完成 %6 請拔下"},
    {u"%1: skipped, %2 %3 unplug it", u"%1: 略过, %2 %3 请拔下", u"%1: 略過, %2 %3 請拔下"},
    {u"%1: failed at %2: %3", u"%1: 在 %2 步骤失败: %3", u"%1: 在 %2 步驟失敗: %3"},
    {u"%1: lost at %2: %3", u"%1: 在 %2 步骤失去连线: %3", u"%1: 在 %2 步驟失去連線: %3"},
    {u"not in the plan", u"不在计划中", u"不在計畫中"},
    {u"no ID left of %1", u"%1 中已无可用编号", u"%1 中已無可用編號"},
    {u"the plan's ID %1 was given to %2 before", u"计划的编号 %1 先前已分配给 %2",
     u"計畫的編號 %1 先前已分配給 %2"},
    {u"interrupted", u"已中断", u"已中斷"},
    {u"a reader with serial %1 answered instead", u"改由序号 %1 的读卡机回应",
     u"改由序號 %1 的讀卡機回應"},
    {u"it reported %1", u"读卡机回报 %1", u"讀卡機回報 %1"},
    {u"its serial number %1 is not 8 letters or digits", u"其序号 %1 不是 8 个字母或数字",
     u"其序號 %1 不是 8 個字母或數字"},
    {u"%1: %2 ended %3 holding ID %4, %5, %6, and the log could not record it (%7): note it",
     u"%1: %2 以 %3 结束, 现为编号 %4, %5, %6, 但记录档无法写入 (%7): 请自行记下",
     u"%1: %2 以 %3 結束, 現為編號 %4, %5, %6, 但記錄檔無法寫入 (%7): 請自行記下"},
    {u"it reported output mode %1, which is none of its list", u"读卡机回报的输出模式 %1 不在清单中",
     u"讀卡機回報的輸出模式 %1 不在清單中"},
    {u"the reader answered, but not this command", u"读卡机有回应, 但未回应此命令",
     u"讀卡機有回應, 但未回應此命令"},
    {u"it stopped answering", u"读卡机停止回应", u"讀卡機停止回應"},
    {u"%1: no ID left of %2: this port is done", u"%1: %2 中已无可用编号: 此串口结束",
     u"%1: %2 中已無可用編號: 此串口結束"},
    {u"%1: a reader with serial %2 answered in the middle of %3: this port is stopped, nothing was guessed",
     u"%1: 处理 %3 时改由序号 %2 的读卡机回应: 此串口已停止, 未做任何猜测",
     u"%1: 處理 %3 時改由序號 %2 的讀卡機回應: 此串口已停止, 未做任何猜測"},
    {u"%1: the port is gone: %2", u"%1: 串口已消失: %2", u"%1: 串口已消失: %2"},
    {u"%1 cannot be used: %2", u"%1 无法使用: %2", u"%1 無法使用: %2"},
    {u"the log %1 could not be written (%2): every port stops",
     u"无法写入记录档 %1 (%2): 所有串口停止",
     u"無法寫入記錄檔 %1 (%2): 所有串口停止"},
    {u"Port|Done|Already done|Failed|Skipped", u"串口|完成|先前已完成|失败|略过",
     u"串口|完成|先前已完成|失敗|略過"},
    {u"All", u"合计", u"合計"},
    {u"IDs given: %1", u"已分配编号: %1", u"已分配編號: %1"},
    {u"IDs given: none", u"已分配编号: 无", u"已分配編號: 無"},
    {u"done: %1, %2 a minute", u"已完成: %1 台, 每分钟 %2 台", u"已完成: %1 台, 每分鐘 %2 台"},
    {u"Provisioning on %1; Ctrl-C stops.", u"在 %1 进行批量设定; 按 Ctrl-C 停止.",
     u"在 %1 進行批量設定; 按 Ctrl-C 停止."},
    {u"No port is known: give --port (repeated for several) or --all-ports.",
     u"尚无已知的串口: 请指定 --port (可多次) 或 --all-ports.",
     u"尚無已知的串口: 請指定 --port (可多次) 或 --all-ports."},
    {u"--all-ports found no COM port that opens.", u"--all-ports 找不到可开启的 COM 串口.",
     u"--all-ports 找不到可開啟的 COM 串口."},
    {u"%1 is a raw TCP port (socket://): the serial server's own line cannot be changed through it, so a reader moved to another line setting would no longer be heard. Give the server's rfc2217:// port, or leave out --line and the plan's line settings; --allow-socket-line allows it for a server whose line you change by hand",
     u"%1 是原始 TCP 端口 (socket://): 无法经由它变更串口服务器本身的线路, 读卡机改为其他通讯设定后将无法再收到回应. 请改用服务器的 rfc2217:// 端口, 或不要指定 --line 与计划中的通讯设定; 若您会手动变更服务器的线路, 可用 --allow-socket-line 允许",
     u"%1 是原始 TCP 連接埠 (socket://): 無法經由它變更串列伺服器本身的線路, 讀卡機改為其他通訊設定後將無法再收到回應. 請改用伺服器的 rfc2217:// 連接埠, 或不要指定 --line 與計畫中的通訊設定; 若您會手動變更伺服器的線路, 可用 --allow-socket-line 允許"},
    {u"the %1 readers --count asked for are done", u"已完成 --count 指定的 %1 台读卡机",
     u"已完成 --count 指定的 %1 台讀卡機"},
    {u"the log could not be written", u"无法写入记录档", u"無法寫入記錄檔"},
    {u"Nothing was done: give --log with a file you can write. The default log, %1, is in the folder the run started in.",
     u"未做任何变更: 请用 --log 指定可写入的记录档. 默认的记录档 %1 位于执行时所在的文件夹.",
     u"未做任何變更: 請用 --log 指定可寫入的記錄檔. 預設的記錄檔 %1 位於執行時所在的資料夾."},
    {u"Exit status 1: readers failed: %1; skipped for another reason than the plan: %2 (the log's notes say why).",
     u"退出码 1: 失败的读卡机: %1; 因计划以外的原因略过: %2 (原因见记录档的备注).",
     u"退出碼 1: 失敗的讀卡機: %1; 因計畫以外的原因略過: %2 (原因見記錄檔的備註)."},
    {u"Exit status %1: the run was stopped (%2).", u"退出码 %1: 运行已被中止 (%2).",
     u"退出碼 %1: 執行已被中止 (%2)."},
    {u"Exit status 3: no port could be used.", u"退出码 3: 没有可用的串口.",
     u"退出碼 3: 沒有可用的串口."},
    {u"Exit status 1: the log could not be written.", u"退出码 1: 无法写入记录档.",
     u"退出碼 1: 無法寫入記錄檔."},
}};
// clang-format on

} // namespace

// How many values a caller has to fill in depends on the row: PtDoneLine takes six (the port with
// the serial, an arrow, the ID, the output mode, the line setting, a dash), PtSkippedLine three,
// PtWaiting none. Passing several strings to one arg call replaces their markers in a single pass,
// so a percent sign inside a port name or a note is not taken for a marker; chained arg calls
// search the text already filled in. The language is given at each call and not kept, so one run
// can word the same message in more than one language.
QString ProvisionText(ProvisionTextId id, Language language)
{
    // The id serves as the row position: PtReading is 3, and counting from 0 that row is "reading
    // %1". ProvisionTextCount is PtExitLog + 1, so PtExitLog has to stay the last id; one put
    // after it would not be counted. PtSummaryHead is a single row holding five column titles with
    // four bars between them, so a translation has to keep the bars and the order of the titles.
    return Texts(id, language);
}

// clang-format off
const CountForms LogResumedText{
    u"Log: %1 goes on (%2 line of an earlier run: its ID stays with its reader)",
    u"Log: %1 goes on (%2 lines of earlier runs: their IDs stay with their readers)",
    u"记录档: 接续 %1 (先前执行的 %2 行: 其编号仍归各自的读卡机)",
    u"記錄檔: 接續 %1 (先前執行的 %2 行: 其編號仍歸各自的讀卡機)"};
// clang-format on
