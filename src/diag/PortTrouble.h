// How a port that cannot be used is told: the port diagnosis looked at right
// after the failed opening, as a typed value (the port's state and reason in
// the diagnosis, the kind of advice that goes with it), and its words, made
// where they are told in the language asked for (English for JSON). Shared
// by the subcommands and the provisioning workers.
#pragma once

#include "Language.h"
#include "PortReport.h"
#include "ReaderValues.h"

#include <QString>
#include <QStringList>

// Why a port could not be opened.
struct PortTrouble {
    PortDiagnosis diagnosis;
    // What to do about it: the diagnosis's own advice, or, where that has
    // none, what a COM number that names nothing or a path that is no serial
    // device calls for.
    enum class Advice {
        Diagnosis,           // the diagnosis's advice (AdviceText); may be empty
        ComNumbersThatExist, // comNumbers: the ones that do
        NoComNumberExists,
        BeyondComMap,   // past the ports folder's COM16: reach the device by its path
        NotSerialGiven, // a path given that is no serial device
    };
    Advice advice = Advice::Diagnosis;
    QStringList comNumbers; // ComNumbersThatExist: "COM1", "COM4"

    // "no-device", "held", ...: the reason's name for scripts.
    QString reason() const { return PortErrorName(diagnosis.open.error); }
};

// Whether the trouble says the port names no device at all.
bool PortIsGone(const PortTrouble& trouble);

// The trouble in words of one language: what is wrong, what to do about it
// (may be empty).
struct PortTroubleWords {
    QString text;
    QString advice;
};
PortTroubleWords PortTroubleText(const PortTrouble& trouble, Language language);
// The two as one line of sentences (TextWithAdvice).
QString PortTroubleSentence(const PortTrouble& trouble, Language language);

// Looked at right after the failed opening: the port diagnosis of
// nxr300-config --ports, and the advice that goes with it.
PortDiagnosis DiagnoseOpenFailure(const reader::ReaderPort& port, const PortOpenResult& why);
PortTrouble DescribePortTrouble(const PortDiagnosis& diagnosis);
PortTrouble DescribePortTrouble(const reader::ReaderPort& port, const PortOpenResult& why);

// "COM3: --rs485 on not carried out: no RS485 mode", as the command line
// and provisioning tell it once per port.
QString Rs485NotCarriedText(const QString& portName, const Rs485Change& change, Language language);

// The device behind the port: the link's target for COMn, the path itself otherwise.
QString DeviceOf(const reader::ReaderPort& port);
