#include "DiagText.h"

#include "TextTable.h"

namespace
{

// English, simplified Chinese, traditional Chinese.
// clang-format off
const TextTable<DiagTextId, DiagTextCount> Texts{{
    {u"The COM numbers that exist: %1 (\"nxr300 ports\" tells more).",
     u"现有的 COM 编号: %1 (\"nxr300 ports\" 可查看详情).",
     u"現有的 COM 編號: %1 (\"nxr300 ports\" 可查看詳情)."},
    {u"No COM number exists now: \"nxr300 ports\" lists the serial ports of this machine and what keeps each from use.",
     u"目前没有任何 COM 编号: \"nxr300 ports\" 会列出本机的串口及无法使用的原因.",
     u"目前沒有任何 COM 編號: \"nxr300 ports\" 會列出本機的串口及無法使用的原因."},
    {u"The ports folder holds COM1 to COM16; a device beyond them is reached by its path: --port PATH, such as --port /dev/ttyUSB20.",
     u"串口资料夹只有 COM1 到 COM16; 其他设备请以路径指定: --port PATH, 例如 --port /dev/ttyUSB20.",
     u"串口資料夾只有 COM1 到 COM16; 其他設備請以路徑指定: --port PATH, 例如 --port /dev/ttyUSB20."},
    {u"Give --port a serial device, such as /dev/ttyUSB0, or a COM number: %1 is not one.",
     u"请为 --port 指定串口设备, 例如 /dev/ttyUSB0, 或 COM 编号: %1 不是串口设备.",
     u"請為 --port 指定串口設備, 例如 /dev/ttyUSB0, 或 COM 編號: %1 不是串口設備."},
    {u"%1: --rs485 %2 not carried out: %3",
     u"%1: --rs485 %2 未能执行: %3",
     u"%1: --rs485 %2 未能執行: %3"},
}};
// clang-format on

} // namespace

QString DiagText(DiagTextId id, Language language)
{
    return Texts(id, language);
}
