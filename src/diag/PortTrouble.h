// How a port that cannot be used is told: the port diagnosis looked at right
// after the failed opening, in words. Shared by the subcommands and the
// provisioning workers.
#pragma once

#include "Language.h"
#include "PortReport.h"
#include "ReaderValues.h"

#include <QString>

// Why a port could not be opened, in words for people and a name for scripts.
struct PortTrouble {
    QString reason; // "no-device", "held", ...
    QString text;   // what is wrong
    QString advice; // what to do about it; may be empty
    // The same in English, for JSON.
    QString textEnglish;
    QString adviceEnglish;
};
// Looked at right after the failed opening: the port diagnosis of
// nxr300-config --ports; the words in the given language and in English.
PortDiagnosis DiagnoseOpenFailure(const reader::ReaderPort& port, const PortOpenResult& why);
PortTrouble DescribePortTrouble(const PortDiagnosis& diagnosis, Language language);
PortTrouble DescribePortTrouble(const reader::ReaderPort& port, const PortOpenResult& why,
                                Language language);

// "COM3: --rs485 on not carried out: no RS485 mode", as the command line
// and provisioning tell it once per port.
QString Rs485NotCarriedText(const QString& portName, const Rs485Change& change, Language language);

// The device behind the port: the link's target for COMn, the path itself otherwise.
QString DeviceOf(const reader::ReaderPort& port);
