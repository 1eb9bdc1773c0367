#include "PortTrouble.h"

#include "DiagText.h"
#include "PortMap.h"
#include "TextForms.h"

#include <QFileInfo>

namespace
{

// A COM number that names nothing: the ones that do, or, past the end of
// the ports folder, how to reach a device beyond it.
void AdviseNoLink(int commNo, PortTrouble& trouble)
{
#ifndef Q_OS_WIN
    // A ports folder holds COM1 to COM16 only; the automatic map, and
    // Windows' own list, may go further, and then the numbers that exist say it.
    if (commNo > HighestCommNo && QFileInfo(PortsFolder()).isDir()) {
        trouble.advice = PortTrouble::Advice::BeyondComMap;
        return;
    }
#else
    Q_UNUSED(commNo);
#endif
    for (const ComPort& port : ComMap()) {
        if (port.state != ComState::NoLink && port.state != ComState::NoDevice)
            trouble.comNumbers << QStringLiteral("COM%1").arg(port.commNo);
    }
    trouble.advice = trouble.comNumbers.isEmpty() ? PortTrouble::Advice::NoComNumberExists
                                                  : PortTrouble::Advice::ComNumbersThatExist;
}

} // namespace

PortDiagnosis DiagnoseOpenFailure(const reader::ReaderPort& port, const PortOpenResult& why)
{
    return DiagnoseFailure(ResolvePort(port), why);
}

PortTrouble DescribePortTrouble(const reader::ReaderPort& port, const PortOpenResult& why)
{
    return DescribePortTrouble(DiagnoseOpenFailure(port, why));
}

PortTrouble DescribePortTrouble(const PortDiagnosis& diagnosis)
{
    PortTrouble trouble;
    trouble.diagnosis = diagnosis;
    // The diagnosis's own advice comes first; whether it has one does not
    // depend on the language.
    const bool namesNothing = diagnosis.port.state == ComState::NoLink ||
                              diagnosis.port.state == ComState::NoDevice;
    if (diagnosis.port.commNo > 0 && namesNothing &&
        AdviceText(diagnosis, Language::English).isEmpty())
        AdviseNoLink(diagnosis.port.commNo, trouble);
    // A device given by its path has no COM number to point elsewhere: the
    // advice names what was given.
    if (diagnosis.port.commNo == 0 && diagnosis.open.error == PortError::NotSerial)
        trouble.advice = PortTrouble::Advice::NotSerialGiven;
    return trouble;
}

bool PortIsGone(const PortTrouble& trouble)
{
    const PortError error = trouble.diagnosis.open.error;
    return error == PortError::NoLink || error == PortError::DanglingLink ||
           error == PortError::NoDevice;
}

PortTroubleWords PortTroubleText(const PortTrouble& trouble, Language language)
{
    PortTroubleWords words;
    words.text = StateText(trouble.diagnosis, language);
    switch (trouble.advice) {
    case PortTrouble::Advice::Diagnosis:
        words.advice = AdviceText(trouble.diagnosis, language);
        break;
    case PortTrouble::Advice::ComNumbersThatExist:
        words.advice = DiagText(DiagComNumbersThatExist, language)
                           .arg(trouble.comNumbers.join(QStringLiteral(", ")));
        break;
    case PortTrouble::Advice::NoComNumberExists:
        words.advice = DiagText(DiagNoComNumberExists, language);
        break;
    case PortTrouble::Advice::BeyondComMap:
        words.advice = DiagText(DiagBeyondComMap, language);
        break;
    case PortTrouble::Advice::NotSerialGiven:
        words.advice = DiagText(DiagNotSerialGiven, language).arg(trouble.diagnosis.port.device);
        break;
    }
    return words;
}

QString PortTroubleSentence(const PortTrouble& trouble, Language language)
{
    const PortTroubleWords words = PortTroubleText(trouble, language);
    return TextWithAdvice(words.text, words.advice);
}

QString Rs485NotCarriedText(const QString& portName, const Rs485Change& change, Language language)
{
    return DiagText(DiagRs485NotCarried, language)
        .arg(portName, Rs485RequestName(change.request), Rs485FailureWords(change, language));
}

QString DeviceOf(const reader::ReaderPort& port)
{
    return port.isCom() ? ComDevicePath(port.commNo) : port.device;
}
