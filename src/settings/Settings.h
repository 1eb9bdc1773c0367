// The settings the tool remembers from one run to the next, kept in
// $XDG_CONFIG_HOME/VELTA/ReaderConfig.json (on Windows in the registry key
// HKEY_CURRENT_USER\Software\VELTA\ReaderConfig), and their in-memory copies.
#pragma once

#include "ReaderValues.h"

#include <QMap>
#include <QString>
#include <cstdint>

extern int32_t ScanCommNo;     // COMn where a search last found the reader; 0: none known
extern QString ScanBaudRate;   // the line setting it answered at, e.g. "19200,e,8,1"
extern int32_t ScanBaudRateNo; // index of ScanBaudRate in BaudRateList, 0..11
extern bool ScanBaudRateStored; // ScanBaudRate came from the settings file, not the default
extern QString LanguageFlag;   // "English", "ChineseGB" or "ChineseBIG5", as stored
extern int32_t LanguageNo;     // the window's language: LanguageNoOf (Language.h); never stored

// The kernel's RS485 mode each port is opened with, by port ("COM3", or a
// device path): "on" or "off"; a port not named is left as found. Kept in the
// file's member "Rs485Ports", which files of older versions do not have and
// which nothing else reads, so it changes nothing of the values above.
extern QMap<QString, QString> Rs485Ports;

// The settings file's path (on Windows the registry key's).
QString SettingsFilePath();
// The lock file beside it that a save holds while it reads, changes and
// replaces the file, so that saves of two copies of the tool do not mix (on
// Windows the name of the mutex that loads and saves hold).
QString SettingsLockFilePath();

// Sets the defaults, then reads the stored values. Reports nothing.
void LoadSettings();
// Writes ScanCommNo, ScanBaudRateNo and ScanBaudRate. Reports nothing; a save
// that cannot get the lock within a second leaves the file as it was.
void StoreScanSettings();
// Where a scan's search found the reader becomes the scan settings
// (ScanCommNo, ScanBaudRate, ScanBaudRateNo) and is saved at once.
void StoreScanFind(int32_t commNo, const reader::LineSetting& line);
// Writes LanguageFlag. Reports nothing.
void StoreLanguage();
// Sets port's RS485 mode to value ("on" or "off"; any other text removes the
// port) in memory and in the file, leaving every other port's. False when the
// file could not be written.
bool StoreRs485Port(const QString& port, const QString& value);
