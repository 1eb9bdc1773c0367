// The texts are kept as Unicode; the simplified Chinese column uses only
// characters of GB2312 and the traditional Chinese column only characters of
// BIG5, so each column can also be written in its code page.
#include "MessageTable.h"

#include "Settings.h"

QString MessageTable[MessageRowCount][LanguageCount];

namespace
{

// English, simplified Chinese, traditional Chinese; row by row.
// clang-format off
const char16_t* const Texts[MessageRowCount][LanguageCount] = {
    {u"VELTA Technology Co., Ltd.   www.velta.example", u"维尔塔科技有限公司   www.velta.example", u"維爾塔科技有限公司   www.velta.example"}, // 0
    {u"VELTA NXR300 Reader Config V3.20-01", u"VELTA NXR300 读卡机设定程式 V3.20-01", u"VELTA NXR300 讀卡機設定程式 V3.20-01"}, // 1
    {u"Start Scan Reader!", u"请先扫描读卡机!", u"請先掃描讀卡機!"}, // 2
    {u"Cancel Read Card", u"取消读卡", u"取消讀卡"}, // 3
    {u"ID", u"编号", u"編號"}, // 4
    {u"BaudRate", u"通讯速度", u"通訊速度"}, // 5
    {u"Set Reader Baud Rate (Reset)", u"设定通讯速度(重置)", u"設定通訊速度(重置)"}, // 6
    {u"Set Reader Wiegand/RS485 Mode", u"设定 Wiegand/RS485 模式", u"設定 Wiegand/RS485 模式"}, // 7
    {u"Read Card (Change to RS485 Mode)", u"读取卡片(自动设定为RS485模式)", u"讀取卡片(自動設定為RS485模式)"}, // 8
    {u"Factory Default", u"出厂预设", u"出廠預設"}, // 9
    {u"Quick Setting", u"快速设定", u"快速設定"}, // 10
    {u"Default", u"预设", u"預設"}, // 11
    {u"Other", u"其他", u"其他"}, // 12
    {u"Exit", u"结束", u"結束"}, // 13
    {u"Card ID", u"卡片ID", u"卡片ID"}, // 14
    {u"Open COM", u"开启串口", u"開啟串口"}, // 15
    {u"Error", u"错误", u"錯誤"}, // 16
    {u"Scan Reader", u"扫描读卡机", u"掃描讀卡機"}, // 17
    {u"S/N", u"序号", u"序號"}, // 18
    {u"VER", u"版本", u"版本"}, // 19
    {u"Scan COM", u"扫描串口", u"掃描串口"}, // 20
    {u"Get Reader Info Ok. (COM", u"读取读卡机资讯完成. (串口", u"讀取讀卡機資訊完成. (串口"}, // 21
    {u"Get Reader Info Error. (COM", u"读取读卡机资讯错误. (串口", u"讀取讀卡機資訊錯誤. (串口"}, // 22
    {u"Reader Not Find", u"读卡机没有连线", u"讀卡機沒有連線"}, // 23
    {u"Set Reader ID", u"设定读卡机编号", u"設定讀卡機編號"}, // 24
    {u"Set Reader ID Ok", u"设定读卡机编号完成", u"設定讀卡機編號完成"}, // 25
    {u"Set Reader ID Error", u"设定读卡机编号错误", u"設定讀卡機編號錯誤"}, // 26
    {u"Set Reader BaudRate", u"设定读卡机通讯速度", u"設定讀卡機通訊速度"}, // 27
    {u"Set Reader BaudRate Ok", u"设定读卡机通讯速度完成", u"設定讀卡機通訊速度完成"}, // 28
    {u"Set Reader BaudRate Error", u"设定读卡机通讯速度错误", u"設定讀卡機通訊速度錯誤"}, // 29
    {u"Set Reader Mode", u"设定读卡机模式", u"設定讀卡機模式"}, // 30
    {u"Set Reader Mode Ok", u"设定读卡机模式完成", u"設定讀卡機模式完成"}, // 31
    {u"Set Reader Mode Error", u"设定读卡机模式错误", u"設定讀卡機模式錯誤"}, // 32
    {u"Set Default Wiegand", u"设定预设Wiegand模式", u"設定預設Wiegand模式"}, // 33
    {u"Set Default Wiegand 26 Ok", u"设定预设Wiegand 26 模式完成", u"設定預設Wiegand 26 模式完成"}, // 34
    {u"Set Default Wiegand 26 Error", u"设定预设Wiegand 26 模式错误", u"設定預設Wiegand 26 模式錯誤"}, // 35
    {u"Set Default Wiegand 26 Ok", u"设定预设Wiegand 26 模式完成", u"設定預設Wiegand 26 模式完成"}, // 36
    {u"Set Default Wiegand 26 Error", u"设定预设Wiegand 26 模式错误", u"設定預設Wiegand 26 模式錯誤"}, // 37
    {u"Set Default Wiegand 42 Ok", u"设定预设Wiegand 42 模式完成", u"設定預設Wiegand 42 模式完成"}, // 38
    {u"Set Default Wiegand 42 Error", u"设定预设Wiegand 42 模式错误", u"設定預設Wiegand 42 模式錯誤"}, // 39
    {u"Set Default RS485", u"设定预设RS485模式", u"設定預設RS485模式"}, // 40
    {u"Set Default RS485 32 Ok", u"设定预设RS485 32 模式完成", u"設定預設RS485 32 模式完成"}, // 41
    {u"Set Default RS485 32 Error", u"设定预设RS485 32 模式错误", u"設定預設RS485 32 模式錯誤"}, // 42
    {u"Set Default RS485 24 Ok", u"设定预设RS485 24 模式完成", u"設定預設RS485 24 模式完成"}, // 43
    {u"Set Default RS485 24 Error", u"设定预设RS485 24 模式错误", u"設定預設RS485 24 模式錯誤"}, // 44
    {u"Set Default RS485 115200 Ok", u"设定预设RS485 115200 模式完成", u"設定預設RS485 115200 模式完成"}, // 45
    {u"Set Default RS485 115200 Error", u"设定预设RS485 115200 模式错误", u"設定預設RS485 115200 模式錯誤"}, // 46
};
// clang-format on

} // namespace

void FillMessageTable()
{
    for (int row = 0; row < MessageRowCount; ++row)
        for (int language = 0; language < LanguageCount; ++language)
            MessageTable[row][language] = QString::fromUtf16(Texts[row][language]);
}

const QString& MessageRow(MessageRowId row)
{
    static const QString none;
    if (row < 0 || row >= MessageRowCount) return none;
    const int language = LanguageNo >= 0 && LanguageNo < LanguageCount ? LanguageNo : 0;
    return MessageTable[row][language];
}
