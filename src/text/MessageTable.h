// Every text of the user interface that depends on the language, in English,
// simplified Chinese (GB2312 characters) and traditional Chinese (BIG5
// characters).
#pragma once

#include "Language.h"

#include <QString>

// The rows of MessageTable, in table order; each row's English text beside it.
enum MessageRowId : int {
    RowMaker,                         // "VELTA Technology Co., Ltd.   www.velta.example"
    RowCaption,                       // "VELTA NXR300 Reader Config V3.20-01"
    RowStartScanReader,               // "Start Scan Reader!"
    RowCancelReadCard,                // "Cancel Read Card"
    RowId,                            // "ID"
    RowBaudRate,                      // "BaudRate"
    RowSetBaudRateButton,             // "Set Reader Baud Rate (Reset)"
    RowSetModeButton,                 // "Set Reader Wiegand/RS485 Mode"
    RowReadCard,                      // "Read Card (Change to RS485 Mode)"
    RowFactoryDefault,                // "Factory Default"
    RowQuickSetting,                  // "Quick Setting"
    RowDefault,                       // "Default"
    RowOther,                         // "Other"
    RowExit,                          // "Exit"
    RowCardId,                        // "Card ID"
    RowOpenCom,                       // "Open COM"
    RowError,                         // "Error"
    RowScanReader,                    // "Scan Reader"
    RowSerialNumber,                  // "S/N"
    RowVersion,                       // "VER"
    RowScanCom,                       // "Scan COM"
    RowReaderInfoOk,                  // "Get Reader Info Ok. (COM"
    RowReaderInfoError,               // "Get Reader Info Error. (COM"
    RowReaderNotFound,                // "Reader Not Find"
    RowSetReaderId,                   // "Set Reader ID"
    RowSetReaderIdOk,                 // "Set Reader ID Ok"
    RowSetReaderIdError,              // "Set Reader ID Error"
    RowSetReaderBaudRate,             // "Set Reader BaudRate"
    RowSetReaderBaudRateOk,           // "Set Reader BaudRate Ok"
    RowSetReaderBaudRateError,        // "Set Reader BaudRate Error"
    RowSetReaderMode,                 // "Set Reader Mode"
    RowSetReaderModeOk,               // "Set Reader Mode Ok"
    RowSetReaderModeError,            // "Set Reader Mode Error"
    RowSetDefaultWiegand,             // "Set Default Wiegand"
    RowSetDefaultWiegand26Ok,         // "Set Default Wiegand 26 Ok"
    RowSetDefaultWiegand26Error,      // "Set Default Wiegand 26 Error"
    RowSetDefaultWiegand26OkAgain,    // "Set Default Wiegand 26 Ok"
    RowSetDefaultWiegand26ErrorAgain, // "Set Default Wiegand 26 Error"
    RowSetDefaultWiegand42Ok,         // "Set Default Wiegand 42 Ok"
    RowSetDefaultWiegand42Error,      // "Set Default Wiegand 42 Error"
    RowSetDefaultRs485,               // "Set Default RS485"
    RowSetDefaultRs485_32Ok,          // "Set Default RS485 32 Ok"
    RowSetDefaultRs485_32Error,       // "Set Default RS485 32 Error"
    RowSetDefaultRs485_24Ok,          // "Set Default RS485 24 Ok"
    RowSetDefaultRs485_24Error,       // "Set Default RS485 24 Error"
    RowSetDefaultRs485_115200Ok,      // "Set Default RS485 115200 Ok"
    RowSetDefaultRs485_115200Error,   // "Set Default RS485 115200 Error"
    // The port diagnosis: the ports table, the states and the advice.
    RowPortsCom,         // "COM"
    RowPortsDevice,      // "Device"
    RowPortsWhat,        // "What it is"
    RowPortsState,       // "State"
    RowPortsAdvice,      // "Advice"
    RowPortFree,         // "free"
    RowPortNoLink,       // "no link"
    RowPortDanglingLink, // "link to a missing device"
    RowPortNoDevice,     // "no such device"
    RowPortNoPermission, // "no permission"
    RowPortHeld,         // "held by another program"
    RowPortHeldBy,       // "held by %1 (PID %2)"
    RowPortNotSerial,    // "not a serial device"
    RowPortIoError,      // "cannot be opened: %1"
    RowAdviceJoinGroup,  // "Add yourself to the group %1, then log in again: %2"
    RowAdviceLoginAgain, // "You are in the group %1, but this login is older than that: log out and
                         // in again"
    RowAdviceOwnerOnly,  // "Only %1 may open it (mode %2)"
    RowAdviceCloseHolder,  // "Close %1 (PID %2) or wait until it is done"
    RowAdviceCloseOther,   // "Close the other program that uses the port"
    RowAdviceModemManager, // "ModemManager probes the port; make it leave the port alone: %1"
    RowAdviceDangling,     // "Plug the adapter in, or point %1 at the right device"
    RowAdviceNotSerial,    // "Point %1 at a serial device"
    RowPortsNotOpened,     // "Ports that could not be opened:"
    RowPseudoTerminal,     // "pseudo-terminal"
    RowPortsFromFolder,    // "COM numbers from the ports folder %1"
    RowPortsAutomatic,     // "COM numbers of the serial devices present (no ports folder %1)"
    RowPortConsole,        // "left out: system console"
    RowPortLoginOn,        // "left out: login prompt on it (%1, PID %2)"
    RowAdviceUseAnyway,    // "To use it anyway, link it in the ports folder: %1"
    RowAdaptersTitle,      // "USB serial adapters without a port:"
    RowAdapterBrltty,      // "claimed by brltty (PID %1)"
    RowAdapterUsbfs,       // "claimed by another program through usbfs"
    RowAdapterNoDriver,    // "no driver bound"
    RowAdapterNotInFolder, // "its port %1 is not in the ports folder"
    RowAdviceBrltty,   // "If no braille display is used: %1, then plug the adapter in again; if one
                       // is used: %2"
    RowAdviceUsbfs,    // "Close the program that holds the adapter through usbfs, then plug it in
                       // again"
    RowAdviceModprobe, // "Load its driver: %1"
    RowAdviceKernelOld,  // "The driver %1 is loaded but does not know this chip: this kernel is too
                         // old for it"
    RowAdviceLinkPort,   // "Point %1 at it: %2"
    RowPortsUnopened,    // "No port was opened for this list (opening one can reset a board ...
    RowPortsProbed,      // "Each free port was opened and closed again to make sure."
    RowPortsUser,        // "This user: %1, groups: %2"
    RowPortsFolderEmpty, // "The ports folder %1 holds no COM link, so there are no ports; ...
    RowPortsIgnored,     // "Ignored in the ports folder:"
    RowIgnoredNotComName, // "%1: not a COM name (COM1 to COM16, capital letters, no leading zero)"
    RowIgnoredOutOfRange, // "%1: outside COM1 to COM16"
    RowIgnoredNotLink,    // "%1: not a symbolic link"
    RowNetServerAnswers,  // "server answers"
    RowNetNotReached,     // "network port not reached: %1"
    RowNetRfc2217Server,  // "serial server, RFC 2217"
    RowNetRawServer,      // "serial server, raw TCP"
    RowAdviceNetBadUrl,   // "Write the port as rfc2217://host:port or socket://host:p ..."
    RowAdviceNetUnresolved,  // "Check the host name, or give the server's IP address."
    RowAdviceNetRefused,     // "The host is up but nothing listens on that port: check t ..."
    RowAdviceNetTimedOut,    // "Check that the server is switched on and reachable from  ..."
    RowAdviceNetUnreachable, // "There is no route to the host: check the address and thi ..."
    RowAdviceNetNotRfc2217,  // "The server does not speak RFC 2217: use socket:// for a  ..."
    RowNetBadUrl,            // "not a network port's URL: %1"
    RowStaleExclusiveUsed,   // "a stale exclusive flag (TIOCEXCL) was found on %1; no other ..."
    RowAdviceStaleExclusiveBy, // "No program you can see has it open: a program that ended ..."
    RowAdviceStaleExclusive,   // the same, with "the program that provides the port"
    RowPortsNetworkChecked,    // "Network ports checked: %1 of %2"
    // Windows: the ports are the system's own COMn.
    RowPortsWindows,          // "COM ports Windows lists (%1)"
    RowAdviceWinNoDevice,     // "Plug the adapter in; Device Manager shows its COM number ..."
    RowAdviceWinNoPermission, // "Windows refused this user the port: ..."
    // The kernel's RS485 mode of a board UART, as a port's state tells it.
    RowRs485NoMode,         // "no RS485 mode"
    RowRs485NotReadable,    // "not readable"
    RowRs485NotRead,        // "not read"
    RowRs485Off,            // "off"
    RowRs485On,             // "on"
    RowRs485RtsOnSend,      // "on, RTS on send"
    RowRs485RtsAfterSend,   // "on, RTS after send"
    RowRs485RxDuringTx,     // "%1, receiving while sending"
    RowAdviceRs485Off,      // "If an RS485 transceiver's driver-enable is wired to RTS, ..."
    RowRs485PortHasNone,    // "the port has no RS485 mode"
    RowRs485ChangeRefused,  // "the driver refused to change the RS485 mode"
    RowRs485ChangeFailed,   // "the RS485 mode could not be changed"
    // Ports the search does not reach: numbers above COM16.
    RowBeyondSearch,          // "%1: beyond COM16, where the search ends"
    RowAdviceBeyondSearch,    // "Run %1 once: the window then finds the reader there."
    RowAdviceBeyondSearchWin, // "Give it a number up to COM16 in Device Manager ..., or run %1 once ..."
    // Windows: a USB serial adapter the configuration manager has a problem with.
    RowAdapterWinNoDriver,     // "no driver installed (code 28)"
    RowAdapterWinNotStarted,   // "its driver does not start this chip (code 10)"
    RowAdapterWinDisabled,     // "disabled (code 22)"
    RowAdapterWinStopped,      // "stopped by Windows after it reported problems (code 43)"
    RowAdviceWinInstallDriver, // "Install the driver of the chip's maker (%1), then plug ..."
    RowAdviceWinChipRefused,   // "The installed driver refuses this %1 chip: ..."
    RowAdviceWinEnable,        // "Enable it in Device Manager: ..."
    RowAdviceWinReplug,        // "Unplug it and plug it in again; ..."
    RowAdapterWinProblem,      // "Windows reports a problem with it (code %1)"
    RowAdviceWinDeviceStatus,  // "Device Manager tells what it is: ..."
    RowAdviceWinNotSerial,     // "%1 is no serial port: Device Manager shows ..."
    // The scan's tooltip after "Reader Not Find" with the lock box checked.
    RowLockedLineSearched, // "The search kept to %1, the line setting the box beside it locks: ..."
    // A lock file whose program has ended, which this user may not remove.
    RowAdviceStaleLockFile, // "%1 was left by a program that has ended (PID %2): ..."
};
// A row of texts needs its name above: the table is sized by the last one.
constexpr int MessageRowCount = RowAdviceStaleLockFile + 1;

// The rows a setting command shows: while it runs, when it was answered, when
// it was not. The window and the command line both tell them.
struct SettingRows {
    MessageRowId progress;
    MessageRowId success;
    MessageRowId failure;
};
constexpr SettingRows IdRows{RowSetReaderId, RowSetReaderIdOk, RowSetReaderIdError};
constexpr SettingRows LineSettingRows{RowSetReaderBaudRate, RowSetReaderBaudRateOk,
                                      RowSetReaderBaudRateError};
constexpr SettingRows OutputModeRows{RowSetReaderMode, RowSetReaderModeOk, RowSetReaderModeError};
constexpr SettingRows FactoryRows{RowSetDefaultWiegand, RowSetDefaultWiegand26Ok,
                                  RowSetDefaultWiegand26Error};

// MessageTable[row][LanguageNoOf(language)]; filled once by FillMessageTable before the
// window exists, never changed afterwards.
extern QString MessageTable[MessageRowCount][LanguageCount];

void FillMessageTable();

// The text of a row in the given language: whoever shows a text says in
// which language (the window its own, nxr300 the locale's).
const QString& MessageRow(MessageRowId row, Language language);
