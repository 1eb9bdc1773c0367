// The texts are kept as Unicode; the simplified Chinese column uses only
// characters of GB2312 and the traditional Chinese column only characters of
// BIG5, so each column can also be written in its code page.
#include "MessageTable.h"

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
    {u"COM", u"串口", u"串口"}, // 47
    {u"Device", u"设备", u"設備"}, // 48
    {u"What it is", u"类型", u"類型"}, // 49
    {u"State", u"状态", u"狀態"}, // 50
    {u"Advice", u"建议", u"建議"}, // 51
    {u"free", u"可用", u"可用"}, // 52
    {u"no link", u"没有连结", u"沒有連結"}, // 53
    {u"link to a missing device", u"连结的设备不存在", u"連結的設備不存在"}, // 54
    {u"no such device", u"设备不存在", u"設備不存在"}, // 55
    {u"no permission", u"没有权限", u"沒有權限"}, // 56
    {u"held by another program", u"被其他程式占用", u"被其他程式佔用"}, // 57
    {u"held by %1 (PID %2)", u"被 %1 (PID %2) 占用", u"被 %1 (PID %2) 佔用"}, // 58
    {u"not a serial device", u"不是串口设备", u"不是串口設備"}, // 59
    {u"cannot be opened: %1", u"无法开启: %1", u"無法開啟: %1"}, // 60
    {u"Add yourself to the group %1, then log in again: %2", u"请将使用者加入群组 %1, 然后重新登入: %2", u"請將使用者加入群組 %1, 然後重新登入: %2"}, // 61
    {u"You are in the group %1, but this login is older than that: log out and in again", u"您已在群组 %1 中, 但这次登入早于加入: 请登出后重新登入", u"您已在群組 %1 中, 但這次登入早於加入: 請登出後重新登入"}, // 62
    {u"Only %1 may open it (mode %2)", u"只有 %1 可以开启 (权限 %2)", u"只有 %1 可以開啟 (權限 %2)"}, // 63
    {u"Close %1 (PID %2) or wait until it is done", u"请关闭 %1 (PID %2) 或等它结束", u"請關閉 %1 (PID %2) 或等它結束"}, // 64
    {u"Close the other program that uses the port", u"请关闭使用此串口的其他程式", u"請關閉使用此串口的其他程式"}, // 65
    {u"ModemManager probes the port; make it leave the port alone: %1", u"ModemManager 正在探测此串口; 请让它不碰此串口: %1", u"ModemManager 正在探測此串口; 請讓它不碰此串口: %1"}, // 66
    {u"Plug the adapter in, or point %1 at the right device", u"请插上转接器, 或将 %1 指向正确的设备", u"請插上轉接器, 或將 %1 指向正確的設備"}, // 67
    {u"Point %1 at a serial device", u"请将 %1 指向串口设备", u"請將 %1 指向串口設備"}, // 68
    {u"Ports that could not be opened:", u"无法开启的串口:", u"無法開啟的串口:"}, // 69
    {u"pseudo-terminal", u"虚拟终端", u"虛擬終端"}, // 70
    {u"COM numbers from the ports folder %1", u"串口编号取自串口资料夹 %1", u"串口編號取自串口資料夾 %1"}, // 71
    {u"COM numbers of the serial devices present (no ports folder %1)", u"串口编号依现有的串口设备 (没有串口资料夹 %1)", u"串口編號依現有的串口設備 (沒有串口資料夾 %1)"}, // 72
    {u"left out: system console", u"未列入: 系统主控台", u"未列入: 系統主控台"}, // 73
    {u"left out: login prompt on it (%1, PID %2)", u"未列入: 上面有登入提示 (%1, PID %2)", u"未列入: 上面有登入提示 (%1, PID %2)"}, // 74
    {u"To use it anyway, link it in the ports folder: %1", u"若仍要使用, 请在串口资料夹中建立连结: %1", u"若仍要使用, 請在串口資料夾中建立連結: %1"}, // 75
    {u"USB serial adapters without a port:", u"没有串口的 USB 串口转接器:", u"沒有串口的 USB 串口轉接器:"}, // 76
    {u"claimed by brltty (PID %1)", u"被 brltty (PID %1) 占用", u"被 brltty (PID %1) 佔用"}, // 77
    {u"claimed by another program through usbfs", u"被其他程式经由 usbfs 占用", u"被其他程式經由 usbfs 佔用"}, // 78
    {u"no driver bound", u"没有驱动程式", u"沒有驅動程式"}, // 79
    {u"its port %1 is not in the ports folder", u"其串口 %1 不在串口资料夹中", u"其串口 %1 不在串口資料夾中"}, // 80
    {u"If no braille display is used: %1, then plug the adapter in again; if one is used: %2", u"若不使用点字显示器: %1, 然后重新插上转接器; 若使用: %2", u"若不使用點字顯示器: %1, 然後重新插上轉接器; 若使用: %2"}, // 81
    {u"Close the program that holds the adapter through usbfs, then plug it in again", u"请关闭经由 usbfs 使用转接器的程式, 然后重新插上转接器", u"請關閉經由 usbfs 使用轉接器的程式, 然後重新插上轉接器"}, // 82
    {u"Load its driver: %1", u"请载入其驱动程式: %1", u"請載入其驅動程式: %1"}, // 83
    {u"The driver %1 is loaded but does not know this chip: this kernel is too old for it", u"驱动程式 %1 已载入但不认识此晶片: 此核心版本太旧", u"驅動程式 %1 已載入但不認識此晶片: 此核心版本太舊"}, // 84
    {u"Point %1 at it: %2", u"请将 %1 指向它: %2", u"請將 %1 指向它: %2"}, // 85
    {u"No port was opened for this list (opening one can reset a board that resets on DTR); --probe opens each free port to make sure.", u"列出时未开启任何串口 (开启串口可能使遇 DTR 即重置的电路板重置); --probe 会逐一开启空闲串口以确认.", u"列出時未開啟任何串口 (開啟串口可能使遇 DTR 即重置的電路板重置); --probe 會逐一開啟空閒串口以確認."}, // 86
    {u"Each free port was opened and closed again to make sure.", u"每个空闲串口都已开启并再关闭以确认.", u"每個空閒串口都已開啟並再關閉以確認."}, // 87
    {u"This user: %1, groups: %2", u"此使用者: %1, 群组: %2", u"此使用者: %1, 群組: %2"}, // 88
    {u"The ports folder %1 holds no COM link, so there are no ports; remove the folder to have the serial devices numbered automatically.", u"串口资料夹 %1 中没有 COM 连结, 因此没有任何串口; 删除此资料夹即可自动为串口编号.", u"串口資料夾 %1 中沒有 COM 連結, 因此沒有任何串口; 刪除此資料夾即可自動為串口編號."}, // 89
    {u"Ignored in the ports folder:", u"串口资料夹中被忽略的项目:", u"串口資料夾中被忽略的項目:"}, // 90
    {u"%1: not a COM name (COM1 to COM16, capital letters, no leading zero)", u"%1: 不是 COM 名称 (COM1 至 COM16, 大写, 数字前无 0)", u"%1: 不是 COM 名稱 (COM1 至 COM16, 大寫, 數字前無 0)"}, // 91
    {u"%1: outside COM1 to COM16", u"%1: 超出 COM1 至 COM16", u"%1: 超出 COM1 至 COM16"}, // 92
    {u"%1: not a symbolic link", u"%1: 不是符号连结", u"%1: 不是符號連結"}, // 93
    {u"server answers", u"服务器有回应", u"伺服器有回應"}, // 94
    {u"network port not reached: %1", u"无法连上网络串口: %1", u"無法連上網路串口: %1"}, // 95
    {u"serial server, RFC 2217", u"串口服务器, RFC 2217", u"串口伺服器, RFC 2217"}, // 96
    {u"serial server, raw TCP", u"串口服务器, 原始 TCP", u"串口伺服器, 原始 TCP"}, // 97
    {u"Write the port as rfc2217://host:port or socket://host:port (an IPv6 address in brackets).", u"请将串口写成 rfc2217://主机:端口 或 socket://主机:端口 (IPv6 地址请加方括号).", u"請將串口寫成 rfc2217://主機:埠號 或 socket://主機:埠號 (IPv6 位址請加方括號)."}, // 98
    {u"Check the host name, or give the server's IP address.", u"请检查主机名称, 或改用服务器的 IP 地址.", u"請檢查主機名稱, 或改用伺服器的 IP 位址."}, // 99
    {u"The host is up but nothing listens on that port: check the port number and that the serial server (ser2net) runs.", u"主机在线, 但该端口没有服务在监听: 请检查端口号, 并确认串口服务器 (ser2net) 正在运行.", u"主機在線, 但該埠號沒有服務在監聽: 請檢查埠號, 並確認串口伺服器 (ser2net) 正在執行."}, // 100
    {u"Check that the server is switched on and reachable from here (network, VPN, firewall).", u"请确认服务器已开机, 且从本机可以连到 (网络, VPN, 防火墙).", u"請確認伺服器已開機, 且從本機可以連到 (網路, VPN, 防火牆)."}, // 101
    {u"There is no route to the host: check the address and this machine's network.", u"没有通往该主机的路由: 请检查地址和本机的网络.", u"沒有通往該主機的路由: 請檢查位址和本機的網路."}, // 102
    {u"The server does not speak RFC 2217: use socket:// for a raw TCP port, or give the accepter telnet(rfc2217) in ser2net.", u"该服务器不支持 RFC 2217: 原始 TCP 端口请用 socket://, 或在 ser2net 中将接收端设为 telnet(rfc2217).", u"該伺服器不支援 RFC 2217: 原始 TCP 埠請用 socket://, 或在 ser2net 中將接收端設為 telnet(rfc2217)."}, // 103
    {u"not a network port's URL: %1", u"不是网络串口的网址: %1", u"不是網路串口的網址: %1"}, // 104
    {u"a stale exclusive flag (TIOCEXCL) was found on %1; no other program has it open, so the port is used", u"在 %1 上发现失效的独占旗标 (TIOCEXCL); 没有其他程式开启它, 因此使用此串口", u"在 %1 上發現失效的獨佔旗標 (TIOCEXCL); 沒有其他程式開啟它, 因此使用此串口"}, // 105
    {u"No program you can see has it open: a program that has ended may have left its exclusive mode on this pseudo-terminal, which keeps it while %1 (PID %2) provides the port. Restart %1, or run the tool as root, which uses a port whose exclusive mode is stale", u"您能看到的程式都没有开启它: 可能是已结束的程式在此虚拟终端上留下了独占模式, 只要 %1 (PID %2) 提供此串口就一直保留。请重新启动 %1, 或以 root 执行本工具, 它会使用独占模式已失效的串口", u"您能看到的程式都沒有開啟它: 可能是已結束的程式在此虛擬終端上留下了獨佔模式, 只要 %1 (PID %2) 提供此串口就一直保留。請重新啟動 %1, 或以 root 執行本工具, 它會使用獨佔模式已失效的串口"}, // 106
    {u"No program you can see has it open: a program that has ended may have left its exclusive mode on this pseudo-terminal, which keeps it while the port's provider runs. Restart the program that provides the port, or run the tool as root, which uses a port whose exclusive mode is stale", u"您能看到的程式都没有开启它: 可能是已结束的程式在此虚拟终端上留下了独占模式, 只要提供此串口的程式仍在执行就一直保留。请重新启动提供此串口的程式, 或以 root 执行本工具, 它会使用独占模式已失效的串口", u"您能看到的程式都沒有開啟它: 可能是已結束的程式在此虛擬終端上留下了獨佔模式, 只要提供此串口的程式仍在執行就一直保留。請重新啟動提供此串口的程式, 或以 root 執行本工具, 它會使用獨佔模式已失效的串口"}, // 107
    {u"Network ports checked: %1 of %2", u"已检查网络串口: %1 / %2", u"已檢查網路串口: %1 / %2"}, // 108
    {u"COM ports Windows lists (%1)", u"Windows 列出的串口 (%1)", u"Windows 列出的串口 (%1)"}, // 109
    {u"Plug the adapter in; Device Manager shows its COM number under Ports (COM and LPT).", u"请插入转换器; 设备管理器的 \"端口 (COM 和 LPT)\" 下显示其 COM 编号.", u"請插入轉換器; 裝置管理員的「連接埠 (COM 和 LPT)」下顯示其 COM 編號."}, // 110
    {u"Windows refused this user the port: start the tool as a user who may use it, or ask the administrator.", u"Windows 拒绝此用户使用该串口: 请以有权限的用户启动本工具, 或询问管理员.", u"Windows 拒絕此使用者使用該串口: 請以有權限的使用者啟動本工具, 或詢問管理員."}, // 111
    {u"no RS485 mode", u"无 RS485 模式", u"無 RS485 模式"}, // 112
    {u"not readable", u"不允许读取", u"不允許讀取"}, // 113
    {u"not read", u"读取失败", u"讀取失敗"}, // 114
    {u"off", u"关闭", u"關閉"}, // 115
    {u"on", u"开启", u"開啟"}, // 116
    {u"on, RTS on send", u"开启, 发送时启用 RTS", u"開啟, 發送時啟用 RTS"}, // 117
    {u"on, RTS after send", u"开启, 发送后启用 RTS", u"開啟, 發送後啟用 RTS"}, // 118
    {u"%1, receiving while sending", u"%1, 发送时仍在接收", u"%1, 發送時仍在接收"}, // 119
    {u"If an RS485 transceiver's driver-enable is wired to RTS, the kernel's RS485 mode must drive it: nxr300 --port %1 --rs485 on --keep-rs485 info", u"若 RS485 收发器的发送致能接在 RTS 上, 须由核心的 RS485 模式驱动: nxr300 --port %1 --rs485 on --keep-rs485 info", u"若 RS485 收發器的發送致能接在 RTS 上, 須由核心的 RS485 模式驅動: nxr300 --port %1 --rs485 on --keep-rs485 info"}, // 120
    {u"the port has no RS485 mode", u"该串口没有 RS485 模式", u"該串口沒有 RS485 模式"}, // 121
    {u"the driver refused to change the RS485 mode", u"驱动程式拒绝变更 RS485 模式", u"驅動程式拒絕變更 RS485 模式"}, // 122
    {u"the RS485 mode could not be changed", u"无法变更 RS485 模式", u"無法變更 RS485 模式"}, // 123
    {u"%1: beyond COM16, where the search ends", u"%1: 超出 COM16, 扫描只到 COM16", u"%1: 超出 COM16, 掃描只到 COM16"}, // 124
    {u"Run %1 once: the window then finds the reader there.", u"请执行一次 %1: 之后窗口即可在该处找到读卡机.", u"請執行一次 %1: 之後視窗即可在該處找到讀卡機."}, // 125
    {u"Give it a number up to COM16 in Device Manager (the port's Properties, Port Settings, Advanced, COM Port Number), or run %1 once: the window then finds the reader there.", u"请在设备管理器中将其编号改为 COM16 以内 (该端口的属性, 端口设置, 高级, COM 端口号), 或执行一次 %1: 之后窗口即可在该处找到读卡机.", u"請在裝置管理員中將其編號改為 COM16 以內 (該連接埠的內容, 連接埠設定, 進階, COM 連接埠編號), 或執行一次 %1: 之後視窗即可在該處找到讀卡機."}, // 126
    {u"no driver installed (code 28)", u"未安装驱动程式 (代码 28)", u"未安裝驅動程式 (代碼 28)"}, // 127
    {u"its driver does not start this chip (code 10)", u"驱动程式无法启动此晶片 (代码 10)", u"驅動程式無法啟動此晶片 (代碼 10)"}, // 128
    {u"disabled (code 22)", u"已停用 (代码 22)", u"已停用 (代碼 22)"}, // 129
    {u"stopped by Windows after it reported problems (code 43)", u"因回报问题已被 Windows 停止 (代码 43)", u"因回報問題已被 Windows 停止 (代碼 43)"}, // 130
    {u"Install the driver of the chip's maker (%1), then unplug the adapter and plug it in again.", u"请安装晶片厂商 (%1) 的驱动程式, 然后拔下转接器再插上.", u"請安裝晶片廠商 (%1) 的驅動程式, 然後拔下轉接器再插上."}, // 131
    {u"The installed driver refuses this %1 chip (Prolific's driver does so for older and imitation PL2303 chips): install the driver version of %2 that supports it, or use an adapter with another chip.", u"已安装的驱动程式拒绝此 %1 晶片 (Prolific 的驱动程式对旧款及仿制的 PL2303 晶片如此): 请安装支援它的 %2 驱动程式版本, 或改用其他晶片的转接器.", u"已安裝的驅動程式拒絕此 %1 晶片 (Prolific 的驅動程式對舊款及仿製的 PL2303 晶片如此): 請安裝支援它的 %2 驅動程式版本, 或改用其他晶片的轉接器."}, // 132
    {u"Enable it in Device Manager: right-click the device, Enable device.", u"请在设备管理器中启用它: 在设备上按右键, 启用设备.", u"請在裝置管理員中啟用它: 在裝置上按右鍵, 啟用裝置."}, // 133
    {u"Unplug it and plug it in again; if it stops again, try another USB port or cable.", u"请拔下后再插上; 若再次停止, 请换一个 USB 插槽或线材.", u"請拔下後再插上; 若再次停止, 請換一個 USB 插槽或線材."}, // 134
    {u"Windows reports a problem with it (code %1)", u"Windows 回报它有问题 (代码 %1)", u"Windows 回報它有問題 (代碼 %1)"}, // 135
    {u"Device Manager tells what it is: the device's Properties, General, Device status.", u"设备管理器会说明原因: 该设备的属性, 常规, 设备状态.", u"裝置管理員會說明原因: 該裝置的內容, 一般, 裝置狀態."}, // 136
    {u"%1 is no serial port: Device Manager shows which device has that name, under Ports (COM and LPT).", u"%1 不是串口: 设备管理器的 \"端口 (COM 和 LPT)\" 下显示哪个设备使用此名称.", u"%1 不是串口: 裝置管理員的「連接埠 (COM 和 LPT)」下顯示哪個裝置使用此名稱."}, // 137
    {u"The search kept to %1, the line setting the box beside it locks: the reader may talk at another one. Clear the box and scan again to search all twelve.", u"搜寻只使用 %1 (旁边的勾选框锁定了通讯设定): 读卡机可能使用其他通讯设定. 取消勾选后再扫描, 即可搜寻全部十二种.", u"搜尋只使用 %1 (旁邊的勾選框鎖定了通訊設定): 讀卡機可能使用其他通訊設定. 取消勾選後再掃描, 即可搜尋全部十二種."}, // 138
    {u"%1 was left by a program that has ended (PID %2), and only its owner or root may remove it: remove it with \"sudo rm %1\", or run the tool as root, which takes such a lock file over.", u"%1 是已结束的程式 (PID %2) 留下的, 只有其拥有者或 root 能删除: 请以 \"sudo rm %1\" 删除, 或以 root 执行本工具, 它会接管这种锁定档.", u"%1 是已結束的程式 (PID %2) 留下的, 只有其擁有者或 root 能刪除: 請以 \"sudo rm %1\" 刪除, 或以 root 執行本工具, 它會接管這種鎖定檔."}, // 139
};
// clang-format on

} // namespace

void FillMessageTable()
{
    for (int row = 0; row < MessageRowCount; ++row)
        for (int language = 0; language < LanguageCount; ++language)
            MessageTable[row][language] = QString::fromUtf16(Texts[row][language]);
}

const QString& MessageRow(MessageRowId row, Language language)
{
    static const QString none;
    if (row < 0 || row >= MessageRowCount) return none;
    return MessageTable[row][LanguageNoOf(language)];
}
