#include "BuildingText.h"

namespace
{

// English, simplified Chinese, traditional Chinese.
// clang-format off
const char16_t* const Texts[BuildingTextCount][LanguageCount] = {
    {u"as expected", u"符合预期", u"符合預期"},
    {u"answers", u"有回应", u"有回應"},
    {u"not as expected", u"与预期不符", u"與預期不符"},
    {u"swapped", u"读卡机被调换", u"讀卡機被調換"},
    {u"unknown reader", u"记录档中无此读卡机", u"記錄檔中無此讀卡機"},
    {u"not answering", u"无回应", u"無回應"},
    {u"port unusable", u"通讯埠无法使用", u"通訊埠無法使用"},
    {u"not read", u"未读取", u"未讀取"},
    {u"Place", u"位置", u"位置"},
    {u"Port", u"通讯埠", u"通訊埠"},
    {u"Status", u"状态", u"狀態"},
    {u"Serial", u"序号", u"序號"},
    {u"ID", u"编号", u"編號"},
    {u"Mode", u"输出模式", u"輸出模式"},
    {u"Line", u"通讯速度", u"通訊速度"},
    {u"Version", u"版本", u"版本"},
    {u"Details", u"说明", u"說明"},
    {u"%1 %2, expected %3", u"%1 为 %2, 预期 %3", u"%1 為 %2, 預期 %3"},
    {u"serial %1 answered, expected %2", u"序号 %1 回应, 预期 %2", u"序號 %1 回應, 預期 %2"},
    {u"no log knows serial %1", u"记录档中无序号 %1", u"記錄檔中無序號 %1"},
    {u"readers", u"台读卡机", u"台讀卡機"},
    {u"reader", u"台读卡机", u"台讀卡機"},
    {u"Survey of the readers", u"读卡机检查报告", u"讀卡機檢查報告"},
    {u"Site", u"场所", u"場所"},
    {u"Ports", u"通讯埠", u"通訊埠"},
    {u"Time", u"时间", u"時間"},
    {u"Totals", u"合计", u"合計"},
    {u"survey: %1 of %2 ports read", u"检查: 已读取 %1 / %2 个通讯埠", u"檢查: 已讀取 %1 / %2 個通訊埠"},
    {u"Logs", u"记录档", u"記錄檔"},
    {u"Commissioning report", u"安装验收报告", u"安裝驗收報告"},
    {u"Outcome", u"结果", u"結果"},
    {u"Note", u"备注", u"備註"},
    {u"done", u"完成", u"完成"},
    {u"already done", u"先前已完成", u"先前已完成"},
    {u"failed", u"失败", u"失敗"},
    {u"lost", u"失去连线", u"失去連線"},
    {u"skipped", u"略过", u"略過"},
    {u"Failures", u"失败", u"失敗"},
    {u"no failures", u"无失败", u"無失敗"},
    {u"Enrolling cards at %1 (%2) into %3; Ctrl-C ends.", u"于 %1 (%2) 登录卡片至 %3; 按 Ctrl-C 结束.", u"於 %1 (%2) 登錄卡片至 %3; 按 Ctrl-C 結束."},
    {u"%1  %2  %3  facility %4 card %5", u"%1  %2  %3  设施码 %4 卡号 %5", u"%1  %2  %3  設施碼 %4 卡號 %5"},
    {u"%1: already enrolled as number %2", u"%1: 已登录为第 %2 张", u"%1: 已登錄為第 %2 張"},
    {u"%1  %2  %3  facility %4 card %5 (again, first as number %6)", u"%1  %2  %3  设施码 %4 卡号 %5 (重复, 首次为第 %6 张)", u"%1  %2  %3  設施碼 %4 卡號 %5 (重複, 首次為第 %6 張)"},
    {u"cards: %1", u"卡片: %1", u"卡片: %1"},
    {u"%1, %2 held again; %3 in %4", u"%1, 重复 %2 张; %4 中共 %3", u"%1, 重複 %2 張; %4 中共 %3"},
    {u"%1 holds %2 already; numbering goes on at %3", u"%1 已有 %2卡片; 编号从 %3 继续", u"%1 已有 %2卡片; 編號從 %3 繼續"},
    {u"%1: its last line was cut off by a run that ended while writing it, and is left out: %2", u"%1: 最后一行在写入时被中断, 已略去: %2", u"%1: 最後一行在寫入時被中斷, 已略去: %2"},
    {u"card %1 was read but could not be written (%2): note it; the run stops", u"卡片 %1 已读取但无法写入 (%2): 请记下; 执行停止", u"卡片 %1 已讀取但無法寫入 (%2): 請記下; 執行停止"},
};
// clang-format on

} // namespace

QString BuildingText(BuildingTextId id, Language language)
{
    return QString::fromUtf16(Texts[id][LanguageNoOf(language)]);
}

const CountForms NewCardsText{u"%1 new card", u"%1 new cards", u"新卡 %1 张", u"新卡 %1 張"};
const CountForms CardsText{u"%1 card", u"%1 cards", u"%1 张", u"%1 張"};
