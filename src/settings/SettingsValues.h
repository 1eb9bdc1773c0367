// What the settings store does the same way on every system: the values'
// defaults and the rules for reading the tool's four values, whatever holds
// them (the JSON file, the registry).
#pragma once

#include "Language.h"

#include <QString>

#include <cstdint>

// The tool's four values ("ScanCommNo", "ScanBaudRate", "ScanBaudRateNo",
// "LanguageFlag"), in the order they are read.
enum class StoredValue { CommNo, BaudRateText, BaudRateNo, LanguageName };

// The value's stored name, the same in the file and the registry.
QString StoredValueName(StoredValue value);

// Where the stored values are read from. A read of the wrong type fails.
class StoredValues
{
  public:
    virtual ~StoredValues() = default;
    virtual bool contains(StoredValue value) const = 0;
    virtual bool readInteger(StoredValue value, int32_t* result) const = 0;
    virtual bool readText(StoredValue value, QString* result) const = 0;
};

// Every value back at its default (no RS485 mode for any port).
void ResetSettingsValues();
// The values of the tool's own four, in their order: a value of the wrong
// type ends the reading; the values before it keep what was read, it and all
// after it keep their defaults.
void ReadScanAndLanguage(const StoredValues& values);
